#include "VXDependencies/Dep+Workspace.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "Util/Extensions/Ext+MainActor.hpp"
#include "dependencies/DefaultValues.hpp"
#include "filetypes/FileTypeDetection.hpp"

namespace vx {

namespace {

std::string lowercased(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower;
}

bool endsWithDesktop(std::string_view path) {
    constexpr std::string_view suffix = ".desktop";
    return path.size() >= suffix.size() && lowercased(path.substr(path.size() - suffix.size())) == suffix;
}

// Whether the file is of a type the desktop would run: by the shared MIME database, from the name
// the URL gives, the name of what it links to or the first bytes; or by libmagic from the first
// bytes, as xdg-open's generic mode types a file (it sees a Java archive in a ".zip" the shared
// database takes for a plain ZIP). Unreadable bytes tell nothing.
bool looksLikeAProgram(const std::string& path, const std::string& resolved) {
    if (filetypes::isRunByDesktops(filetypes::sharedMIMETypeOfName(std::filesystem::path(path).filename().string())) ||
        filetypes::isRunByDesktops(
            filetypes::sharedMIMETypeOfName(std::filesystem::path(resolved).filename().string()))) {
        return true;
    }
    const int fd = ::open(resolved.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    bool program = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                   filetypes::isRunByDesktops(filetypes::sharedMIMETypeOfContent(fd));
    if (!program && S_ISREG(info.st_mode)) {
        const std::optional<std::string> magicType = filetypes::mimeTypeOfContent(fd);
        program = magicType && filetypes::isRunByDesktops(*magicType);
    }
    ::close(fd);
    return program;
}

// Openers read control characters and backslashes their own way: xdg-open's generic path drops a
// newline, and its shell's echo ends the path at "\c" and turns "\n" into a line break.
bool isReadOtherwiseByOpeners(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f || c == '\\'; });
}

// The URL to hand the desktop for a local document or folder, which it shows rather than runs;
// none for anything else. It is rebuilt from the resolved path that was checked, so the desktop
// opens exactly that: the item (after links) exists and is a folder or a regular file without
// any execute bit, neither its name nor the name of what it links to ends with ".desktop" (a
// launcher the desktop would start), and it is of no type the desktop opens by running it. A
// query, a fragment, a control character or a backslash anywhere is refused: GIO takes "?…" and
// "#…" as part of the file's name, and another opener may drop or read otherwise what the check saw.
std::optional<URL> checkedLocalFile(const URL& url) {
    const std::string host = url.host();
    if (!host.empty() && lowercased(host) != "localhost") return std::nullopt;
    if (url.query() || url.fragment()) return std::nullopt;
    const std::string path = url.path();
    if (path.empty() || path.find('\0') != std::string::npos || isReadOtherwiseByOpeners(path) || endsWithDesktop(path)) {
        return std::nullopt;
    }
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved) || isReadOtherwiseByOpeners(resolved) || endsWithDesktop(resolved)) {
        return std::nullopt;
    }
    struct stat info {};
    if (::stat(resolved, &info) != 0) return std::nullopt;
    const bool shown = S_ISDIR(info.st_mode) || (S_ISREG(info.st_mode) &&
                                                 (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0 &&
                                                 !looksLikeAProgram(path, resolved));
    if (!shown) return std::nullopt;
    return URL::fileURLWithPath(resolved, S_ISDIR(info.st_mode));
}

// Whether a mail URL asks only for a message: its header fields are addresses, a subject, a body
// or a reply reference. Mail clients attach the local files other fields ("attach", "attachment")
// name, so such a URL would carry the user's files off.
bool isPlainMailURL(const URL& url) {
    const std::optional<std::string> query = url.query();
    if (!query) return true;
    constexpr std::array<std::string_view, 6> fields{"to", "cc", "bcc", "subject", "body", "in-reply-to"};
    for (std::size_t begin = 0; begin <= query->size();) {
        const std::size_t end = std::min(query->find('&', begin), query->size());
        const std::string field = query->substr(begin, end - begin);
        const std::string name = lowercased(percentDecoded(field.substr(0, field.find('='))));
        if (!field.empty() && std::find(fields.begin(), fields.end(), name) == fields.end()) return false;
        begin = end + 1;
    }
    return true;
}

// What to hand xdg-open for `url`: a web URL as it is, a mail URL asking only for a message as it
// is, a local document or folder as checked; none for anything else.
std::optional<URL> urlToOpen(const URL& url) {
    const std::string scheme = lowercased(url.scheme());
    if (scheme == "http" || scheme == "https") return url;
    if (scheme == "mailto") return isPlainMailURL(url) ? std::optional<URL>(url) : std::nullopt;
    return scheme == "file" ? checkedLocalFile(url) : std::nullopt;
}

}  // namespace

NSWorkspace::Dependency NSWorkspace::Dependency::live(std::shared_ptr<launcher::Launcher> launcher) {
    return Dependency{[launcher = std::move(launcher)](const URL& url) {
        MainActor::runAsSoonAsPossible([launcher, url] {
            const std::optional<URL> checked = urlToOpen(url);
            if (!checked) return;
            try {
                launcher->launch("xdg-open", {checked->absoluteString()});
            } catch (const std::system_error&) {
                // Whether the desktop could open the URL is not asked; neither is whether its opener started.
            }
        });
    }};
}

NSWorkspace::Dependency NSWorkspace::Dependency::liveValue() { return live(launcher::live()); }

NSWorkspace::Dependency NSWorkspace::Dependency::previewValue() { return deps::liveValue<NSWorkspace::Dependency>(); }

NSWorkspace::Dependency NSWorkspace::Dependency::testValue() {
    return Dependency{[](const URL&) {}};
}

}  // namespace vx
