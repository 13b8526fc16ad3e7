/*
 * Answers extension questions by reading the globs2 file of each data folder's "mime" database,
 * line by line, most important folder first. Each line is parsed into a simple "*.ext" glob or
 * skipped. forEachExtensionGlob feeds these to a visitor that can stop the walk, so a lookup ends
 * at its first match while a listing visits them all. No state is kept between calls.
 */
#include "filetypes/MIMEDatabase.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>

namespace vx::filetypes {
namespace {

// One simple glob of a globs2 line ("weight:type:*.ext[:flags]").
struct ExtensionGlob {
    // These views point into the line buffer that the next getline overwrites, so they hold only
    // during one visit call; callers copy what they keep.
    std::string_view mimeType;
    std::string_view extension;
    bool caseSensitive = false;
};

// For "50:image/png:*.png", typeStart is 2 and globStart is 12, with no flags, giving type
// image/png and extension png. The weight before the first colon is never checked.
std::optional<ExtensionGlob> parseLine(std::string_view line) {
    if (line.empty() || line.front() == '#') {
        return std::nullopt;
    }
    std::size_t typeStart = line.find(':');
    if (typeStart == std::string_view::npos) {
        return std::nullopt;
    }
    std::size_t globStart = line.find(':', typeStart + 1);
    if (globStart == std::string_view::npos) {
        return std::nullopt;
    }
    std::size_t flagsStart = line.find(':', globStart + 1);
    std::string_view glob = line.substr(globStart + 1, flagsStart == std::string_view::npos
                                                           ? std::string_view::npos
                                                           : flagsStart - globStart - 1);
    // Only "*." and a literal rest; any other glob names files, not extensions.
    if (glob.size() < 3 || glob.substr(0, 2) != "*." ||
        glob.find_first_of("*?[]\\", 2) != std::string_view::npos) {
        // This rejects "*." alone and globs such as "*.[ch]" or "README". "*.tar.gz" passes, with
        // extension tar.gz.
        return std::nullopt;
    }
    ExtensionGlob result;
    result.mimeType = line.substr(typeStart + 1, globStart - typeStart - 1);
    result.extension = glob.substr(2);
    // A line such as "50::*.x" has no type and is skipped.
    if (result.mimeType.empty()) {
        return std::nullopt;
    }
    if (flagsStart != std::string_view::npos) {
        std::string_view flags = line.substr(flagsStart + 1);
        // Flags are comma-separated, and only "cs" counts. In "foo,cs", "cs" is found on the
        // second pass. A trailing comma leaves an empty rest, which ends the loop.
        while (!flags.empty()) {
            std::size_t comma = flags.find(',');
            if (flags.substr(0, comma) == "cs") {
                result.caseSensitive = true;
            }
            flags = comma == std::string_view::npos ? std::string_view() : flags.substr(comma + 1);
        }
    }
    return result;
}

// Only A to Z are folded, so other bytes compare exactly whatever the locale.
char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalIgnoringASCIICase(std::string_view lhs, std::string_view rhs) {
    // Views of different lengths never compare equal.
    return std::ranges::equal(lhs, rhs, [](char a, char b) { return asciiLower(a) == asciiLower(b); });
}

// Calls `visit` with each simple glob of every database, in order, until it returns true.
void forEachExtensionGlob(const std::function<bool(const ExtensionGlob&)>& visit) {
    std::string line;
    for (const std::filesystem::path& folder : mimeDirectories()) {
        // A missing or unreadable file fails its first getline, so that folder is skipped.
        std::ifstream file(folder / "mime" / "globs2");
        while (std::getline(file, line)) {
            if (std::optional<ExtensionGlob> glob = parseLine(line); glob && visit(*glob)) {
                return;
            }
        }
    }
}

// Splits on colons and keeps absolute pieces only. Empty pieces count as relative and are dropped,
// so "/a::rel:/b" adds /a and /b.
void addAbsoluteFolders(std::vector<std::filesystem::path>& folders, std::string_view list) {
    while (true) {
        std::size_t colon = list.find(':');
        std::filesystem::path folder(list.substr(0, colon));
        if (folder.is_absolute()) {
            folders.push_back(folder);
        }
        if (colon == std::string_view::npos) {
            return;
        }
        list.remove_prefix(colon + 1);
    }
}

}  // namespace

std::vector<std::filesystem::path> mimeDirectories() {
    std::vector<std::filesystem::path> folders;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    // HOME is used only when XDG_DATA_HOME is unset or relative; if both fail, no user folder is
    // added.
    if (dataHome != nullptr && std::filesystem::path(dataHome).is_absolute()) {
        folders.emplace_back(dataHome);
    } else if (const char* home = std::getenv("HOME"); home != nullptr && std::filesystem::path(home).is_absolute()) {
        folders.push_back(std::filesystem::path(home) / ".local" / "share");
    }
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    // An empty XDG_DATA_DIRS counts as unset.
    addAbsoluteFolders(folders, dataDirs != nullptr && *dataDirs != '\0' ? dataDirs : "/usr/local/share:/usr/share");
    return folders;
}

std::optional<std::string> mimeTypeForFilenameExtension(std::string_view extension) {
    std::optional<std::string> found;
    if (extension.empty()) {
        return found;
    }
    // Stopping at the first match lets an earlier folder, such as the user's, override later ones;
    // within one file, the earlier line wins.
    forEachExtensionGlob([&](const ExtensionGlob& glob) {
        bool matches = glob.caseSensitive ? glob.extension == extension
                                          : equalIgnoringASCIICase(glob.extension, extension);
        if (matches) {
            found = std::string(glob.mimeType);
        }
        return matches;
    });
    return found;
}

std::vector<std::string> filenameExtensionsForMIMEType(std::string_view mimeType) {
    std::vector<std::string> extensions;
    // Returning false visits every glob of every file. Extensions are compared exactly, so "JPG"
    // and "jpg" are both kept.
    forEachExtensionGlob([&](const ExtensionGlob& glob) {
        if (glob.mimeType == mimeType && std::ranges::find(extensions, glob.extension) == extensions.end()) {
            extensions.emplace_back(glob.extension);
        }
        return false;
    });
    return extensions;
}

}  // namespace vx::filetypes
