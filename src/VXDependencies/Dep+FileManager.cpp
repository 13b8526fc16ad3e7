/*
 * Builds the live file-system client. Every operation except the checksum goes to the system file
 * manager through one lock-protected box. The checksum reads the file itself in 1 MiB chunks into
 * an MD5 digest. The application's support folder is derived from a bundle's name; it is none when
 * the name is not one plain component or the lookup fails.
 */
#include "VXDependencies/Dep+FileManager.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "Util/Extensions/Ext+Bundle.hpp"
#include "bundle/Bundle.hpp"
#include "dependencies/DefaultValues.hpp"
#include "files/FileSystem.hpp"

namespace vx {

namespace {

constexpr std::size_t chunkSize = 1 << 20;

// Closes the descriptor on every exit after open, including each throw below.
struct OpenFile {
    explicit OpenFile(int descriptor) : fd(descriptor) {}
    int fd;
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile() { ::close(fd); }  // a close error changes nothing that was read
};

// Reads the regular file at `url` in chunks of 1 MiB into an MD5 digest. Anything but a
// regular file is refused before reading: a FIFO would block and a device might never end.
// A failed read is an error, never the end of the file.
std::string md5Checksum(const URL& url) {
    const files::Path path = files::pathOfFileURL(url);
    // O_NONBLOCK lets opening a FIFO return at once, so the type check below can refuse it;
    // O_NOCTTY keeps a terminal from becoming the controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        files::throwSystemError(errno, "createChecksum", path);
    }
    const OpenFile file{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        files::throwSystemError(errno, "createChecksum", path);
    }
    if (!S_ISREG(info.st_mode)) {
        // A directory reports EISDIR; any other file that is not regular reports ENOTSUP.
        files::throwSystemError(S_ISDIR(info.st_mode) ? EISDIR : ENOTSUP, "createChecksum", path);
    }
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> digest(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!digest || EVP_DigestInit_ex(digest.get(), EVP_md5(), nullptr) != 1) {
        throw std::runtime_error("createChecksum: MD5 is not available");
    }
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[chunkSize]);
    for (;;) {
        const ssize_t count = ::read(fd, buffer.get(), chunkSize);
        if (count < 0) {
            // A read interrupted by a signal is retried, not taken as an error.
            if (errno == EINTR) continue;
            files::throwSystemError(errno, "createChecksum", path);
        }
        // A count of zero is the only end of file.
        if (count == 0) break;
        EVP_DigestUpdate(digest.get(), buffer.get(), static_cast<std::size_t>(count));
    }
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(digest.get(), value, &length);
    std::string text;
    text.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) {
        char pair[3];
        // Two lower-case hex digits per byte: the 16 MD5 bytes give 32 characters, and a byte 0x0a
        // gives "0a".
        std::snprintf(pair, sizeof pair, "%02hhx", value[i]);
        text += pair;
    }
    return text;
}

}  // namespace

std::optional<URL> FileManager::Dependency::applicationSupportDirectory() const {
    return applicationSupportDirectory(Bundle::main());
}

std::optional<URL> FileManager::Dependency::applicationSupportDirectory(const Bundle& bundle) const {
    const std::string bundleName = name(bundle);
    if (!files::isPlainName(bundleName)) {
        return std::nullopt;
    }
    try {
        // create is false, so the folder is only named, never made; any exception from the lookup
        // or from appending gives none.
        return url(SearchPathDirectory::applicationSupportDirectory, SearchPathDomainMask::userDomainMask,
                   bundle.bundleURL(), false)
            .appendingPathComponent(bundleName);
    } catch (...) {
        return std::nullopt;
    }
}

FileManager::Dependency FileManager::Dependency::liveValue() {
    using Box = std::shared_ptr<combine::LockProtected<std::shared_ptr<FileManager>>>;
    // The default manager goes into the box once, and every closure below shares it through
    // `locked`.
    Box box = combine::lockProtectedBox([] { return FileManager::defaultManager(); });
    // Runs `call` with the file manager, under the box's lock.
    auto locked = [box](auto call) {
        // change runs the call under the box's lock, so operations on the manager run one at a
        // time.
        return box->change([&](std::shared_ptr<FileManager>& manager) { return call(*manager); });
    };
    return Dependency(
        [locked](const std::string& path) {
            return locked([&](FileManager& manager) { return manager.attributesOfItem(path); });
        },
        [locked](const URL& url, const std::optional<std::vector<URLResourceKey>>& keys,
                 const std::optional<DirectoryEnumerationOptions>& options) {
            return locked([&](FileManager& manager) {
                // Leaving out options means none.
                return manager.contentsOfDirectory(url, keys, options.value_or(DirectoryEnumerationOptions::none));
            });
        },
        md5Checksum,
        [locked](const URL& url, bool intermediates, const AttributesBox& attributes) {
            // The attributes are read from their own box before the manager's lock is taken; a
            // null box means no attributes.
            const std::optional<FileAttributes> requested = attributes ? attributes->uncheckedValue() : std::nullopt;
            locked([&](FileManager& manager) { manager.createDirectory(url, intermediates, requested); });
        },
        [locked](const URL& url) { return locked([&](FileManager& manager) { return manager.isDirectory(url); }); },
        [locked](const URL& source, const URL& destination) {
            locked([&](FileManager& manager) { manager.moveItem(source, destination); });
        },
        [locked](const URL& url) { locked([&](FileManager& manager) { manager.removeItem(url); }); },
        [locked](const URL& archive, const URL& destination) {
            locked([&](FileManager& manager) { manager.unzipItem(archive, destination); });
        },
        [locked](SearchPathDirectory directory, SearchPathDomainMask domain, const std::optional<URL>& appropriateFor,
                 bool create) {
            return locked([&](FileManager& manager) { return manager.url(directory, domain, appropriateFor, create); });
        },
        [locked](SearchPathDirectory directory, SearchPathDomainMask domains) {
            return locked([&](FileManager& manager) { return manager.urls(directory, domains); });
        });
}

// Preview and test both take the live value the dependency library yields for this type.
FileManager::Dependency FileManager::Dependency::previewValue() { return deps::liveValue<Dependency>(); }

FileManager::Dependency FileManager::Dependency::testValue() { return deps::liveValue<Dependency>(); }

}  // namespace vx
