/*
 * Works out file types in two separate ways. The first uses libmagic through a per-thread handle,
 * for mimeTypeOfContent. The second uses GLib's content-type guess over the shared MIME database,
 * for the shared-type functions. typeIdentifierOfRegularFile joins the first way to the extension
 * table in MIMEDatabase and the known types of UTType, so its result is always an identifier,
 * falling back to plain data.
 */
#include "filetypes/FileTypeDetection.hpp"

#include <gio/gio.h>
#include <magic.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>

#include "filetypes/MIMEDatabase.hpp"
#include "filetypes/UTType.hpp"

namespace vx::filetypes {
namespace {

// libmagic with its database loaded; loaded again on the next use where that failed (a process
// short of descriptors for a moment), so a failure once is not a failure for good.
class MagicHandle {
public:
    MagicHandle() = default;
    ~MagicHandle() {
        if (handle_ != nullptr) {
            ::magic_close(handle_);
        }
    }
    MagicHandle(const MagicHandle&) = delete;
    MagicHandle& operator=(const MagicHandle&) = delete;

    // Opens and loads lazily. A failed load closes the half-made handle and leaves null, so the
    // caller sees null now and the next call tries again from scratch.
    magic_t get() {
        if (handle_ == nullptr) {
            // MAGIC_MIME_TYPE makes answers bare MIME type strings; MAGIC_ERROR reports system
            // errors as failures instead of text in the answer.
            handle_ = ::magic_open(MAGIC_MIME_TYPE | MAGIC_ERROR);
            // A null path loads libmagic's default database.
            if (handle_ != nullptr && ::magic_load(handle_, nullptr) != 0) {
                ::magic_close(handle_);
                handle_ = nullptr;
            }
        }
        return handle_;
    }

private:
    magic_t handle_ = nullptr;
};

// A text GLib hands over, freed with it.
struct GFreeDeleter {
    void operator()(gchar* text) const { g_free(text); }
};
using GText = std::unique_ptr<gchar, GFreeDeleter>;

// GLib guesses from the name, the bytes or both. Its uncertainty flag is ignored. The returned
// string is owned here and freed by GText. A null guess becomes application/octet-stream.
std::string guessedType(const char* fileName, const std::uint8_t* bytes, std::size_t size) {
    gboolean uncertain = FALSE;
    GText type(g_content_type_guess(fileName, bytes, size, &uncertain));
    return type ? std::string(type.get()) : std::string("application/octet-stream");
}

// Enough for every magic rule of the database, which looks at most some KiB in.
constexpr std::size_t sniffedBytes = 65536;

}  // namespace

std::string sharedMIMETypeOfName(std::string_view fileName) {
    return guessedType(std::string(fileName).c_str(), nullptr, 0);
}

std::string sharedMIMETypeOfContent(int fd) {
    // The 64 KiB buffer is kept on the heap, off the stack.
    auto bytes = std::make_unique<std::array<std::uint8_t, sniffedBytes>>();
    std::size_t size = 0;
    while (size < bytes->size()) {
        // pread reads at an absolute offset, so reading starts at byte 0 and the descriptor's own
        // offset is left alone.
        const ssize_t n = ::pread(fd, bytes->data() + size, bytes->size() - size, static_cast<off_t>(size));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // End of file (0) or any error other than EINTR stops reading. For example, a 100-byte
        // file gives 100 and then 0, so size is 100.
        if (n <= 0) {
            break;
        }
        size += static_cast<std::size_t>(n);
    }
    // An empty file, or one whose first read fails, is never handed to GLib.
    return size > 0 ? guessedType(nullptr, bytes->data(), size) : std::string("application/octet-stream");
}

bool isSameMIMEType(std::string_view type, std::string_view other) {
    // Copies are made only to get null-terminated strings for GLib.
    return g_content_type_equals(std::string(type).c_str(), std::string(other).c_str()) != FALSE;
}

bool isRunByDesktops(std::string_view mimeType) {
    static constexpr std::array<std::string_view, 23> types{
        // Windows, through Wine or another loader.
        "application/x-ms-dos-executable", "application/vnd.microsoft.portable-executable",
        "application/x-ms-ne-executable", "application/x-msi", "application/x-mswinurl", "application/x-ms-shortcut",
        "application/x-bat",
        // Java.
        "application/x-java-archive", "application/x-java-jnlp-file",
        // Linux programs, libraries, scripts and launchers.
        "application/x-executable", "application/x-pie-executable", "application/x-sharedlib",
        "application/x-shellscript", "application/x-desktop", "application/vnd.appimage",
        "application/x-iso9660-appimage",
        // Packages, references and repositories a software centre installs from.
        "application/vnd.debian.binary-package", "application/x-rpm", "application/vnd.snap",
        "application/vnd.flatpak", "application/vnd.flatpak.ref", "application/x-flatpak-ref",
        "application/vnd.flatpak.repo"};
    // Comparing through isSameMIMEType lets an alias match a listed name. Each call checks the 23
    // entries one by one.
    return std::any_of(types.begin(), types.end(),
                       [&](std::string_view type) { return isSameMIMEType(mimeType, type); });
}

std::optional<std::string> mimeTypeOfContent(int fd) {
    // The handle is closed when its thread ends.
    thread_local MagicHandle handle;
    if (handle.get() == nullptr) {
        return std::nullopt;
    }
    // The string belongs to the handle, so it is copied before returning.
    const char* type = ::magic_descriptor(handle.get(), fd);
    if (type == nullptr || *type == '\0') {
        return std::nullopt;
    }
    return std::string(type);
}

// The extension wins over the content, and libmagic is asked only when the extension is unknown
// and a descriptor is given. For example, "png" gives image/png, which gives public.png. An
// unknown extension whose content libmagic reads as a MIME type outside UTType's table gives data.
std::string typeIdentifierOfRegularFile(std::string_view filenameExtension, std::optional<int> fd) {
    std::optional<std::string> mimeType = mimeTypeForFilenameExtension(filenameExtension);
    if (!mimeType && fd) {
        mimeType = mimeTypeOfContent(*fd);
    }
    if (mimeType) {
        if (std::optional<UTType> type = UTType::fromMIMEType(*mimeType)) {
            return type->identifier();
        }
    }
    return std::string(UTTypeIdentifiers::data);
}

}  // namespace vx::filetypes
