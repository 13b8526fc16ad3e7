/*
 * Reads an item's own metadata with statx, never following a final link, and turns it into the
 * attribute dictionary keyed by FileAttributeKeys. The mode picks the type string, timestamps
 * become system_clock time points, and owner and group ids are also named when the account
 * database knows them. isPlainName checks that a name is a single path component.
 */
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <vector>

#include "files/FileSystem.hpp"

namespace vx::files {

namespace {

// Whole seconds plus nanoseconds, cast to the clock's own tick; e.g. tv_sec 10 and tv_nsec
// 500000000 give 10.5 s after the epoch.
std::chrono::system_clock::time_point dateOf(const statx_timestamp& stamp) {
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds(stamp.tv_sec) +
                                                                        std::chrono::nanoseconds(stamp.tv_nsec)));
}

// Only the type bits count; a FIFO falls to the default and reads as unknown.
const std::string& typeOf(mode_t mode) {
    switch (mode & S_IFMT) {
    case S_IFREG:
        return FileAttributeTypes::regular;
    case S_IFDIR:
        return FileAttributeTypes::directory;
    case S_IFLNK:
        return FileAttributeTypes::symbolicLink;
    case S_IFCHR:
        return FileAttributeTypes::characterSpecial;
    case S_IFBLK:
        return FileAttributeTypes::blockSpecial;
    case S_IFSOCK:
        return FileAttributeTypes::socket;
    default:
        return FileAttributeTypes::unknown;
    }
}

// The account database's name for an id, through the reentrant lookups `Entry`/`lookup` stand for.
template <class Entry, class Id, class Lookup>
std::optional<std::string> accountName(Id id, Lookup lookup, char* Entry::*name) {
    // Starts at 1024 bytes and doubles on each ERANGE; once the buffer is 1 MiB, another ERANGE
    // ends in no name.
    std::vector<char> buffer(1024);
    for (;;) {
        Entry entry{};
        Entry* found = nullptr;
        int result = lookup(id, &entry, buffer.data(), buffer.size(), &found);
        if (result == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // An unknown id, a failed lookup or a null name all give no name, so the caller leaves
        // that key out.
        if (result != 0 || found == nullptr || found->*name == nullptr) {
            return std::nullopt;
        }
        return std::string(found->*name);
    }
}

}  // namespace

bool isPlainName(std::string_view name) {
    // The two-byte view holds '/' and NUL; a plain literal would end at the NUL and search for '/'
    // alone.
    return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

FileAttributes attributesOfItem(const Path& path) {
    struct statx info {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &info) != 0) {
        throwSystemError(errno, "attributesOfItem", path);
    }
    FileAttributes attributes;
    attributes[FileAttributeKeys::type] = typeOf(info.stx_mode);
    attributes[FileAttributeKeys::size] = std::uint64_t{info.stx_size};
    attributes[FileAttributeKeys::modificationDate] = dateOf(info.stx_mtime);
    // statx clears STATX_BTIME where the file system records no birth time, so the key is then
    // absent.
    if ((info.stx_mask & STATX_BTIME) != 0) {
        attributes[FileAttributeKeys::creationDate] = dateOf(info.stx_btime);
    }
    // 07777 keeps the permission, set-id and sticky bits and drops the type bits.
    attributes[FileAttributeKeys::posixPermissions] = std::uint64_t{info.stx_mode & 07777u};
    attributes[FileAttributeKeys::ownerAccountID] = std::uint64_t{info.stx_uid};
    attributes[FileAttributeKeys::groupOwnerAccountID] = std::uint64_t{info.stx_gid};
    if (auto name = accountName<passwd>(info.stx_uid, ::getpwuid_r, &passwd::pw_name)) {
        attributes[FileAttributeKeys::ownerAccountName] = *name;
    }
    if (auto name = accountName<group>(info.stx_gid, ::getgrgid_r, &group::gr_name)) {
        attributes[FileAttributeKeys::groupOwnerAccountName] = *name;
    }
    attributes[FileAttributeKeys::referenceCount] = std::uint64_t{info.stx_nlink};
    attributes[FileAttributeKeys::systemNumber] = std::uint64_t{makedev(info.stx_dev_major, info.stx_dev_minor)};
    attributes[FileAttributeKeys::systemFileNumber] = std::uint64_t{info.stx_ino};
    return attributes;
}

}  // namespace vx::files
