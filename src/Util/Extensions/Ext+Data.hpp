#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "Util/Extensions/ErrorBridging.hpp"
#include "Util/Extensions/Hasher.hpp"
#include "data/Data.hpp"

namespace vx {

// Data's own error. Equal by case; hashes as its case index.
class DataError final : public CustomError {
public:
    enum class Case : int {
        invalidAlgorithm = 0,
        invalidPointer = 1,
        // The bytes are not a whole raw DEFLATE stream: damaged, truncated or something else.
        corruptData = 2,
        // The stream expands to more than the caller allows.
        exceedsLimit = 3,
    };

    static DataError invalidAlgorithm() { return DataError(Case::invalidAlgorithm); }
    static DataError invalidPointer() { return DataError(Case::invalidPointer); }
    static DataError corruptData() { return DataError(Case::corruptData); }
    static DataError exceedsLimit() { return DataError(Case::exceedsLimit); }

    Case kind() const { return case_; }

    std::string errorDomain() const override { return "vx.Data.Error"; }
    std::int64_t errorCode() const override { return static_cast<std::int64_t>(case_); }
    const char* what() const noexcept override;

    void hash(Hasher& hasher) const { hasher.combine(static_cast<int>(case_)); }
    friend bool operator==(const DataError& lhs, const DataError& rhs) { return lhs.case_ == rhs.case_; }

private:
    explicit DataError(Case c) : case_(c) {}
    Case case_;
};

// Raw DEFLATE (RFC 1951, no zlib or gzip wrapper), compressed as a stream:
// the input in slices of chunkSize bytes, the output in chunks of at most
// chunkSize bytes. A chunkSize of 0 is std::invalid_argument.
Data zlibCompressed(const Data& data, std::size_t chunkSize);

// The most zlibDecompressed expands to by default: 64 MiB.
inline constexpr std::size_t defaultDecompressedLimit = std::size_t{64} << 20;

// Expands a raw DEFLATE stream, reading at most readLength bytes of output at a
// time. A damaged, truncated or empty stream throws DataError::corruptData()
// and yields nothing partial; bytes after the stream's end are ignored. A
// stream that expands to more than `limit` bytes throws
// DataError::exceedsLimit() as soon as it goes past, having held no more than
// twice that (the output's last growth). A readLength of 0 is
// std::invalid_argument.
Data zlibDecompressed(const Data& data, std::size_t readLength, std::size_t limit = defaultDecompressedLimit);

}  // namespace vx

template <>
struct std::hash<vx::DataError> {
    std::size_t operator()(const vx::DataError& error) const { return vx::hashOf(error); }
};
