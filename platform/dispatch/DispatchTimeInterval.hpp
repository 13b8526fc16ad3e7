#pragma once

#include <cstdint>
#include <optional>
#include <variant>

namespace vx::dispatch {

// A span of time in one of the units dispatch offers, or `never`. The unit is kept:
// seconds(1) and milliseconds(1000) are different cases, though they compare equal.
class DispatchTimeInterval {
public:
    struct Seconds {
        std::int64_t count;
    };
    struct Milliseconds {
        std::int64_t count;
    };
    struct Microseconds {
        std::int64_t count;
    };
    struct Nanoseconds {
        std::int64_t count;
    };
    struct Never {};
    using Value = std::variant<Seconds, Milliseconds, Microseconds, Nanoseconds, Never>;

    static DispatchTimeInterval seconds(std::int64_t n) noexcept { return DispatchTimeInterval(Seconds{n}); }
    static DispatchTimeInterval milliseconds(std::int64_t n) noexcept { return DispatchTimeInterval(Milliseconds{n}); }
    static DispatchTimeInterval microseconds(std::int64_t n) noexcept { return DispatchTimeInterval(Microseconds{n}); }
    static DispatchTimeInterval nanoseconds(std::int64_t n) noexcept { return DispatchTimeInterval(Nanoseconds{n}); }
    static DispatchTimeInterval never() noexcept { return DispatchTimeInterval(Never{}); }

    const Value& value() const noexcept { return value_; }
    bool isNever() const noexcept { return std::holds_alternative<Never>(value_); }

    // The count of the finite cases; none for `never`.
    std::optional<std::int64_t> count() const noexcept;

    // Total nanoseconds, saturated to the int64 range; none for `never`.
    std::optional<std::int64_t> saturatingNanoseconds() const noexcept;

    // As the platform defines it: `never` equals only `never`; finite intervals compare
    // by their (saturated) nanosecond totals, whatever their units.
    friend bool operator==(const DispatchTimeInterval& a, const DispatchTimeInterval& b) noexcept;

private:
    explicit DispatchTimeInterval(Value v) noexcept : value_(v) {}
    Value value_;
};

}  // namespace vx::dispatch
