#include "filetypes/FileTypeDetection.hpp"

#include <magic.h>

#include "filetypes/MIMEDatabase.hpp"
#include "filetypes/UTType.hpp"

namespace vx::filetypes {
namespace {

class MagicHandle {
public:
    MagicHandle() : handle_(::magic_open(MAGIC_MIME_TYPE | MAGIC_ERROR)) {
        if (handle_ != nullptr && ::magic_load(handle_, nullptr) != 0) {
            ::magic_close(handle_);
            handle_ = nullptr;
        }
    }
    ~MagicHandle() {
        if (handle_ != nullptr) {
            ::magic_close(handle_);
        }
    }
    MagicHandle(const MagicHandle&) = delete;
    MagicHandle& operator=(const MagicHandle&) = delete;

    magic_t get() const { return handle_; }

private:
    magic_t handle_;
};

}  // namespace

std::optional<std::string> mimeTypeOfContent(int fd) {
    thread_local MagicHandle handle;
    if (handle.get() == nullptr) {
        return std::nullopt;
    }
    const char* type = ::magic_descriptor(handle.get(), fd);
    if (type == nullptr || *type == '\0') {
        return std::nullopt;
    }
    return std::string(type);
}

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
