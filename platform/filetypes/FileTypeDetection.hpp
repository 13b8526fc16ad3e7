#pragma once

#include <optional>
#include <string>
#include <string_view>

// What kind of file an open file is, from its name and its bytes.
namespace vx::filetypes {

// The MIME type libmagic reads from the file's first bytes; none when it
// cannot tell, cannot read them or cannot load its database (tried again on
// the next call). Each thread keeps a handle of its own, as one handle must
// not be used by two threads at once.
std::optional<std::string> mimeTypeOfContent(int fd);

// The type identifier of a regular file: by its extension through the shared
// MIME database, else (no extension, or one the database does not know) by the
// content of `fd` when one is given. A MIME type outside the known types, or
// none at all, is plain data.
std::string typeIdentifierOfRegularFile(std::string_view filenameExtension, std::optional<int> fd);

// A file's MIME type as the desktop's shared MIME database (shared-mime-info,
// read through GLib as desktops read it) gives it: by the file's name alone,
// or by the first bytes of the open file `fd` alone (read from its start,
// whatever its offset). "application/octet-stream" when that tells nothing.
std::string sharedMIMETypeOfName(std::string_view fileName);
std::string sharedMIMETypeOfContent(int fd);

// Whether two MIME types are one in the shared MIME database, either perhaps
// an alias ("application/x-jar" is "application/x-java-archive").
bool isSameMIMEType(std::string_view type, std::string_view other);

// Whether desktops open a file of this MIME type by running or installing what
// it holds, execute bit or not: Windows programs, installers, shortcuts, links
// and batch files (the types a Windows-program loader registers), Java
// archives and Web Start files, executables, libraries and shell scripts,
// launchers, AppImages, and Debian, RPM, Snap and Flatpak packages,
// references and repositories. Aliases count as the type, and so do the names
// newer databases give the same kinds.
bool isRunByDesktops(std::string_view mimeType);

}  // namespace vx::filetypes
