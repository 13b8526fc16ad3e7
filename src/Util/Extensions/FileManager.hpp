#pragma once

#include "Util/Extensions/FileManagerProtocol.hpp"

namespace vx {

// The system's file manager: Linux file operations behind the interface.
class FileManager : public FileManagerProtocol {
public:
    // The injectable file-system client (VXDependencies/Dep+FileManager.hpp).
    struct Dependency;

    static std::shared_ptr<FileManager> defaultManager();

    // The item's own attributes (a link's, not its target's); keys and value
    // types are those of FileAttributeKeys. Throws a system error naming the path.
    FileAttributes attributesOfItem(const std::string& path) const;

    URL temporaryDirectory() const override;
    std::vector<URL> urls(SearchPathDirectory directory, SearchPathDomainMask domainMask) const override;
    bool fileExists(const std::string& path) const override;
    bool fileExists(const std::string& path, bool* isDirectory) const override;
    void removeItem(const URL& url) override;
    bool createFile(const std::string& path, const std::optional<Data>& contents,
                    const std::optional<FileAttributes>& attributes) override;
    URL url(SearchPathDirectory directory, SearchPathDomainMask domain, const std::optional<URL>& appropriateFor,
            bool create) override;
    void createDirectory(const URL& url, bool withIntermediateDirectories,
                         const std::optional<FileAttributes>& attributes) override;
    void createDirectory(const std::string& path, bool withIntermediateDirectories,
                         const std::optional<FileAttributes>& attributes) override;
    // None too for a file larger than files::defaultReadLimit (256 MiB), whatever size it claims.
    std::optional<Data> contents(const std::string& path) const override;
    void moveItem(const URL& source, const URL& destination) override;
    std::vector<URL> contentsOfDirectory(const URL& url,
                                         const std::optional<std::vector<URLResourceKey>>& includingPropertiesForKeys,
                                         DirectoryEnumerationOptions options) const override;
    std::vector<std::string> contentsOfDirectory(const std::string& path) const override;
    void getRelationship(URLRelationship* relationship, const URL& directory, const URL& item) const override;
    Data data(const URL& url, DataReadingOptions options) const override;
    void save(const Data& data, const URL& url, DataWritingOptions options) override;
    bool isWritableFile(const std::string& path) const override;
    bool isDeletableFile(const std::string& path) const override;
    // files::unzip with its default limit of 1 GiB unpacked.
    void unzipItem(const URL& archive, const URL& destination) override;
};

}  // namespace vx
