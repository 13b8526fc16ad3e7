#pragma once

#include <any>
#include <map>
#include <optional>
#include <string>
#include <type_traits>

namespace vx {

// The standard folders the file manager can name. Only the user's own are kept
// on Linux; the rest give no folder.
enum class SearchPathDirectory {
    applicationDirectory,
    libraryDirectory,
    documentDirectory,
    desktopDirectory,
    cachesDirectory,
    applicationSupportDirectory,
    downloadsDirectory,
    itemReplacementDirectory,
};

enum class SearchPathDomainMask : unsigned {
    userDomainMask = 1,
    localDomainMask = 2,
    networkDomainMask = 4,
    systemDomainMask = 8,
    allDomainsMask = 0x0ffff,
};

enum class URLRelationship {
    contains,
    same,
    other,
};

enum class DirectoryEnumerationOptions : unsigned {
    none = 0,
    skipsSubdirectoryDescendants = 1 << 0,
    skipsPackageDescendants = 1 << 1,
    skipsHiddenFiles = 1 << 2,
};

// Hints how to read; every way reads the whole file here.
enum class DataReadingOptions : unsigned {
    none = 0,
    mappedIfSafe = 1 << 0,
    uncached = 1 << 1,
    alwaysMapped = 1 << 3,
};

enum class DataWritingOptions : unsigned {
    none = 0,
    // Written to a temporary file, flushed to disk and renamed over the target.
    atomic = 1 << 0,
    // Fails with EEXIST when something is at the target already.
    withoutOverwriting = 1 << 1,
};

template <class Options>
constexpr Options operator|(Options lhs, Options rhs)
    requires std::is_same_v<Options, DirectoryEnumerationOptions> || std::is_same_v<Options, DataReadingOptions> ||
             std::is_same_v<Options, DataWritingOptions> || std::is_same_v<Options, SearchPathDomainMask>
{
    return static_cast<Options>(static_cast<unsigned>(lhs) | static_cast<unsigned>(rhs));
}

// Whether `options` holds every flag of `flags`.
template <class Options>
constexpr bool contains(Options options, Options flags) {
    return (static_cast<unsigned>(options) & static_cast<unsigned>(flags)) == static_cast<unsigned>(flags);
}

// Keys of an item's attributes, and attributes as a dictionary of any values.
using FileAttributeKey = std::string;
using FileAttributes = std::map<FileAttributeKey, std::any>;

// Integers are std::uint64_t, names std::string, dates std::chrono::system_clock::time_point.
namespace FileAttributeKeys {
// One of FileAttributeTypes.
inline const FileAttributeKey type = "NSFileType";
inline const FileAttributeKey size = "NSFileSize";
inline const FileAttributeKey modificationDate = "NSFileModificationDate";
// Only where the file system records when the item was made.
inline const FileAttributeKey creationDate = "NSFileCreationDate";
// An integer: the 12 low mode bits.
inline const FileAttributeKey posixPermissions = "NSFilePosixPermissions";
inline const FileAttributeKey ownerAccountID = "NSFileOwnerAccountID";
inline const FileAttributeKey groupOwnerAccountID = "NSFileGroupOwnerAccountID";
// Only when the account database names the id.
inline const FileAttributeKey ownerAccountName = "NSFileOwnerAccountName";
inline const FileAttributeKey groupOwnerAccountName = "NSFileGroupOwnerAccountName";
inline const FileAttributeKey referenceCount = "NSFileReferenceCount";
inline const FileAttributeKey systemNumber = "NSFileSystemNumber";
inline const FileAttributeKey systemFileNumber = "NSFileSystemFileNumber";
}  // namespace FileAttributeKeys

// The values of FileAttributeKeys::type.
namespace FileAttributeTypes {
inline const std::string regular = "NSFileTypeRegular";
inline const std::string directory = "NSFileTypeDirectory";
inline const std::string symbolicLink = "NSFileTypeSymbolicLink";
inline const std::string characterSpecial = "NSFileTypeCharacterSpecial";
inline const std::string blockSpecial = "NSFileTypeBlockSpecial";
inline const std::string socket = "NSFileTypeSocket";
// Anything else, a FIFO included.
inline const std::string unknown = "NSFileTypeUnknown";
}  // namespace FileAttributeTypes

// What can be asked of an item through its URL.
enum class URLResourceKey {
    isDirectoryKey,
    isExcludedFromBackupKey,
    // The uniform type identifier: "public.folder", "public.symlink", a file
    // format's (by extension, else by content) or "public.data".
    typeIdentifierKey,
};

struct URLResourceValues {
    std::optional<bool> isDirectory;
    std::optional<bool> isExcludedFromBackup;
    std::optional<std::string> typeIdentifier;
};

}  // namespace vx
