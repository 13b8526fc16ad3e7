/*
 * Supplies the error's case accessors and the interface's default methods. The defaults call back
 * through the virtual fileExists, urls and createDirectory, so a substitute manager's overrides
 * decide what they see and do. isDirectory alone asks the files layer directly.
 */
#include "Util/Extensions/FileManagerProtocol.hpp"

#include "Util/Extensions/FileManager.hpp"
#include "bundle/Bundle.hpp"
#include "files/FileSystem.hpp"

namespace vx {

std::optional<URLResourceKey> FileManagerError::key() const {
    if (const URLResourceKey* key = std::get_if<URLResourceKey>(&case_)) {
        return *key;
    }
    return std::nullopt;
}

// Returns fixed texts naming the case, so what() never allocates.
const char* FileManagerError::what() const noexcept {
    return isMissingKey() ? "FileManagerError.missingKey" : "FileManagerError.cantGetTemporaryDirectory";
}

// An unreadable directory flag throws missingKey rather than returning false.
bool FileManagerProtocol::isDirectory(const URL& url) const {
    URLResourceValues values = files::resourceValues(url, {URLResourceKey::isDirectoryKey});
    if (!values.isDirectory) {
        throw FileManagerError::missingKey(URLResourceKey::isDirectoryKey);
    }
    return *values.isDirectory;
}

void FileManagerProtocol::excludeFromBackup(const URL& url) {
    if (!fileExists(url.path())) {
        return;
    }
    files::setExcludedFromBackup(files::pathOfFileURL(url));
}

URL FileManagerProtocol::applicationCachesDirectory() { return applicationCachesDirectory(Bundle::main()); }

// The identifier is checked before the caches are asked for, and only the first caches URL is
// used.
URL FileManagerProtocol::applicationCachesDirectory(const Bundle& bundle) {
    std::optional<std::string> identifier = bundle.bundleIdentifier();
    // An identifier that is not one plain name would make the folder the shared
    // caches folder itself, or one outside it.
    if (!identifier || !files::isPlainName(*identifier)) {
        throw FileManagerError::cantGetTemporaryDirectory();
    }
    std::vector<URL> caches = urls(SearchPathDirectory::cachesDirectory, SearchPathDomainMask::userDomainMask);
    if (caches.empty()) {
        throw FileManagerError::cantGetTemporaryDirectory();
    }
    URL folder = caches.front().appendingPathComponent(*identifier);
    bool isDirectory = false;
    // Any item there counts, file or folder; isDirectory is filled in but not checked.
    if (fileExists(folder.path(), &isDirectory)) {
        return folder;
    }
    createDirectory(folder, true, std::nullopt);
    return folder;
}

}  // namespace vx
