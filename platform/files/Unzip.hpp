#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace vx::files {

// Unpacking failed: the archive is damaged or unsafe, or writing failed. The
// text carries the archive reader's own message.
class ArchiveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The most an archive unpacks to by default: 1 GiB of file contents in all.
inline constexpr std::uint64_t defaultUnzipSizeLimit = std::uint64_t{1} << 30;

// Extracts the ZIP archive into `destination` (made when missing). Checksums
// are verified. Entry names flagged UTF-8 are read as UTF-8, others as code
// page 437, whatever the locale. Only files, folders and links are made.
// Absolute names, "..", names too long for a path in the destination (PATH_MAX),
// entries of any other kind, writing through a link, replacing an existing
// item and links leading out of the destination are refused: once everything
// is unpacked, each link is followed through it all, links included (a later
// link can change where an earlier one leads), each link resolved once, and
// each name noted once, so the checks take time linear in the archive. Absolute
// link targets, loops and lookups through more than 40 links are refused. An
// archive whose files hold more than `sizeLimit` bytes in all is refused as
// soon as it goes past, whatever its entries claim. Owners are not restored,
// set-id bits dropped and modes taken less the umask, folders' included.
// Folders stay open (0700) until every entry is written and every link
// checked; only then do folders the archive made get its modes, each reached
// without following a link. An archive of no entries makes the destination only. On any failure what was
// written is removed again, folders opened up first, and ArchiveError (or a
// system error) thrown; if something cannot be removed, the error is
// ArchiveError and names it too.
void unzip(const std::filesystem::path& archive, const std::filesystem::path& destination,
           std::uint64_t sizeLimit = defaultUnzipSizeLimit);

}  // namespace vx::files
