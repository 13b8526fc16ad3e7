#include "files/Unzip.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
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

// The parts of a path or link text between its slashes, empty ones and "." dropped.
std::vector<std::string> partsOf(const std::string& text) {
    std::vector<std::string> parts;
    for (std::size_t begin = 0; begin <= text.size();) {
        const std::size_t end = std::min(text.find('/', begin), text.size());
        if (end > begin && text.compare(begin, end - begin, ".") != 0) {
            parts.push_back(text.substr(begin, end - begin));
        }
        begin = end + 1;
    }
    return parts;
}

// Follows links below `root` as the kernel would, through what is on disk (links of the
// destination itself included), to tell whether each leads to a place inside. Every path looked
// at becomes one node of a tree, looked up on disk at most once, and every link is resolved once,
// so checking all the links of an archive takes time and memory linear in it, however its links
// chain. As the kernel does, a lookup that follows more than 40 links in all leads nowhere, and
// so does a loop. A name that is not there counts as a folder, which only errs on the side of
// refusing.
class LinkResolver {
public:
    explicit LinkResolver(Path root) : root_(std::move(root)) { nodes_.push_back({}); }

    // Whether the link at `link` (relative to the root, through no link) leads inside.
    bool staysInside(const Path& link) {
        std::size_t node = 0;
        for (const std::string& part : partsOf(link.string())) {
            node = child(node, part);
        }
        return kind(node) == Kind::link && resolve(node, 0);
    }

private:
    static constexpr int maximumHops = 40;
    enum class Kind { unknown, absent, folder, link, other, unreadable };
    enum class State { unresolved, resolving, inside, outside };
    struct Node {
        std::size_t parent = 0;
        std::string name;
        Kind kind = Kind::folder;  // the root's
        std::unordered_map<std::string, std::size_t> children;
        State state = State::unresolved;
        std::size_t end = 0;  // where a link leads
        int hops = 0;         // and how many links it took
    };

    std::size_t child(std::size_t node, const std::string& name) {
        if (const auto found = nodes_[node].children.find(name); found != nodes_[node].children.end()) {
            return found->second;
        }
        const std::size_t made = nodes_.size();
        // Nothing on disk below what is not a folder.
        const Kind unknown = kind(node) == Kind::folder ? Kind::unknown : Kind::absent;
        nodes_.push_back({node, name, unknown, {}, State::unresolved, 0, 0});
        nodes_[node].children.emplace(name, made);
        return made;
    }

    Path pathOf(std::size_t node) const {
        std::vector<const std::string*> names;
        for (; node != 0; node = nodes_[node].parent) {
            names.push_back(&nodes_[node].name);
        }
        Path path = root_;
        for (auto it = names.rbegin(); it != names.rend(); ++it) {
            path /= **it;
        }
        return path;
    }

    Kind kind(std::size_t node) {
        Node& n = nodes_[node];
        if (n.kind == Kind::unknown) {
            struct stat info {};
            if (::lstat(pathOf(node).c_str(), &info) == 0) {
                n.kind = S_ISDIR(info.st_mode) ? Kind::folder : S_ISLNK(info.st_mode) ? Kind::link : Kind::other;
            } else {
                n.kind = errno == ENOENT || errno == ENOTDIR ? Kind::absent : Kind::unreadable;
            }
        }
        return n.kind;
    }

    // Resolves the link at `node`; false when it leads out, loops or takes too many links.
    bool resolve(std::size_t node, int depth) {
        if (nodes_[node].state != State::unresolved) {
            return nodes_[node].state == State::inside;  // resolving: a loop
        }
        nodes_[node].state = State::resolving;
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(pathOf(node), error).string();
        std::size_t at = nodes_[node].parent;
        int hops = 1;
        const bool inside = !error && !target.empty() && target.front() != '/' && depth < maximumHops &&
                            follow(at, partsOf(target), hops, depth + 1);
        nodes_[node].state = inside ? State::inside : State::outside;
        nodes_[node].end = at;
        nodes_[node].hops = hops;
        return inside;
    }

