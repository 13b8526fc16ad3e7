#pragma once

#include <sys/types.h>

#include <ctime>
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
// never followed, even one swapped in while the walk runs. A few descriptors
// serve any depth; a folder moved elsewhere while it is emptied stops the walk
// (ESTALE) rather than remove where nobody asked.
void removeItem(const Path& path);

// The same for what this process made itself and takes back after a failure:
// each folder is opened up for its owner (u+rwx) before it is emptied, as a
// half-made copy or archive may hold read-only folders.
void removeCreatedItem(const Path& path);

// Takes back what a failed operation made itself, the last made first, with
// removeCreatedItem. Empty when everything went; otherwise a text naming what
// is left behind and why, for the failure's error to carry: a failed clean-up
// is never hidden.
std::string removeAfterFailure(const std::vector<Path>& made);

// Gives the folder `folder`, which lies below the folder `root` (or is it), its permissions and,
// when given, its access and modification times: reached without following any link, so a folder
// swapped for a link meanwhile is an error (ELOOP, EXDEV) rather than lend the link's target our
// permissions.
void finishFolder(const Path& root, const Path& folder, mode_t permissions, const struct timespec* times = nullptr);

// What a move that happened left behind: the source could not be removed
// entirely once its copy was in place (something changed it meanwhile).
struct MoveOutcome {
    std::optional<std::filesystem::filesystem_error> sourceLeftovers;
};

// Moves without ever replacing: an existing destination is EEXIST. Across file
// systems the item is copied beside the destination (links as links, hard
// links inside as hard links; modes without set-id bits, access and
// modification times and user attributes kept; folder modes and times applied
// once all is copied), renamed into place and then the source removed. The source is read
// through its folders held open, never by paths through them, so a folder swapped for a link
// meanwhile is not followed. Before the copy is made visible the source is
// known to be removable: its folder and every folder in it with entries are
// writable and searchable, sticky ones hold only what the caller may remove,
// and nothing is mounted inside, not even part of its own file system (EBUSY);
// and, as rename would, a folder is never moved inside itself (EINVAL). A
// failure up to then removes the copy and keeps the source (what of the copy
// cannot be removed is named in the error). A source that still cannot be
// removed afterwards leaves the move standing, with the leftovers reported.
MoveOutcome moveItem(const Path& source, const Path& destination);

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

// The most readFile takes by default: 256 MiB.
inline constexpr std::size_t defaultReadLimit = std::size_t{256} << 20;

// The bytes of a regular file. Opened without blocking; anything else (a folder
// EISDIR, a pipe, device or socket EINVAL) is refused without reading. A file
// larger than `limit`, by its size or by what reading finds, is EFBIG.
Data readFile(const Path& path, std::size_t limit = defaultReadLimit);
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
