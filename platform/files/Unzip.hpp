#pragma once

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

// Extracts the ZIP archive into `destination` (made when missing). Checksums
// are verified. Entry names flagged UTF-8 are read as UTF-8, others as code
// page 437, whatever the locale. Only files, folders and links are made.
// Absolute names, "..", entries of any other kind, writing through a link,
// replacing an existing item and links leading out of the destination are
// refused: a link is followed through everything unpacked, links included,
// once when it is made and again at the end, as a later link can change where
// it leads. Absolute link targets and chains of more than 40 links are refused.
// Owners are not restored and set-id bits dropped. An archive of no entries
// makes the destination only. On any failure what was written is removed again
// and ArchiveError (or a system error) thrown.
void unzip(const std::filesystem::path& archive, const std::filesystem::path& destination);

}  // namespace vx::files
