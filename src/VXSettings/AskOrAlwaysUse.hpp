#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "plist/Coder.hpp"

namespace vx {

// A choice the user makes once or every time: ask each time, or always use one `Mode`. Coded as
// {"ask": {}} or {"alwaysUse": {"_0": the mode}}.
template <class Mode>
class AskOrAlwaysUse {
public:
    struct Ask {
        friend bool operator==(const Ask&, const Ask&) = default;
    };
    struct AlwaysUse {
        Mode mode;
        friend bool operator==(const AlwaysUse&, const AlwaysUse&) = default;
    };

    static AskOrAlwaysUse ask() { return AskOrAlwaysUse(Ask{}); }
    static AskOrAlwaysUse alwaysUse(Mode mode) { return AskOrAlwaysUse(AlwaysUse{mode}); }

    bool isAsk() const { return std::holds_alternative<Ask>(value_); }
    // The mode always used; none for ask.
    std::optional<Mode> alwaysUsed() const {
        const AlwaysUse* always = std::get_if<AlwaysUse>(&value_);
        return always != nullptr ? std::optional<Mode>(always->mode) : std::nullopt;
    }
    const std::variant<Ask, AlwaysUse>& value() const { return value_; }

    friend bool operator==(const AskOrAlwaysUse&, const AskOrAlwaysUse&) = default;

private:
    explicit AskOrAlwaysUse(std::variant<Ask, AlwaysUse> value) : value_(std::move(value)) {}

    std::variant<Ask, AlwaysUse> value_;
};

// The name of an AskOrAlwaysUse type in coding errors. Specialise with
//   static constexpr std::string_view value = "AppQuitModeSetting";
template <class Setting>
struct SettingTypeName;

}  // namespace vx

namespace vx::plist {

template <class Mode>
struct Coding<vx::AskOrAlwaysUse<Mode>> {
    using Setting = vx::AskOrAlwaysUse<Mode>;

    static std::string typeName() { return std::string(vx::SettingTypeName<Setting>::value); }
    static void encode(const Setting& setting, Encoder& encoder) {
        if (const std::optional<Mode> mode = setting.alwaysUsed()) {
            encoder.encodeCase("alwaysUse", *mode);
        } else {
            encoder.encodeCase("ask");
        }
    }
    static Setting decode(Decoder& decoder) {
        const DecodedCase decoded = decoder.decodeCase<Setting>({"ask", "alwaysUse"});
        return decoded.index == 0 ? Setting::ask() : Setting::alwaysUse(decoded.payload.decode<Mode>(payloadKey(0)));
    }
};

}  // namespace vx::plist

template <class Mode>
struct std::hash<vx::AskOrAlwaysUse<Mode>> {
    std::size_t operator()(const vx::AskOrAlwaysUse<Mode>& setting) const noexcept {
        const std::optional<Mode> mode = setting.alwaysUsed();
        return mode ? std::hash<Mode>{}(*mode) * 31 + 1 : 0;
    }
};
