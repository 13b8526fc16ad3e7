#pragma once

// One harness per parser of outside input. A harness is written once and built two ways:
//  - with clang and -DVX_LIBFUZZER (scripts/fuzz): the body becomes LLVMFuzzerTestOneInput, and a broken
//    property aborts, which libFuzzer records as a finding;
//  - with the project's compiler into the test build (fuzz/CMakeLists.txt): the body is registered under
//    its name, and the replay test runs every file of fuzz/corpus/<name>/ through it, a broken property
//    failing the test with the file's name.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

namespace vx::fuzz {

using Body = void (*)(std::span<const std::uint8_t> input);

// A property of the parser that an input broke.
class PropertyBroken : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// Aborts under libFuzzer, throws PropertyBroken in the replay.
[[noreturn]] void broken(const std::string& what);

inline void check(bool holds, const char* what) {
    if (!holds) {
        broken(what);
    }
}

// The largest single allocation any thread made since the last watchAllocations(), for harnesses whose
// property is a bound on memory taken ahead of the input.
void watchAllocations();
std::size_t largestAllocation();

// Takes values off the front of an input; past its end every value is zero or empty.
class Bytes {
public:
    explicit Bytes(std::span<const std::uint8_t> input) : rest_(input) {}

    template <class Integer>
    Integer take() {
        std::uint64_t bits = 0;
        for (std::size_t i = 0; i < sizeof(Integer) && !rest_.empty(); ++i) {
            bits |= std::uint64_t{rest_.front()} << (8 * i);
            rest_ = rest_.subspan(1);
        }
        return static_cast<Integer>(bits);
    }
    // A text of up to `longest` bytes, its length taken first.
    std::string text(std::size_t longest = 255) {
        const std::size_t size = std::min<std::size_t>({take<std::uint8_t>(), longest, rest_.size()});
        std::string out(reinterpret_cast<const char*>(rest_.data()), size);
        rest_ = rest_.subspan(size);
        return out;
    }
    std::span<const std::uint8_t> rest() const { return rest_; }

private:
    std::span<const std::uint8_t> rest_;
};

#ifndef VX_LIBFUZZER
struct Registration {
    Registration(const char* name, Body body);
};
#endif

}  // namespace vx::fuzz

#ifdef VX_LIBFUZZER
#define VX_FUZZ_TARGET(name)                                                                   \
    static void vxFuzzBody(std::span<const std::uint8_t> input);                               \
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {         \
        vxFuzzBody(std::span<const std::uint8_t>(data, size));                                 \
        return 0;                                                                              \
    }                                                                                          \
    static void vxFuzzBody(std::span<const std::uint8_t> input)
#else
#define VX_FUZZ_TARGET(name)                                                                   \
    static void vxFuzzBody_##name(std::span<const std::uint8_t> input);                        \
    static const ::vx::fuzz::Registration vxFuzzRegistration_##name(#name, vxFuzzBody_##name); \
    static void vxFuzzBody_##name(std::span<const std::uint8_t> input)
#endif
