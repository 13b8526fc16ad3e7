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

// Whether the open regular file `fd` may be of a type the desktop would run: by the shared MIME
// database, from the name the URL gives, the name of what it links to or the first bytes; or by
// libmagic from the first bytes, as xdg-open's generic mode types a file (it sees a Java archive in
// a ".zip" the shared database takes for a plain ZIP). Bytes libmagic cannot read or type count as
// a program: a check that cannot look refuses.
bool mayBeAProgram(const std::string& path, const std::string& resolved, int fd) {
    const auto runByName = [](const std::string& name) {
        return filetypes::isRunByDesktops(filetypes::sharedMIMETypeOfName(std::filesystem::path(name).filename().string()));
    };
    if (runByName(path) || runByName(resolved) || filetypes::isRunByDesktops(filetypes::sharedMIMETypeOfContent(fd))) {
        return true;
    }
    const std::optional<std::string> magicType = filetypes::mimeTypeOfContent(fd);
    return !magicType || filetypes::isRunByDesktops(*magicType);
}

// One descriptor, closed on every way out.
struct OpenItem {
    int fd;
    ~OpenItem() {
        if (fd >= 0) ::close(fd);
    }
};

// Openers read control characters and backslashes their own way: xdg-open's generic path drops a
// newline, and its shell's echo ends the path at "\c" and turns "\n" into a line break.
bool isReadOtherwiseByOpeners(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f || c == '\\'; });
}

// The URL to hand the desktop for a local document or folder, which it shows rather than runs;
// none for anything else. It is rebuilt from the resolved path that was checked, so the desktop
// opens exactly that: the item (after links) exists and is a folder or a regular file without
// any execute bit, neither its name nor the name of what it links to ends with ".desktop" (a
// launcher the desktop would start), and it is of no type the desktop opens by running it (a file
// whose bytes cannot be read or typed is refused). A query, a fragment, a control character or a
// backslash anywhere is refused: GIO takes "?…" and "#…" as part of the file's name, and another
// opener may drop or read otherwise what the check saw.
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
    // What is checked is the item opened here, never a link swapped in since the path was resolved;
    // a file is read for its type through the same item.
    const OpenItem item{::open(resolved, O_PATH | O_NOFOLLOW | O_CLOEXEC)};
    struct stat info {};
    if (item.fd < 0 || ::fstat(item.fd, &info) != 0) return std::nullopt;
    if (S_ISREG(info.st_mode)) {
        if ((info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0) return std::nullopt;
        const std::string itself = "/proc/self/fd/" + std::to_string(item.fd);
        const OpenItem file{::open(itself.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
        if (file.fd < 0 || mayBeAProgram(path, resolved, file.fd)) return std::nullopt;
    } else if (!S_ISDIR(info.st_mode)) {
        return std::nullopt;
    }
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
