/*
 * Implements the file manager by forwarding each call to the files layer. URLs go in through
 * files::pathOfFileURL, and come back out of URL::fileURLWithPath with the directory flag set for
 * folders. Only createFile and contents turn a std::filesystem::filesystem_error into a result
 * (false or none); the other methods let the files layer's exceptions reach the caller. The class
 * holds no state of its own, so its calls need no particular order.
 */
#include "Util/Extensions/FileManager.hpp"

#include <cerrno>

#include "files/Directories.hpp"
#include "files/FileSystem.hpp"
#include "files/Unzip.hpp"

namespace vx {

namespace {

// No attributes give no permissions, so the files layer uses its own; with attributes, whatever
// permissionsFromAttributes finds in them is passed on.
std::optional<mode_t> requestedPermissions(const std::optional<FileAttributes>& attributes) {
    return attributes ? files::permissionsFromAttributes(*attributes) : std::nullopt;
}

// Only a leading dot hides a name: ".cache" is hidden, "a.txt" is not, and an empty name never is.
bool isHiddenName(const std::string& name) { return !name.empty() && name.front() == '.'; }

}  // namespace

// The static is built on the first call, once even with concurrent callers, and every later call
// returns that same instance.
std::shared_ptr<FileManager> FileManager::defaultManager() {
    static const std::shared_ptr<FileManager> manager = std::make_shared<FileManager>();
    return manager;
}

URL FileManager::temporaryDirectory() const {
    return URL::fileURLWithPath(files::temporaryDirectory().string(), true);
}

// Gives one directory URL per path, in the order the files layer lists them; no match gives an
// empty vector.
std::vector<URL> FileManager::urls(SearchPathDirectory directory, SearchPathDomainMask domainMask) const {
    std::vector<URL> urls;
    for (const auto& path : files::standardDirectories(directory, domainMask)) {
        urls.push_back(URL::fileURLWithPath(path.string(), true));
    }
    return urls;
}

FileAttributes FileManager::attributesOfItem(const std::string& path) const { return files::attributesOfItem(path); }

bool FileManager::fileExists(const std::string& path) const { return files::fileExists(path); }

bool FileManager::fileExists(const std::string& path, bool* isDirectory) const {
    return files::fileExists(path, isDirectory);
}

void FileManager::removeItem(const URL& url) { files::removeItem(files::pathOfFileURL(url)); }

// Absent contents write an empty file. Only filesystem errors become false; any other exception
// still propagates.
bool FileManager::createFile(const std::string& path, const std::optional<Data>& contents,
                             const std::optional<FileAttributes>& attributes) {
    try {
        files::createFile(path, contents.value_or(Data{}), requestedPermissions(attributes));
        return true;
    } catch (const std::filesystem::filesystem_error&) {
        return false;
    }
}

// The appropriateFor URL is not used; create is passed to the files layer unchanged.
URL FileManager::url(SearchPathDirectory directory, SearchPathDomainMask domain, const std::optional<URL>&,
                     bool create) {
    return URL::fileURLWithPath(files::standardDirectory(directory, domain, create).string(), true);
}

void FileManager::createDirectory(const URL& url, bool withIntermediateDirectories,
                                  const std::optional<FileAttributes>& attributes) {
    std::optional<mode_t> permissions = requestedPermissions(attributes);
    files::createDirectory(files::pathOfFileURL(url), withIntermediateDirectories, permissions);
}

void FileManager::createDirectory(const std::string& path, bool withIntermediateDirectories,
                                  const std::optional<FileAttributes>& attributes) {
    std::optional<mode_t> permissions = requestedPermissions(attributes);
    files::createDirectory(path, withIntermediateDirectories, permissions);
}

// A read failure reported as a filesystem_error gives none; other exceptions still propagate.
std::optional<Data> FileManager::contents(const std::string& path) const {
    try {
        return files::readFile(path);
    } catch (const std::filesystem::filesystem_error&) {
        return std::nullopt;
    }
}

// Only the returned value is dropped; an exception from files::moveItem still reaches the caller.
void FileManager::moveItem(const URL& source, const URL& destination) {
    // Leftovers of a source that changed while it was moved do not undo the move: it happened.
    static_cast<void>(files::moveItem(files::pathOfFileURL(source), files::pathOfFileURL(destination)));
}

// The requested property keys are not used. Entries come in the files layer's order, and with
// skipsHiddenFiles dot-names are left out.
std::vector<URL> FileManager::contentsOfDirectory(const URL& url, const std::optional<std::vector<URLResourceKey>>&,
                                                  DirectoryEnumerationOptions options) const {
    files::Path folder = files::pathOfFileURL(url);
    bool skipHidden = contains(options, DirectoryEnumerationOptions::skipsHiddenFiles);
    std::vector<URL> urls;
    for (const std::string& name : files::directoryEntries(folder)) {
        if (skipHidden && isHiddenName(name)) {
            continue;
        }
        URL item = URL::fileURLWithPath(folder.string(), true).appendingPathComponent(name, false);
        URLResourceValues values = files::resourceValues(item, {URLResourceKey::isDirectoryKey});
        // A folder entry is rebuilt as a directory URL by appending an empty component with the
        // directory flag, so it differs from a file entry's URL. An entry whose directory flag
        // cannot be read is treated as a file.
        urls.push_back(values.isDirectory.value_or(false) ? item.appendingPathComponent("", true) : item);
    }
    return urls;
}

// Gives bare names with hidden ones included; nothing is filtered here.
std::vector<std::string> FileManager::contentsOfDirectory(const std::string& path) const {
    return files::directoryEntries(path);
}

// The relationship is computed even when the out-pointer is null, which then just discards it.
void FileManager::getRelationship(URLRelationship* relationship, const URL& directory, const URL& item) const {
    URLRelationship found = files::relationship(files::pathOfFileURL(directory), files::pathOfFileURL(item));
    if (relationship != nullptr) {
        *relationship = found;
    }
}

// The reading options are not used.
Data FileManager::data(const URL& url, DataReadingOptions) const { return files::readFile(files::pathOfFileURL(url)); }

void FileManager::save(const Data& data, const URL& url, DataWritingOptions options) {
    files::writeFile(files::pathOfFileURL(url), data, options);
}

bool FileManager::isWritableFile(const std::string& path) const { return files::isWritable(path); }

bool FileManager::isDeletableFile(const std::string& path) const { return files::isDeletable(path); }

void FileManager::unzipItem(const URL& archive, const URL& destination) {
    files::unzip(files::pathOfFileURL(archive), files::pathOfFileURL(destination));
}

}  // namespace vx
