#include "files/Unzip.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <deque>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

#include "files/FileSystem.hpp"

namespace vx::files {

namespace {

using Path = std::filesystem::path;

// Entry names become UTF-8 through the reader's character-set conversion,
// which follows the calling thread's locale: this thread reads as C.UTF-8
// while unpacking, whatever the process locale is.
class Utf8ThreadLocale {
public:
    Utf8ThreadLocale() : locale_(::newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(nullptr))) {
        if (locale_ != static_cast<locale_t>(nullptr)) {
            previous_ = ::uselocale(locale_);
        }
    }
    ~Utf8ThreadLocale() {
        if (locale_ != static_cast<locale_t>(nullptr)) {
            ::uselocale(previous_);
            ::freelocale(locale_);
        }
    }
    Utf8ThreadLocale(const Utf8ThreadLocale&) = delete;
    Utf8ThreadLocale& operator=(const Utf8ThreadLocale&) = delete;

private:
    locale_t locale_;
    locale_t previous_ = LC_GLOBAL_LOCALE;
};

struct ReaderDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriterDeleter {
    void operator()(archive* a) const { archive_write_free(a); }
};

[[noreturn]] void fail(const Path& archivePath, const std::string& what) {
    throw ArchiveError("unzip " + archivePath.string() + ": " + what);
}

[[noreturn]] void failWith(archive* a, const Path& archivePath) {
    const char* message = archive_error_string(a);
    fail(archivePath, message != nullptr ? message : "unknown archive error");
}

// A relative name that stays inside: no leading "/", no "..".
bool isContainedName(const Path& name) {
    if (name.empty() || name.is_absolute()) {
        return false;
    }
    for (const Path& part : name) {
        if (part == "..") {
            return false;
        }
    }
    return true;
}

// Whether the link at `link` (relative to `root`) leads to a place inside
// `root` when followed through what is on disk now: links already there,
// those of this archive included, are followed in turn. A name that is not
// there yet counts as a folder, which only errs on the side of refusing.
bool linkStaysInside(const Path& root, const Path& link) {
    std::error_code error;
    std::vector<std::string> at;
    for (const Path& part : link.parent_path()) {
        if (!part.empty() && part != ".") {
            at.push_back(part.string());
        }
    }
    std::deque<std::string> rest{link.filename().string()};
    int hops = 0;
    while (!rest.empty()) {
        std::string part = std::move(rest.front());
        rest.pop_front();
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == "..") {
            if (at.empty()) {
                return false;
            }
            at.pop_back();
            continue;
        }
        at.push_back(std::move(part));
        Path here = root;
        for (const std::string& name : at) {
            here /= name;
        }
        struct stat info {};
        if (::lstat(here.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            continue;
        }
        // As the kernel does, a chain of more than 40 links leads nowhere.
        const std::string target = std::filesystem::read_symlink(here, error).string();
        if (error || target.empty() || target.front() == '/' || ++hops > 40) {
            return false;
        }
        at.pop_back();
        std::deque<std::string> parts;
        for (std::size_t begin = 0; begin <= target.size();) {
            std::size_t end = std::min(target.find('/', begin), target.size());
            parts.push_back(target.substr(begin, end - begin));
            begin = end + 1;
        }
        rest.insert(rest.begin(), parts.begin(), parts.end());
    }
    return true;
}

// What may be unpacked: files, folders and links. A FIFO or a device would
// make a later read of its path hang or reach hardware.
bool isPlainKind(archive_entry* entry) {
    const auto type = archive_entry_filetype(entry);
    return type == AE_IFREG || type == AE_IFDIR || type == AE_IFLNK;
}

// Everything this unpacking made, so a failure can take it back.
class Undo {
public:
    // Records the first missing folder on the way to `target` (or the target).
    void willCreate(const Path& root, const Path& relative) {
        Path current = root;
        for (const Path& part : relative) {
            current /= part;
            if (!itemExists(current)) {
                created_.push_back(current);
                return;
            }
        }
    }
    void commit() { created_.clear(); }
    ~Undo() {
        for (auto it = created_.rbegin(); it != created_.rend(); ++it) {
            try {
                if (itemExists(*it)) {
                    removeItem(*it);
                }
            } catch (const std::exception&) {
                // Best effort: the unpacking's own failure is what is reported.
            }
        }
    }

private:
    std::vector<Path> created_;
};

// A ZIP archive of no entries is its end record alone (and a comment), which
// the reader does not recognise as an archive.
bool isEmptyZip(const Path& archivePath) {
    std::error_code error;
    const auto size = std::filesystem::file_size(archivePath, error);
    constexpr std::uintmax_t endRecordSize = 22;
    if (error || size < endRecordSize || size > endRecordSize + 0xffff) {
        return false;
    }
    std::ifstream file(archivePath, std::ios::binary);
    std::array<unsigned char, endRecordSize> record{};
    if (!file.read(reinterpret_cast<char*>(record.data()), record.size())) {
        return false;
    }
    constexpr std::array<unsigned char, 20> emptyRecord{'P', 'K', 5, 6};
    const auto commentLength = static_cast<std::uintmax_t>(record[20] | (record[21] << 8));
    return std::equal(emptyRecord.begin(), emptyRecord.end(), record.begin()) &&
           commentLength == size - endRecordSize;
}

}  // namespace

