#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

#include "plist/Coder.hpp"

namespace vx {

// The coded form of an enumeration without payloads: one key naming the case, whose value is the case's
// own, empty dictionary ({"quit": {}}). Specialise for the enumeration, whose cases must be 0, 1, ... in
// declaration order:
//   static constexpr std::string_view typeName = "AppQuitMode";
//   static constexpr std::array<std::string_view, 2> names = {"runInBackground", "quit"};
template <class E>
struct CodedCases;

template <class E>
concept CodedCaseEnumeration = std::is_enum_v<E> && requires {
    { CodedCases<E>::typeName } -> std::convertible_to<std::string_view>;
    CodedCases<E>::names.size();
};

}  // namespace vx

namespace vx::plist {

// Keys that name no case are ignored; the case's own dictionary is not read.
template <vx::CodedCaseEnumeration E>
struct Coding<E> {
    static std::string typeName() { return std::string(vx::CodedCases<E>::typeName); }
    static void encode(E value, Encoder& encoder) {
        encoder.encodeCase(vx::CodedCases<E>::names.at(static_cast<std::size_t>(value)));
    }
    static E decode(Decoder& decoder) {
        return static_cast<E>(decoder.decodeCase<E>(vx::CodedCases<E>::names).index);
    }
};

}  // namespace vx::plist
