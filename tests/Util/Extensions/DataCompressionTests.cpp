#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <optional>
#include <random>
#include <system_error>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include "Util/Extensions/Ext+Data.hpp"
#include "Util/Extensions/Ext+Error.hpp"

namespace vx {
namespace {

Data randomBytes(std::size_t size, std::uint32_t seed) {
    std::mt19937 generator(seed);
    Data data(size);
    for (auto& byte : data) {
        byte = static_cast<std::uint8_t>(generator());
    }
    return data;
}

// Text-like bytes that compress well but are not one short repeated pattern:
// random words, the first MiB of them tiled to the size asked for.
Data compressibleBytes(std::size_t size) {
    static const std::string words[] = {"clipboard ", "helper ", "translation ", "Vorta ", "the ", "of ", "\n"};
    std::mt19937 generator(7);
    Data data;
    data.reserve(size);
    const std::size_t tile = std::min<std::size_t>(size, 1 << 20);
    while (data.size() < tile) {
        const std::string& word = words[generator() % std::size(words)];
        data.insert(data.end(), word.begin(), word.end());
    }
    data.resize(tile);
    const Data first = data;
    while (data.size() < size) {
        data.insert(data.end(), first.begin(), first.begin() + static_cast<std::ptrdiff_t>(std::min(tile, size - data.size())));
    }
    return data;
}

// Raw DEFLATE of `size` zero bytes, made without holding them: about a thousandth of their size.
Data deflatedZeros(std::size_t size) {
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    const std::vector<std::uint8_t> zeros(1 << 20, 0);
    Data output(size / 512 + 65536);
    stream.next_out = output.data();
    stream.avail_out = static_cast<uInt>(output.size());
    int status = Z_OK;
    for (std::size_t left = size; status == Z_OK;) {
        const std::size_t part = std::min(zeros.size(), left);
        left -= part;
        stream.next_in = const_cast<Bytef*>(zeros.data());
        stream.avail_in = static_cast<uInt>(part);
        status = deflate(&stream, left == 0 ? Z_FINISH : Z_NO_FLUSH);
    }
    EXPECT_EQ(status, Z_STREAM_END);
    output.resize(stream.total_out);
    deflateEnd(&stream);
    return output;
}

// Inflates with plain zlib and the given window bits; none when zlib refuses the stream.
std::optional<Data> inflateWith(const Data& compressed, int windowBits) {
    z_stream stream{};
    if (inflateInit2(&stream, windowBits) != Z_OK) {
        return std::nullopt;
    }
    Data output;
    std::uint8_t buffer[4096];
    stream.next_in = const_cast<Bytef*>(compressed.data());
    stream.avail_in = static_cast<uInt>(compressed.size());
    int status = Z_OK;
    do {
        stream.next_out = buffer;
        stream.avail_out = sizeof buffer;
        status = inflate(&stream, Z_NO_FLUSH);
        output.insert(output.end(), buffer, buffer + (sizeof buffer - stream.avail_out));
    } while (status == Z_OK);
    inflateEnd(&stream);
    return status == Z_STREAM_END ? std::optional<Data>(output) : std::nullopt;
}

struct Payload {
    std::string name;
    Data bytes;
};

std::vector<Payload> payloads() {
    return {{"empty", {}},
            {"one byte", {0x42}},
            {"65535", compressibleBytes(65535)},
            {"65536", compressibleBytes(65536)},
            {"65537", randomBytes(65537, 1)},
            {"1 MiB random", randomBytes(1 << 20, 2)},
            {"8000001 compressible", compressibleBytes(8'000'001)}};
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

TEST(DataCompression, RoundTripsOverSizesChunkSizesAndReadLengths) {
    std::vector<std::size_t> chunkSizes = {1, 7, 65536};
    std::vector<std::size_t> readLengths = {1, 4096, 1 << 20};
    for (const Payload& payload : payloads()) {
        if (sanitized && payload.bytes.size() > 65537) {
            // Byte-sized steps over megabytes take a minute under the sanitizers
            // and reach no code the smaller payloads do not; the plain build runs them all.
            chunkSizes = {65536};
            readLengths = {1 << 20};
        }
        // How the input is sliced and the output chunked never changes the
        // stream, so one expansion per read length covers every chunk size.
        Data compressed = zlibCompressed(payload.bytes, chunkSizes.front());
        for (std::size_t chunkSize : chunkSizes) {
            ASSERT_EQ(zlibCompressed(payload.bytes, chunkSize), compressed) << payload.name << " chunk " << chunkSize;
        }
        // Raw DEFLATE: plain zlib takes it with window bits -15 and refuses it as a zlib stream.
        ASSERT_EQ(inflateWith(compressed, -15), payload.bytes) << payload.name;
        EXPECT_FALSE(inflateWith(compressed, 15).has_value()) << payload.name;
        for (std::size_t readLength : readLengths) {
            EXPECT_EQ(zlibDecompressed(compressed, readLength), payload.bytes) << payload.name << " read " << readLength;
        }
    }
}

TEST(DataCompression, ExpandsRawDeflateMadeElsewhere) {
    // A fixed-Huffman stream written by another DEFLATE encoder (level 9, Z_FIXED).
    const Data foreign = {0xcb, 0x4d, 0x4c, 0x49, 0x55, 0x48, 0xcd, 0x29, 0x4e, 0x2d, 0xcf,
                          0x48, 0x2d, 0x4a, 0xd5, 0x51, 0xc8, 0xc5, 0xcb, 0x57, 0x04, 0x00};
    const std::string text = "made elsewhere, made elsewhere, made elsewhere!";
    EXPECT_EQ(zlibDecompressed(foreign, 5), Data(text.begin(), text.end()));
    // The empty stream: one final fixed block holding only its end code.
    EXPECT_EQ(zlibDecompressed(Data{0x03, 0x00}, 4096), Data{});
    EXPECT_EQ(zlibCompressed(Data{}, 65536), (Data{0x03, 0x00}));
}

TEST(DataCompression, BytesAfterTheStreamAreIgnored) {
    Data compressed = zlibCompressed(compressibleBytes(1000), 512);
    compressed.insert(compressed.end(), {0xde, 0xad, 0xbe, 0xef});
    EXPECT_EQ(zlibDecompressed(compressed, 100), compressibleBytes(1000));
}

TEST(DataCompression, DamagedInputThrowsCorruptData) {
    Data valid = zlibCompressed(compressibleBytes(200'000), 65536);
    Data flippedBlockType = valid;
    flippedBlockType[0] |= 0x06;  // BTYPE 11 is reserved
    Data truncated(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(valid.size() / 2));
    Data lastByteMissing(valid.begin(), valid.end() - 1);
    struct Case {
        const char* name;
        Data bytes;
    };
    for (const Case& c : {Case{"flipped block type", flippedBlockType}, Case{"truncated", truncated},
                          Case{"last byte missing", lastByteMissing}, Case{"random bytes", randomBytes(4096, 3)},
                          Case{"empty", {}}, Case{"zlib-wrapped", Data{0x78, 0x9c, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}}}) {
        for (std::size_t readLength : {std::size_t{1}, std::size_t{1} << 20}) {
            try {
                zlibDecompressed(c.bytes, readLength);
                ADD_FAILURE() << c.name << " expanded without an error";
            } catch (const DataError& error) {
                EXPECT_EQ(error, DataError::corruptData()) << c.name;
            }
        }
    }
}

// The resident memory the process gained since the last reset, from the kernel's high-water
// mark; none where the kernel cannot reset that mark.
class PeakGrowth {
public:
    bool reset() {
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5" << std::flush;  // resets the high-water mark to the current size
        baseline_ = statusKilobytes("VmRSS:");
        return clear.good() && baseline_ > 0;
    }
    std::size_t bytes() const { return (statusKilobytes("VmHWM:") - std::min(baseline_, statusKilobytes("VmHWM:"))) * 1024; }

private:
    static std::size_t statusKilobytes(const std::string& field) {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind(field, 0) == 0) {
                return std::stoul(line.substr(field.size()));
            }
        }
        return 0;
    }
    std::size_t baseline_ = 0;
};

// Sizes far above what the data needs are a bound, not an allocation.
TEST(DataCompression, LargeChunkAndReadSizesCostWhatTheOutputNeeds) {
    constexpr std::size_t large = std::size_t{1} << 30;
    constexpr std::size_t allowedGrowth = 32u << 20;
    const Data input = randomBytes(1'100'000, 4);
    PeakGrowth growth;
    if (!growth.reset()) {
        GTEST_SKIP() << "the kernel keeps no resettable high-water mark";
    }
    const Data compressed = zlibCompressed(input, large);
    EXPECT_LT(growth.bytes(), allowedGrowth);
    ASSERT_GT(compressed.size(), 1'000'000u);
    ASSERT_TRUE(growth.reset());
    const Data expanded = zlibDecompressed(compressed, large);
    EXPECT_LT(growth.bytes(), allowedGrowth);
    EXPECT_EQ(expanded, input);
}

// What a stream expands to is bounded by the caller, 64 MiB unless it says otherwise: 250 KB of
// DEFLATE that expands to 256 MiB is refused, holding no more than twice the limit on the way.
TEST(DataCompression, ExpansionPastTheLimitIsRefused) {
    const Data zeros(std::size_t{1} << 20, 0);
    const Data compressed = zlibCompressed(zeros, 65536);
    EXPECT_EQ(zlibDecompressed(compressed, 4096, zeros.size()), zeros);
    for (std::size_t limit : {zeros.size() - 1, std::size_t{0}}) {
        try {
            zlibDecompressed(compressed, 4096, limit);
            ADD_FAILURE() << limit << ": expanded past the limit";
        } catch (const DataError& error) {
            EXPECT_EQ(error, DataError::exceedsLimit()) << limit;
        }
    }
    EXPECT_EQ(zlibDecompressed(zlibCompressed(Data{}, 16), 16, 0), Data{});

    const Data bomb = deflatedZeros(std::size_t{256} << 20);
    ASSERT_LT(bomb.size(), 512u << 10);
    // A sanitizer keeps freed buffers aside for a while: only its absence makes the peak the output's.
    PeakGrowth growth;
    const bool measured = !sanitized && growth.reset();
    try {
        zlibDecompressed(bomb, 65536);
        ADD_FAILURE() << "256 MiB expanded within the default limit";
    } catch (const DataError& error) {
        EXPECT_EQ(error, DataError::exceedsLimit());
    }
    if (measured) {
        // The output's last growth holds the old buffer and the new one at once.
        EXPECT_LT(growth.bytes(), 2 * (std::size_t{64} << 20) + (std::size_t{32} << 20));
    }
}

TEST(DataCompression, ZeroSizesAreInvalidArguments) {
    EXPECT_THROW(zlibCompressed(Data{1, 2, 3}, 0), std::invalid_argument);
    EXPECT_THROW(zlibDecompressed(Data{0x03, 0x00}, 0), std::invalid_argument);
}

TEST(DataError, CasesIndicesEqualityAndHashing) {
    EXPECT_EQ(DataError::invalidAlgorithm().errorCode(), 0);
    EXPECT_EQ(DataError::invalidPointer().errorCode(), 1);
    EXPECT_EQ(DataError::corruptData().errorCode(), 2);
    EXPECT_EQ(DataError::exceedsLimit().errorCode(), 3);
    EXPECT_EQ(DataError::invalidPointer(), DataError::invalidPointer());
    EXPECT_NE(DataError::invalidPointer(), DataError::corruptData());
    std::unordered_set<DataError> set{DataError::invalidAlgorithm(), DataError::invalidPointer(),
                                      DataError::corruptData(), DataError::corruptData(), DataError::exceedsLimit()};
    EXPECT_EQ(set.size(), 4u);
}

TEST(SameDomainAndCode, ComparesDomainThenCode) {
    EXPECT_TRUE(sameDomainAndCode(DataError::corruptData(), DataError::corruptData()));
    EXPECT_FALSE(sameDomainAndCode(DataError::corruptData(), DataError::invalidPointer()));
    std::system_error noEntry(std::make_error_code(std::errc::no_such_file_or_directory), "a");
    std::system_error noEntryElsewhere(std::make_error_code(std::errc::no_such_file_or_directory), "b");
    std::system_error generic(std::error_code(ENOENT, std::generic_category()), "c");
    std::system_error denied(std::make_error_code(std::errc::permission_denied), "d");
    EXPECT_TRUE(sameDomainAndCode(noEntry, noEntryElsewhere));
    EXPECT_FALSE(sameDomainAndCode(noEntry, denied));
    // Same code in another domain is another failure.
    std::system_error systemNoEntry(std::error_code(ENOENT, std::system_category()), "e");
    EXPECT_FALSE(sameDomainAndCode(generic, systemNoEntry));
}

}  // namespace
}  // namespace vx
