#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Util/Extensions/FileManager.hpp"
#include "combine/LockProtected.hpp"
#include "dependencies/DependencyProperty.hpp"
#include "dependencies/Unimplemented.hpp"

namespace vx {

class Bundle;

// The desktop application's file-system client: one closure per operation, each callable from
// any thread, read, replaced and called through its field. Its own dependency key.
struct FileManager::Dependency {
    // The attributes of `createDirectory` travel in a box, as their values may be of any type
    // and the closure may run on another thread.
    using AttributesBox = std::shared_ptr<combine::LockProtected<std::optional<FileAttributes>>>;

    using AttributesOfItem = std::function<FileAttributes(const std::string& path)>;
    using ContentsOfDirectory = std::function<std::vector<URL>(
        const URL& url, const std::optional<std::vector<URLResourceKey>>& includingPropertiesForKeys,
        const std::optional<DirectoryEnumerationOptions>& options)>;
    using CreateChecksum = std::function<std::string(const URL& url)>;
    using CreateDirectory =
        std::function<void(const URL& url, bool withIntermediateDirectories, const AttributesBox& attributes)>;
    using IsDirectory = std::function<bool(const URL& url)>;
    using MoveItem = std::function<void(const URL& source, const URL& destination)>;
    using RemoveItem = std::function<void(const URL& url)>;
    using UnzipItem = std::function<void(const URL& archive, const URL& destination)>;
    using Url = std::function<URL(SearchPathDirectory directory, SearchPathDomainMask domain,
                                  const std::optional<URL>& appropriateFor, bool create)>;
    using Urls = std::function<std::vector<URL>(SearchPathDirectory directory, SearchPathDomainMask domainMask)>;

    // Every closure left out is unimplemented: called, it reports "Unimplemented: '<field>'" and
    // throws deps::UnimplementedError naming the field; `urls` gives the empty list silently.
    explicit Dependency(AttributesOfItem attributesOfItem = deps::unimplemented<FileAttributes(const std::string&)>(
                            "attributesOfItem"),
                        ContentsOfDirectory contentsOfDirectory =
                            deps::unimplemented<std::vector<URL>(const URL&,
                                                                 const std::optional<std::vector<URLResourceKey>>&,
                                                                 const std::optional<DirectoryEnumerationOptions>&)>(
                                "contentsOfDirectory"),
                        CreateChecksum createChecksum = deps::unimplemented<std::string(const URL&)>("createChecksum"),
                        CreateDirectory createDirectory =
                            deps::unimplemented<void(const URL&, bool, const AttributesBox&)>("createDirectory"),
                        IsDirectory isDirectory = deps::unimplemented<bool(const URL&)>("isDirectory"),
                        MoveItem moveItem = deps::unimplemented<void(const URL&, const URL&)>("moveItem"),
                        RemoveItem removeItem = deps::unimplemented<void(const URL&)>("removeItem"),
                        UnzipItem unzipItem = deps::unimplemented<void(const URL&, const URL&)>("unzipItem"),
                        Url url = deps::unimplemented<URL(SearchPathDirectory, SearchPathDomainMask,
                                                          const std::optional<URL>&, bool)>("url"),
                        Urls urls = [](SearchPathDirectory, SearchPathDomainMask) { return std::vector<URL>(); })
        : attributesOfItem(std::move(attributesOfItem)),
          contentsOfDirectory(std::move(contentsOfDirectory)),
          createChecksum(std::move(createChecksum)),
          createDirectory(std::move(createDirectory)),
          isDirectory(std::move(isDirectory)),
          moveItem(std::move(moveItem)),
          removeItem(std::move(removeItem)),
          unzipItem(std::move(unzipItem)),
          url(std::move(url)),
          urls(std::move(urls)) {}

    AttributesOfItem attributesOfItem;
    ContentsOfDirectory contentsOfDirectory;
    // The lower-case hexadecimal MD5 digest of a regular file's bytes.
    CreateChecksum createChecksum;
    CreateDirectory createDirectory;
    IsDirectory isDirectory;
    // Never replaces an existing destination.
    MoveItem moveItem;
    RemoveItem removeItem;
    UnzipItem unzipItem;
    Url url;
    Urls urls;

    // The application's own folder in the user's application support folder: the main
    // bundle's name appended to it. Absent when `url` fails or the name is not one plain
    // path component (empty, ".", "..", or holding "/" or NUL), which would name the folder
    // every application shares, or one outside it.
    std::optional<URL> applicationSupportDirectory() const;
    // The same for `bundle` in place of the main bundle.
    std::optional<URL> applicationSupportDirectory(const Bundle& bundle) const;

    // The system file manager behind one recursive lock; only createChecksum runs beside it.
    // Built once per process.
    static Dependency liveValue();
    // The live value.
    static Dependency previewValue();
    // A copy of the live value.
    static Dependency testValue();
};

inline constexpr deps::DependencyProperty<FileManager::Dependency> fileManager{};

}  // namespace vx
