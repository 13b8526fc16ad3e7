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

// Types desktops open by running or installing what the file holds (through Wine, Java, the
// shell, a software centre), even without an execute bit. Aliases count as the type.
constexpr std::array<std::string_view, 12> typesOpenedByRunning{
    "application/x-ms-dos-executable", "application/x-msi",         "application/x-java-archive",
    "application/x-desktop",           "application/x-executable",  "application/x-sharedlib",
    "application/x-shellscript",       "application/vnd.appimage",  "application/x-iso9660-appimage",
    "application/x-flatpak-ref",       "application/vnd.flatpak.ref", "application/vnd.flatpak",
};

bool isOpenedByRunning(const std::string& mimeType) {
    return std::any_of(typesOpenedByRunning.begin(), typesOpenedByRunning.end(),
                       [&](std::string_view type) { return filetypes::isSameMIMEType(mimeType, type); });
}

// Whether the shared MIME database makes the file one the desktop would run: by the name the
// URL gives, by the name of what it links to, or by its first bytes. Unreadable bytes tell nothing.
bool looksLikeAProgram(const std::string& path, const std::string& resolved) {
    if (isOpenedByRunning(filetypes::sharedMIMETypeOfName(std::filesystem::path(path).filename().string())) ||
        isOpenedByRunning(filetypes::sharedMIMETypeOfName(std::filesystem::path(resolved).filename().string()))) {
        return true;
    }
    const int fd = ::open(resolved.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    const bool program = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                         isOpenedByRunning(filetypes::sharedMIMETypeOfContent(fd));
    ::close(fd);
    return program;
}

// A local document or folder, which the desktop shows rather than runs: the item (after links)
// exists and is a folder or a regular file without any execute bit, neither its name nor the
// name of what it links to ends with ".desktop" (a launcher the desktop would start), and it is
// of no type the desktop opens by running it.
bool isSafeLocalFile(const URL& url) {
    const std::string host = url.host();
    if (!host.empty() && lowercased(host) != "localhost") return false;
    const std::string path = url.path();
    if (path.empty() || path.find('\0') != std::string::npos || endsWithDesktop(path)) return false;
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved) || endsWithDesktop(resolved)) return false;
    struct stat info {};
    if (::stat(resolved, &info) != 0) return false;
    if (S_ISDIR(info.st_mode)) return true;
    return S_ISREG(info.st_mode) && (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0 &&
           !looksLikeAProgram(path, resolved);
}

bool opensWithoutRunningAProgram(const URL& url) {
    const std::string scheme = lowercased(url.scheme());
    constexpr std::array<std::string_view, 3> remote{"http", "https", "mailto"};
    if (std::find(remote.begin(), remote.end(), scheme) != remote.end()) return true;
    return scheme == "file" && isSafeLocalFile(url);
}

}  // namespace

NSWorkspace::Dependency NSWorkspace::Dependency::live(std::shared_ptr<launcher::Launcher> launcher) {
    return Dependency{[launcher = std::move(launcher)](const URL& url) {
        MainActor::runAsSoonAsPossible([launcher, url] {
            if (!opensWithoutRunningAProgram(url)) return;
            try {
                launcher->launch("xdg-open", {url.absoluteString()});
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
