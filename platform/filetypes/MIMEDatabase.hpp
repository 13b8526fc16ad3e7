#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The freedesktop shared MIME database, as far as filename extensions go: the
// globs2 files of every data folder. Each call reads the files afresh, so a
// database updated while the program runs counts at once.
namespace vx::filetypes {

// The folders holding a "mime" database, most important first:
// $XDG_DATA_HOME (else ~/.local/share), then each of $XDG_DATA_DIRS (else
// /usr/local/share:/usr/share). Relative entries are ignored, as the base
// directory rules ask.
std::vector<std::filesystem::path> mimeDirectories();

// The MIME type of the first simple "*.ext" glob, in file order, whose
// extension equals `extension`: case-insensitively, or exactly for a glob
// marked case-sensitive. None for an empty extension or when nothing matches.
std::optional<std::string> mimeTypeForFilenameExtension(std::string_view extension);

// The extensions of the simple globs of a MIME type, in file order, each once.
std::vector<std::string> filenameExtensionsForMIMEType(std::string_view mimeType);

}  // namespace vx::filetypes
