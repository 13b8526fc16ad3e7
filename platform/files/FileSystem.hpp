#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "data/Data.hpp"
#include "files/FileTypes.hpp"
#include "url/URL.hpp"

// The system's file work behind the file manager. Every failure throws
// std::filesystem::filesystem_error carrying errno and the paths concerned.
namespace vx::files {

using Path = std::filesystem::path;

[[noreturn]] void throwSystemError(int errorNumber, const std::string& what, const Path& path = {},
                                   const Path& otherPath = {});

// The path of a file URL; any other URL is EPROTONOSUPPORT.
Path pathOfFileURL(const URL& url);

// Whether something is at the path, links followed; `isDirectory` receives
// whether that is a folder.
bool fileExists(const Path& path, bool* isDirectory = nullptr);

// Whether anything is at the path itself, a dangling link included.
bool itemExists(const Path& path);

// Whether `name` is one plain path component: not empty, not "." or "..", and
// without "/" or NUL. Only such a name, appended to a folder, stays inside it.
bool isPlainName(std::string_view name);

// The attributes of the item itself (a link's own, not its target's); a
// failure is a system error naming the path.
FileAttributes attributesOfItem(const Path& path);

// Removes the item and, for a folder, everything in it. Links are removed,
// never followed, even one swapped in while the walk runs.
void removeItem(const Path& path);

// Moves without ever replacing: an existing destination is EEXIST. Across file
// systems the item is copied beside the destination (links as links, modes
// kept, folder modes applied once all is copied), renamed into place and then
// the source removed; a failure removes the copy and keeps the source.
void moveItem(const Path& source, const Path& destination);

// Writes the contents to a temporary file beside the path, flushes it and
// renames it over the path. `permissions` is applied when given.
void createFile(const Path& path, const Data& contents, std::optional<mode_t> permissions);

// Makes a folder, and with `intermediates` the missing ones above it (then an
// existing folder is no error). `permissions` is applied after creation.
void createDirectory(const Path& path, bool intermediates, std::optional<mode_t> permissions);

// Makes the folder and the missing ones above it, each readable by its owner only.
void createPrivateDirectories(const Path& path);

// The permissions an attribute dictionary asks for; any other key is refused
// (EINVAL), so nothing is made for a request that cannot be honoured.
std::optional<mode_t> permissionsFromAttributes(const FileAttributes& attributes);

// The bytes of a regular file. Opened without blocking; anything else (a folder
// EISDIR, a pipe, device or socket EINVAL) is refused without reading.
Data readFile(const Path& path);
void writeFile(const Path& path, const Data& data, DataWritingOptions options);

// The names in a folder, without "." and "..", in byte order.
std::vector<std::string> directoryEntries(const Path& path);

// Whether `name` has the form of the temporary file createFile writes beside its target
// (".<name>.<random>"), which a process that ended mid-write leaves behind.
bool isSiblingTemporaryName(std::string_view name);

URLRelationship relationship(const Path& directory, const Path& item);

bool isWritable(const Path& path);
// The parent folder is writable and searchable, and where it is sticky the
// caller owns the item or the folder (or is root).
bool isDeletable(const Path& path);

// Marks the item through the freedesktop extended attribute "user.xdg.robots.backup".
void setExcludedFromBackup(const Path& path);

// Resource values of the item at a file URL, read without following a last
// link. A URL of another scheme has none of them.
URLResourceValues resourceValues(const URL& url, const std::set<URLResourceKey>& keys);

}  // namespace vx::files