    // Walks `parts` on from `at`, counting the links followed into `hops`.
    bool follow(std::size_t& at, const std::vector<std::string>& parts, int& hops, int depth) {
        for (const std::string& part : parts) {
            if (part == "..") {
                if (at == 0) {
                    return false;
                }
                at = nodes_[at].parent;
                continue;
            }
            at = child(at, part);
            const Kind found = kind(at);
            if (found == Kind::unreadable) {
                return false;
            }
            if (found != Kind::link) {
                continue;
            }
            if (!resolve(at, depth)) {
                return false;
            }
            hops += nodes_[at].hops;
            if (hops > maximumHops) {
                return false;
            }
            at = nodes_[at].end;
        }
        return true;
    }

    Path root_;
    std::vector<Node> nodes_;
};

// What may be unpacked: files, folders and links. A FIFO or a device would
// make a later read of its path hang or reach hardware.
bool isPlainKind(archive_entry* entry) {
    const auto type = archive_entry_filetype(entry);
    return type == AE_IFREG || type == AE_IFDIR || type == AE_IFLNK;
}

// Everything this unpacking made, so a failure can take it back, and which folders are its own.
// The names seen form a tree: noting an entry costs the length of its name, and the disk is asked
// only about names not seen before below a folder that was already there, however deep they lie.
class Made {
public:
    // Notes what writing `relative` below the folder `root` makes: the missing folders on the way
    // and the item. Looks at the parent first, which is there for all but an entry's first in a folder.
    void willCreate(const Path& root, const Path& relative) {
        std::size_t node = 0;
        std::string path;
        for (const Path& part : root) {
            node = child(node, part.native(), path);
            if (nodes_[node].state == State::unknown) {
                nodes_[node].state = State::existed;
            }
        }
        for (const Path& part : relative) {
            const State parentState = nodes_[node].state;
            node = child(node, part.native(), path);
            State& state = nodes_[node].state;
            if (state != State::unknown) {
                continue;
            }
            if (parentState == State::made || !itemExists(path)) {
                state = State::made;
                if (parentState != State::made) {
                    items_.push_back(path);
                }
            } else {
                state = State::existed;
            }
        }
    }
    // Whether this unpacking made the item at `path`.
    bool made(const Path& path) const {
        std::size_t node = 0;
        for (const Path& part : path) {
            if (part.empty() || part == ".") {
                continue;
            }
            const auto found = nodes_[node].children.find(part.native());
            if (found == nodes_[node].children.end()) {
                return false;
            }
            node = found->second;
        }
        return nodes_[node].state == State::made;
    }
    // The top-most items made, in the order they were made.
    const std::vector<Path>& items() const { return items_; }

private:
    enum class State { unknown, existed, made };
    struct Node {
        std::unordered_map<std::string, std::size_t> children;
        State state = State::unknown;
    };

    // The node of `name` below `node`, made when new; `path` is extended to name it.
    std::size_t child(std::size_t node, const std::string& name, std::string& path) {
        if (name.empty() || name == ".") {
            return node;
        }
        if (!path.empty() && path.back() != '/') {
            path += '/';
        }
        path += name;
        if (const auto found = nodes_[node].children.find(name); found != nodes_[node].children.end()) {
            return found->second;
        }
        const std::size_t made = nodes_.size();
        nodes_.emplace_back();
        nodes_[node].children.emplace(name, made);
        return made;
    }

    std::vector<Node> nodes_ = std::vector<Node>(1);
    std::vector<Path> items_;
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

namespace {

// A folder's own mode, applied once all is unpacked.
struct FolderMode {
    Path path;
    mode_t mode;
};

// The process's umask, read without changing it (umask() sets it, for every thread at once).
mode_t currentUmask() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Umask:", 0) == 0) {
            return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8)) & 0777;
        }
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

