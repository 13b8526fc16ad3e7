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
// page 437, whatever the locale. Absolute names, "..", links leading out of
// the destination, writing through a link and replacing an existing item are
// refused; owners are not restored and set-id bits dropped. On any failure
// what was written is removed again and ArchiveError (or a system error) thrown.
void unzip(const std::filesystem::path& archive, const std::filesystem::path& destination);

}  // namespace vx::files
