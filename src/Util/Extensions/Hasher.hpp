#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace vx {

class Hasher;

// A type that feeds its parts into a hasher, in a fixed order.
template <class T>
concept HashFeeding = requires(const T& value, Hasher& hasher) { value.hash(hasher); };

template <class T>
concept Hashable = requires(const T& value) {
    { std::hash<T>{}(value) } -> std::convertible_to<std::size_t>;
};

// Order-sensitive hash accumulator: values fed in a different order, or a case
// index fed before a payload, give different results.
class Hasher {
public:
    template <class T>
    void combine(const T& value) {
        if constexpr (HashFeeding<T>) {
            value.hash(*this);
        } else {
            static_assert(Hashable<T>, "the value needs a std::hash specialisation");
            mix(static_cast<std::uint64_t>(std::hash<T>{}(value)));
        }
    }

    void mix(std::uint64_t word) {
        state_ = rotate(state_ ^ avalanche(word + 0x9E3779B97F4A7C15ULL), 27) * 0x100000001B3ULL + 0x632BE59BD9B4E019ULL;
    }

    std::size_t finalize() const { return static_cast<std::size_t>(avalanche(state_)); }

private:
    static std::uint64_t rotate(std::uint64_t v, int n) { return (v << n) | (v >> (64 - n)); }
    static std::uint64_t avalanche(std::uint64_t z) {
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }

    std::uint64_t state_ = 0x84222325CBF29CE4ULL;
};

// The hash of a value that feeds itself into a hasher.
template <HashFeeding T>
std::size_t hashOf(const T& value) {
    Hasher hasher;
    value.hash(hasher);
    return hasher.finalize();
}

}  // namespace vx
