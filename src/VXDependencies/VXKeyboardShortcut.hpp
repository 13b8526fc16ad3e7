#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Util/Extensions/Hasher.hpp"
#include "VXDependencies/CGEventFlags+Coding.hpp"
#include "VXDependencies/UserDefaultsSerializable.hpp"
#include "combine/LockProtected.hpp"
#include "events/CGEventFlags.hpp"
#include "plist/Coder.hpp"

namespace vx {

// A recorded keyboard shortcut: a virtual key code and the modifier flags held with it. Key code and flags
// never change; whether the shortcut is already taken is a box that any thread may read and change.
// Shortcuts are usually held in a std::shared_ptr; a copy shares the same alreadyTaken box, so it is the
// same shortcut, not a new one.
class VXKeyboardShortcut final {
public:
    enum class CodingKeys { keyCode, modifierFlags, alreadyTaken };
    // The key named by exactly one of the three texts; none for any other text.
    static std::optional<CodingKeys> codingKey(std::string_view stringValue);
    // Keys have no integer form.
    static std::optional<CodingKeys> codingKey(int intValue);
    static std::string_view stringValue(CodingKeys key);

    VXKeyboardShortcut(std::uint16_t keyCode, CGEventFlags modifierFlags);

    std::uint16_t keyCode() const { return keyCode_; }
    CGEventFlags modifierFlags() const { return modifierFlags_; }
    // Starts false.
    combine::LockProtected<bool>& alreadyTaken() const { return *alreadyTaken_; }

    // Key code and flags; alreadyTaken plays no part in equality or hashing.
    friend bool operator==(const VXKeyboardShortcut& lhs, const VXKeyboardShortcut& rhs) {
        return lhs.keyCode_ == rhs.keyCode_ && lhs.modifierFlags_ == rhs.modifierFlags_;
    }
    void hash(Hasher& hasher) const {
        hasher.combine(keyCode_);
        hasher.combine(modifierFlags_);
    }

private:
    std::uint16_t keyCode_;
    CGEventFlags modifierFlags_;
    std::shared_ptr<combine::LockProtected<bool>> alreadyTaken_;
};

// Equality of shortcuts that may be absent: two absent ones are equal, an absent one equals no shortcut.
bool equalShortcuts(const std::shared_ptr<VXKeyboardShortcut>& lhs, const std::shared_ptr<VXKeyboardShortcut>& rhs);

}  // namespace vx

// {"keyCode": UInt16, "modifierFlags": UInt64, "alreadyTaken": Bool}. alreadyTaken may be missing (false);
// other keys are ignored. Numbers must fit exactly: nothing is wrapped or cut.
template <>
struct vx::plist::Coding<vx::VXKeyboardShortcut> {
    static std::string typeName() { return "VXKeyboardShortcut"; }
    static void encode(const vx::VXKeyboardShortcut& shortcut, Encoder& encoder);
    static vx::VXKeyboardShortcut decode(Decoder& decoder);
};

// Stored as the binary property list of its coded form.
template <>
struct vx::UserDefaultsSerializableTraits<vx::VXKeyboardShortcut> : vx::StoredAsCodedValue<vx::VXKeyboardShortcut> {};

template <>
struct std::hash<vx::VXKeyboardShortcut> {
    std::size_t operator()(const vx::VXKeyboardShortcut& shortcut) const { return vx::hashOf(shortcut); }
};
