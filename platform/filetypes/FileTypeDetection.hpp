#pragma once

#include <optional>
#include <string>
#include <string_view>

// What kind of file an open file is, from its name and its bytes.
namespace vx::filetypes {

// The MIME type libmagic reads from the file's first bytes; none when it
// cannot tell or its database is missing. Each thread keeps a handle of its
// own, as one handle must not be used by two threads at once.
std::optional<std::string> mimeTypeOfContent(int fd);

// The type identifier of a regular file: by its extension through the shared
// MIME database, else (no extension, or one the database does not know) by the
// content of `fd` when one is given. A MIME type outside the known types, or
// none at all, is plain data.
std::string typeIdentifierOfRegularFile(std::string_view filenameExtension, std::optional<int> fd);

}  // namespace vx::filetypes
