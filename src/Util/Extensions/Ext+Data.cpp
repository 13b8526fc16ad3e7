#include "Util/Extensions/Ext+Data.hpp"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <new>
#include <utility>
#include <stdexcept>

namespace vx {

namespace {

// Raw DEFLATE: negative window bits leave out the zlib header and trailer.
constexpr int rawDeflateWindowBits = -15;
constexpr int defaultMemoryLevel = 8;
// The expanding side reads its input through a buffer of this size.
constexpr std::size_t inputBufferCapacity = 65536;

[[noreturn]] void throwZlibFailure(int status, const z_stream& stream) {
    if (status == Z_MEM_ERROR) {
        throw std::bad_alloc();
    }
    throw std::runtime_error(std::string("zlib: ") + (stream.msg ? stream.msg : zError(status)));
}

// zlib counts in uInt: larger slices are fed in parts, and buffers stop there.
constexpr std::size_t largestPart = std::size_t{1} << 30;
uInt clampToUInt(std::size_t n) { return static_cast<uInt>(std::min(n, largestPart)); }

// The buffer for a positive size; zero is a caller's error.
std::size_t bufferCapacity(std::size_t size, const char* complaint) {
    if (size == 0) {
        throw std::invalid_argument(complaint);
    }
    return std::min(size, largestPart);
}

struct Deflater {
    z_stream stream{};
    Deflater() {
        int status = deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, rawDeflateWindowBits, defaultMemoryLevel,
                                  Z_DEFAULT_STRATEGY);
        if (status != Z_OK) {
            throwZlibFailure(status, stream);
        }
    }
    ~Deflater() { deflateEnd(&stream); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
};

struct Inflater {
    z_stream stream{};
    Inflater() {
        int status = inflateInit2(&stream, rawDeflateWindowBits);
        if (status != Z_OK) {
            throwZlibFailure(status, stream);
        }
    }
    ~Inflater() { inflateEnd(&stream); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
};

// The output, written by zlib in place. It grows with what is written, by half
// of what it holds (at least 64 KiB), never by what the caller allows per step:
// a large chunk or read size costs nothing until output fills it. It never
// grows past `ceiling` bytes.
class OutputBuffer {
public:
    explicit OutputBuffer(std::size_t ceiling = std::numeric_limits<std::size_t>::max()) : ceiling_(ceiling) {}
    // Points zlib at free room of at most `limit` bytes, making some when there is none.
    void prepare(z_stream& stream, std::size_t limit) {
        if (bytes_.size() == used_) {
            bytes_.resize(used_ + std::min(std::max(smallestGrowth, used_ / 2), ceiling_ - used_));
        }
        stream.next_out = bytes_.data() + used_;
        stream.avail_out = clampToUInt(std::min(bytes_.size() - used_, limit));
    }
    // Counts what zlib wrote since `prepare`.
    void take(const z_stream& stream) { used_ = static_cast<std::size_t>(stream.next_out - bytes_.data()); }
    std::size_t size() const { return used_; }
    Data finish() {
        bytes_.resize(used_);
        return std::move(bytes_);
    }

private:
    static constexpr std::size_t smallestGrowth = 65536;
    std::size_t ceiling_;
    Data bytes_;
    std::size_t used_ = 0;
};

}  // namespace

const char* DataError::what() const noexcept {
    switch (case_) {
        case Case::invalidAlgorithm:
            return "Data.Error.invalidAlgorithm";
        case Case::invalidPointer:
            return "Data.Error.invalidPointer";
        case Case::corruptData:
            return "Data.Error.corruptData";
        case Case::exceedsLimit:
            return "Data.Error.exceedsLimit";
    }
    return "Data.Error";
}

Data zlibCompressed(const Data& data, std::size_t chunkSize) {
    const std::size_t capacity = bufferCapacity(chunkSize, "zlibCompressed: chunkSize must be positive");
    Deflater deflater;
    z_stream& stream = deflater.stream;
    OutputBuffer output;
    // Runs until the slice is taken in; with Z_FINISH until the stream's end.
    auto pump = [&](int flush) {
        while (true) {
            output.prepare(stream, capacity);
            int status = deflate(&stream, flush);
            output.take(stream);
            if (status == Z_STREAM_ERROR) {
                throwZlibFailure(status, stream);
            }
            if (flush == Z_FINISH ? status == Z_STREAM_END : stream.avail_in == 0 && stream.avail_out > 0) {
                return;
            }
        }
    };
    std::size_t offset = 0;
    while (offset < data.size()) {
        std::size_t slice = std::min(chunkSize, data.size() - offset);
        for (std::size_t fed = 0; fed < slice;) {
            uInt part = clampToUInt(slice - fed);
            stream.next_in = const_cast<Bytef*>(data.data() + offset + fed);
            stream.avail_in = part;
            pump(Z_NO_FLUSH);
            fed += part;
        }
        offset += slice;
    }
    // The empty slice at the end finishes the stream and flushes what is left.
    stream.next_in = nullptr;
    stream.avail_in = 0;
    pump(Z_FINISH);
    return output.finish();
}

Data zlibDecompressed(const Data& data, std::size_t readLength, std::size_t limit) {
    const std::size_t capacity = bufferCapacity(readLength, "zlibDecompressed: readLength must be positive");
    Inflater inflater;
    z_stream& stream = inflater.stream;
    // One byte of room past the limit tells a stream that ends at it from one that goes on.
    const std::size_t ceiling = limit == std::numeric_limits<std::size_t>::max() ? limit : limit + 1;
    OutputBuffer output(ceiling);
    std::size_t readPosition = 0;
    stream.avail_in = 0;
    while (true) {
        // One read: up to readLength bytes of output.
        std::size_t left = capacity;
        int status = Z_OK;
        while (left > 0) {
            if (stream.avail_in == 0 && readPosition < data.size()) {
                std::size_t slice = std::min(inputBufferCapacity, data.size() - readPosition);
                stream.next_in = const_cast<Bytef*>(data.data() + readPosition);
                stream.avail_in = static_cast<uInt>(slice);
                readPosition += slice;
            }
            output.prepare(stream, std::min(left, ceiling - output.size()));
            uInt availableBefore = stream.avail_in;
            uInt roomBefore = stream.avail_out;
            status = inflate(&stream, Z_NO_FLUSH);
            left -= roomBefore - stream.avail_out;
            bool progressed = stream.avail_in != availableBefore || stream.avail_out != roomBefore;
            output.take(stream);
            if (output.size() > limit) {
                throw DataError::exceedsLimit();
            }
            if (status == Z_STREAM_END) {
                break;
            }
            if (status == Z_MEM_ERROR) {
                throw std::bad_alloc();
            }
            if (status == Z_DATA_ERROR || status == Z_NEED_DICT || status == Z_STREAM_ERROR) {
                throw DataError::corruptData();
            }
            if (!progressed && stream.avail_in == 0 && readPosition == data.size()) {
                // The input ended inside the stream.
                throw DataError::corruptData();
            }
        }
        if (status == Z_STREAM_END) {
            return output.finish();
        }
    }
}

}  // namespace vx
