#include "VXDependencies/Dep+Workspace.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>

#include "Util/Extensions/Ext+MainActor.hpp"
#include "dependencies/DefaultValues.hpp"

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

// A local document or folder, which the desktop shows rather than runs: the item (after links)
// exists and is a folder or a regular file without any execute bit, and neither its name nor the
// name of what it links to ends with ".desktop" (a launcher the desktop would start).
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
    return S_ISREG(info.st_mode) && (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0;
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
