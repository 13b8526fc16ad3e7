#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace vx {

// A result code of the event and display services. As an error it keeps its domain and code, so it can be
// erased and recognised again.
class CGError final : public std::exception {
public:
    static constexpr std::int32_t success = 0;
    static constexpr std::int32_t failure = 1000;
    static constexpr std::int32_t illegalArgument = 1001;
    static constexpr std::int32_t invalidConnection = 1002;
    static constexpr std::int32_t invalidContext = 1003;
    static constexpr std::int32_t cannotComplete = 1004;
    static constexpr std::int32_t notImplemented = 1006;
    static constexpr std::int32_t rangeCheck = 1007;
    static constexpr std::int32_t typeCheck = 1008;
    static constexpr std::int32_t invalidOperation = 1010;
    static constexpr std::int32_t noneAvailable = 1011;

    static constexpr const char* domain = "CoreGraphics.CGError";

    explicit CGError(std::int32_t code) : code_(code), what_(describe(code)) {}

    std::int32_t rawValue() const { return code_; }
    std::string errorDomain() const { return domain; }
    std::int64_t errorCode() const { return code_; }
    const char* what() const noexcept override { return what_.c_str(); }

    friend bool operator==(const CGError& lhs, const CGError& rhs) { return lhs.code_ == rhs.code_; }

private:
    // Appended in place: GCC 12 warns falsely (-Warray-bounds) on a temporary string plus a literal.
    static std::string describe(std::int32_t code) {
        std::string text(domain);
        text += ' ';
        text += std::to_string(code);
        return text;
    }

    std::int32_t code_;
    std::string what_;
};

}  // namespace vx
