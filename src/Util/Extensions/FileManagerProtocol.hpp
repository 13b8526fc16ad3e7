#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "data/Data.hpp"
#include "files/FileTypes.hpp"
#include "url/URL.hpp"

namespace vx {

class Bundle;

// The errors the file-manager interface throws itself; the system's own
// failures pass as they are (std::filesystem::filesystem_error).
class FileManagerError : public std::exception {
public:
    static FileManagerError missingKey(URLResourceKey key) { return FileManagerError(key); }
    static FileManagerError cantGetTemporaryDirectory() { return FileManagerError(std::monostate{}); }

    bool isMissingKey() const { return std::holds_alternative<URLResourceKey>(case_); }
    bool isCantGetTemporaryDirectory() const { return std::holds_alternative<std::monostate>(case_); }
    // The key whose value was absent, for missingKey.
    std::optional<URLResourceKey> key() const;

    const char* what() const noexcept override;

private:
    explicit FileManagerError(std::variant<std::monostate, URLResourceKey> c) : case_(c) {}
    std::variant<std::monostate, URLResourceKey> case_;
};

// The file-system operations the libraries use, behind one interface, so that
// code can be handed the system's file manager or a substitute. Requirements
// that throw pass the system's error on unchanged.
class FileManagerProtocol {
public:
    virtual ~FileManagerProtocol() = default;

    virtual URL temporaryDirectory() const = 0;
    virtual std::vector<URL> urls(SearchPathDirectory directory, SearchPathDomainMask domainMask) const = 0;
    virtual bool fileExists(const std::string& path) const = 0;
    virtual bool fileExists(const std::string& path, bool* isDirectory) const = 0;
    virtual void removeItem(const URL& url) = 0;
    virtual bool createFile(const std::string& path, const std::optional<Data>& contents,
                            const std::optional<FileAttributes>& attributes) = 0;
    virtual URL url(SearchPathDirectory directory, SearchPathDomainMask domain, const std::optional<URL>& appropriateFor,
                    bool create) = 0;
    virtual void createDirectory(const URL& url, bool withIntermediateDirectories,
                                 const std::optional<FileAttributes>& attributes) = 0;
    virtual void createDirectory(const std::string& path, bool withIntermediateDirectories,
                                 const std::optional<FileAttributes>& attributes) = 0;
    // None when the file cannot be read.
    virtual std::optional<Data> contents(const std::string& path) const = 0;
    virtual void moveItem(const URL& source, const URL& destination) = 0;
    virtual std::vector<URL> contentsOfDirectory(const URL& url,
                                                 const std::optional<std::vector<URLResourceKey>>& includingPropertiesForKeys,
                                                 DirectoryEnumerationOptions options) const = 0;
    virtual std::vector<std::string> contentsOfDirectory(const std::string& path) const = 0;
    virtual void getRelationship(URLRelationship* relationship, const URL& directory, const URL& item) const = 0;
    virtual Data data(const URL& url, DataReadingOptions options) const = 0;
    virtual void save(const Data& data, const URL& url, DataWritingOptions options) = 0;
    // Default: the URL's own is-directory resource value, read without
    // following a last link; the file manager is not consulted.
    virtual bool isDirectory(const URL& url) const;
    virtual bool isWritableFile(const std::string& path) const = 0;
    virtual bool isDeletableFile(const std::string& path) const = 0;
    // Default: nothing to do when nothing is at the URL's path (asked through
    // fileExists); otherwise the item is marked excluded from backups.
    virtual void excludeFromBackup(const URL& url);
    virtual void unzipItem(const URL& archive, const URL& destination) = 0;

    // The main bundle's own folder under the user's caches, made when nothing
    // is there yet (an existing file there is returned as it is). Throws
    // FileManagerError::cantGetTemporaryDirectory() without a bundle
    // identifier or a caches folder.
    URL applicationCachesDirectory();
    // The same for a given bundle in place of the main one.
    URL applicationCachesDirectory(const Bundle& bundle);
};

// A type that hands out the file manager to use.
class HasFileManager {
public:
    virtual ~HasFileManager() = default;
    virtual std::shared_ptr<FileManagerProtocol> fileManager() const = 0;
};

}  // namespace vx