void unpack(archive* reader, bool opened, const Path& archivePath, const Path& destination,
            std::uint64_t sizeLimit, Made& made) {
    if (!itemExists(destination)) {
        made.willCreate(destination.root_path(), destination.relative_path());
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
    std::vector<FolderMode> folderModes;
    // Folders get their modes late and by hand, so the umask the writer applies to the rest is applied here.
    const mode_t umaskBits = currentUmask();
    std::uint64_t unpacked = 0;
    while (opened) {
        archive_entry* entry = nullptr;
        int status = archive_read_next_header(reader, &entry);
        if (status == ARCHIVE_EOF) {
            break;
        }
        if (status != ARCHIVE_OK) {
            failWith(reader, archivePath);
        }
        const char* rawName = archive_entry_pathname(entry);
        Path name = rawName != nullptr ? Path(rawName) : Path();
        if (!isContainedName(name)) {
            fail(archivePath, "entry name leaves the destination: " + name.string());
        }
        // One spelling per item ("./d/" is "d"), so that what was made is known again.
        name = name.lexically_normal();
        if (!name.has_filename()) {
            name = name.parent_path();
        }
        if (name.empty() || name == ".") {
            fail(archivePath, "entry names the destination itself: " + std::string(rawName));
        }
        Path target = root / name;
        // Nothing done by path (the checks, the modes, a clean-up) could reach it.
        if (target.native().size() >= PATH_MAX) {
            fail(archivePath, "entry name too long for a path: " + name.native().substr(0, 64) + "…");
        }
        const bool isDirectoryEntry = archive_entry_filetype(entry) == AE_IFDIR;
        struct stat existing {};
        const bool exists = ::lstat(target.c_str(), &existing) == 0;
        if (exists && !(isDirectoryEntry && S_ISDIR(existing.st_mode))) {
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
        made.willCreate(root, name);
        if (isDirectoryEntry) {
            // Open for us until all is written and checked; then the archive's mode, on folders
            // it made only: a folder that was there keeps its own.
            if (!exists || made.made(target)) {
                folderModes.push_back({target, archive_entry_perm(entry) & 0777 & ~umaskBits});
            }
            archive_entry_set_perm(entry, S_IRWXU);
        } else {
            archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
        }

        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) {
            failWith(writer.get(), archivePath);
        }
        while (true) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            status = archive_read_data_block(reader, &block, &size, &offset);
            if (status == ARCHIVE_EOF) {
                break;
            }
            // A checksum mismatch arrives as a mere warning: every warning fails.
            if (status != ARCHIVE_OK) {
                failWith(reader, archivePath);
            }
            // Counted as it arrives: what entries claim to hold is no bound.
            if (size > sizeLimit - unpacked) {
                fail(archivePath, "unpacks to more than " + std::to_string(sizeLimit) + " bytes");
            }
            unpacked += size;
            if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK) {
                failWith(writer.get(), archivePath);
            }
        }
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) {
            failWith(writer.get(), archivePath);
        }
        if (isLink) {
            links.push_back(name);
        }
    }
    // Nothing is written through a link, so links are checked once all is there: a later link
    // can change where an earlier one leads.
    LinkResolver resolver(root);
    for (const Path& link : links) {
        if (!resolver.staysInside(link)) {
            fail(archivePath, "link leads out of the destination: " + link.string());
        }
    }
    if (archive_write_close(writer.get()) != ARCHIVE_OK) {
        failWith(writer.get(), archivePath);
    }
    // Inner folders first: an outer one without search permission would hide them.
    std::stable_sort(folderModes.begin(), folderModes.end(), [](const FolderMode& a, const FolderMode& b) {
        return std::distance(a.path.begin(), a.path.end()) > std::distance(b.path.begin(), b.path.end());
    });
    for (const FolderMode& folder : folderModes) {
        finishFolder(root, folder.path, folder.mode);
    }
}

}  // namespace

void unzip(const Path& archivePath, const Path& destination, std::uint64_t sizeLimit) {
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
    Made made;
    try {
        unpack(reader.get(), opened, archivePath, destination, sizeLimit, made);
    } catch (const std::exception& failure) {
        // The writer is gone by now, with nothing of its own left to apply; the reader goes too,
        // so that a failure for want of descriptors leaves the clean-up some.
        reader.reset();
        const std::string leftovers = removeAfterFailure(made.items());
        if (leftovers.empty()) {
            throw;
        }
        throw ArchiveError(std::string(failure.what()) + "; " + leftovers);
    }
}

}  // namespace vx::files
