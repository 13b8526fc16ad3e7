#pragma once

#include <filesystem>
#include <vector>

#include "files/FileTypes.hpp"

// Where the user's standard folders are, after the freedesktop conventions.
namespace vx::files {

// $HOME, else the password database's entry for the effective user.
std::filesystem::path homeDirectory();

// $TMPDIR when it is an absolute path, else /tmp.
std::filesystem::path temporaryDirectory();

// The user domain's folder for `directory`: caches in $XDG_CACHE_HOME or
// ~/.cache, application support in $XDG_DATA_HOME or ~/.local/share, and
// documents, downloads and desktop from user-dirs.dirs. Relative XDG values
// are ignored. Other folders and domains give an empty list.
std::vector<std::filesystem::path> standardDirectories(SearchPathDirectory directory, SearchPathDomainMask domains);

// The one folder for `directory` in exactly the user domain, made (mode 0700)
// with `create`; ENOTSUP where there is none.
std::filesystem::path standardDirectory(SearchPathDirectory directory, SearchPathDomainMask domain, bool create);

}  // namespace vx::files
