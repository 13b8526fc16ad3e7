/*
 * Builds ZIP archive bytes in memory and lists a folder tree, so a test can compare what an
 * extraction produced. zipArchive appends each member's local header and data to one buffer and
 * its central directory entry to another. It then joins them and closes with the end record, whose
 * size and offset come from those two buffers.
 */
#include "support/files/ZipArchive.hpp"

#include <zlib.h>

#include <stdexcept>

#include "support/files/TemporaryFolder.hpp"

namespace vx::test {

namespace fs = std::filesystem;

namespace {

// Every ZIP field is little-endian, low byte first: 0x0800 becomes the bytes 00 08.
void put16(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>((v >> 8) & 0xff));
}
void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

// Raw DEFLATE, as ZIP's method 8 holds it.
std::string deflated(const std::string& data) {
    z_stream stream{};
    // Window bits of -15 make zlib emit raw DEFLATE with no zlib header or checksum, the form
    // method 8 expects.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2");
    }
    // deflateBound leaves room for all output, so one deflate call with Z_FINISH is expected to
    // end the stream; any other status throws after the stream is freed.
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (status != Z_STREAM_END) {
        throw std::runtime_error("deflate");
    }
    return out;
}

}  // namespace

ZipMember folderMember(std::string name) { return {std::move(name), "", S_IFDIR | 0755}; }
ZipMember linkMember(std::string name, std::string target) {
    return {std::move(name), std::move(target), S_IFLNK | 0777};
}

std::string zipArchive(const std::vector<ZipMember>& members) {
    std::string body;
    std::string directory;
    for (const ZipMember& m : members) {
        // The CRC always covers the uncompressed data, whether the member is stored or deflated.
        std::uint32_t crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(m.data.data()), static_cast<uInt>(m.data.size())));
        if (m.badCrc) {
            // Flipping the lowest bit makes the CRC wrong by exactly one bit, e.g. 0x12345678
            // becomes 0x12345679.
            crc ^= 0x1;
        }
        const std::uint32_t flags = m.utf8Flag ? 0x0800 : 0;
        const std::string stored = m.deflated ? deflated(m.data) : m.data;
        // Taken before this member's header is appended, so it is the offset where its local
        // header starts.
        const std::uint32_t offset = static_cast<std::uint32_t>(body.size());
        auto common = [&](std::string& out) {
            put16(out, 20);     // version needed
            put16(out, flags);  // general-purpose flags
            put16(out, m.deflated ? 8 : 0);  // method
            put16(out, 0);                   // time
            put16(out, 0x21);                // date: 1980-01-01
            put32(out, crc);
            put32(out, static_cast<std::uint32_t>(stored.size()));
            put32(out, static_cast<std::uint32_t>(m.data.size()));
            put16(out, static_cast<std::uint32_t>(m.name.size()));
            put16(out, 0);  // extra length
        };
        put32(body, 0x04034b50);
        common(body);
        body += m.name;
        body += stored;

        put32(directory, 0x02014b50);
        put16(directory, 0x031e);  // made by Unix, so the mode below counts
        common(directory);
        put16(directory, 0);  // comment length
        put16(directory, 0);  // disk
        put16(directory, 0);  // internal attributes
        // The Unix mode goes in the high 16 bits of the external attributes, e.g. S_IFDIR | 0755
        // (040755 octal) shifted left by 16.
        put32(directory, m.mode << 16);
        put32(directory, offset);
        directory += m.name;
    }
    // The central directory starts right after the body, so body.size() is its offset in the end
    // record.
    std::string archive = body + directory;
    put32(archive, 0x06054b50);
    put16(archive, 0);
    put16(archive, 0);
    put16(archive, static_cast<std::uint32_t>(members.size()));
    put16(archive, static_cast<std::uint32_t>(members.size()));
    put32(archive, static_cast<std::uint32_t>(directory.size()));
    put32(archive, static_cast<std::uint32_t>(body.size()));
    put16(archive, 0);
    return archive;
}

std::map<std::string, std::string> tree(const fs::path& root) {
    std::map<std::string, std::string> items;
    if (!fs::exists(fs::symlink_status(root))) {
        return items;
    }
    // Symlinked folders are not followed, so each link appears once with its target text rather
    // than its contents.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        std::string relative = fs::relative(it->path(), root).string();
        if (it->is_symlink()) {
            items[relative] = "-> " + fs::read_symlink(it->path()).string();
        } else if (it->is_directory()) {
            items[relative + "/"] = "";
        } else {
            items[relative] = readText(it->path());
        }
    }
    return items;
}

}  // namespace vx::test