void unzip(const Path& archivePath, const Path& destination) {
    Utf8ThreadLocale utf8;
    std::unique_ptr<archive, ReaderDeleter> reader(archive_read_new());
    if (!reader) {
        throw std::bad_alloc();
    }
    archive_read_support_format_zip_seekable(reader.get());
    if (archive_read_set_format_option(reader.get(), "zip", "hdrcharset", "CP437") != ARCHIVE_OK) {
        failWith(reader.get(), archivePath);
    }
    const bool opened = archive_read_open_filename(reader.get(), archivePath.c_str(), 65536) == ARCHIVE_OK;
    if (!opened && !isEmptyZip(archivePath)) {
        failWith(reader.get(), archivePath);
    }

    Undo undo;
    if (!itemExists(destination)) {
        undo.willCreate(destination.root_path(), destination.relative_path());
    }
    createDirectory(destination, true, std::nullopt);
    // The writer checks every component of the paths it writes for links, the
    // destination's own included: resolve those first.
    std::error_code error;
    Path root = std::filesystem::canonical(destination, error);
    if (error) {
        throwSystemError(error.value(), "realpath", destination);
    }

    std::unique_ptr<archive, WriterDeleter> writer(archive_write_disk_new());
    if (!writer) {
        throw std::bad_alloc();
    }
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                     ARCHIVE_EXTRACT_NO_OVERWRITE | ARCHIVE_EXTRACT_TIME);

    std::vector<Path> links;
    while (opened) {
        archive_entry* entry = nullptr;
        int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) {
            break;
        }
        if (status != ARCHIVE_OK) {
            failWith(reader.get(), archivePath);
        }
        const char* rawName = archive_entry_pathname(entry);
        Path name = rawName != nullptr ? Path(rawName) : Path();
        if (!isContainedName(name)) {
            fail(archivePath, "entry name leaves the destination: " + name.string());
        }
        Path target = root / name;
        const bool isDirectoryEntry = archive_entry_filetype(entry) == AE_IFDIR;
        struct stat existing {};
        if (::lstat(target.c_str(), &existing) == 0 && !(isDirectoryEntry && S_ISDIR(existing.st_mode))) {
            fail(archivePath, "entry exists already: " + name.string());
        }
        if (!isPlainKind(entry)) {
            fail(archivePath, "entry is neither a file, a folder nor a link: " + name.string());
        }
        const bool isLink = archive_entry_filetype(entry) == AE_IFLNK;
        if (isLink) {
            const char* linkTarget = archive_entry_symlink(entry);
            if (linkTarget == nullptr || *linkTarget == '\0' || *linkTarget == '/') {
                fail(archivePath, "link leads out of the destination: " + name.string());
            }
        }
        if (const char* hardlink = archive_entry_hardlink(entry)) {
            if (!isContainedName(hardlink)) {
                fail(archivePath, "link leads out of the destination: " + name.string());
            }
            archive_entry_set_hardlink(entry, (root / hardlink).c_str());
        }
        archive_entry_set_pathname(entry, target.c_str());
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
        undo.willCreate(root, name);

        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) {
            failWith(writer.get(), archivePath);
        }
        while (true) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            status = archive_read_data_block(reader.get(), &block, &size, &offset);
            if (status == ARCHIVE_EOF) {
                break;
            }
            // A checksum mismatch arrives as a mere warning: every warning fails.
            if (status != ARCHIVE_OK) {
                failWith(reader.get(), archivePath);
            }
            if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK) {
                failWith(writer.get(), archivePath);
            }
        }
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) {
            failWith(writer.get(), archivePath);
        }
        if (isLink) {
            if (!linkStaysInside(root, name)) {
                fail(archivePath, "link leads out of the destination: " + name.string());
            }
            links.push_back(name);
        }
    }
    // A later link can change where an earlier one leads: each is followed again through the whole tree.
    for (const Path& link : links) {
        if (!linkStaysInside(root, link)) {
            fail(archivePath, "link leads out of the destination: " + link.string());
        }
    }
    if (archive_write_close(writer.get()) != ARCHIVE_OK) {
        failWith(writer.get(), archivePath);
    }
    undo.commit();
}

}  // namespace vx::files
