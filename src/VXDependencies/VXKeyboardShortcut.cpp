/*
 * Maps the three coding keys of a keyboard shortcut to and from their texts, builds shortcuts with
 * a fresh not-taken box, compares shortcuts that may be absent, and codes a shortcut as a keyed
 * container. Encode and decode both name their fields through stringValue, so the key texts live
 * only in keyNames.
 */
#include "VXDependencies/VXKeyboardShortcut.hpp"

namespace vx {

namespace {

using Key = VXKeyboardShortcut::CodingKeys;

// Ordered as CodingKeys: a case's underlying value is its index here, so reordering one without
// the other swaps the keys.
constexpr std::string_view keyNames[] = {"keyCode", "modifierFlags", "alreadyTaken"};

}  // namespace

// Linear search with exact, case-sensitive comparison; for example "modifierFlags" matches index 1
// and gives CodingKeys::modifierFlags.
std::optional<Key> VXKeyboardShortcut::codingKey(std::string_view stringValue) {
    for (std::size_t index = 0; index < std::size(keyNames); ++index) {
        if (keyNames[index] == stringValue) {
            return static_cast<Key>(index);
        }
    }
    return std::nullopt;
}

std::optional<Key> VXKeyboardShortcut::codingKey(int) { return std::nullopt; }

std::string_view VXKeyboardShortcut::stringValue(Key key) { return keyNames[static_cast<std::size_t>(key)]; }

// Each construction makes its own box, so only copies of one shortcut share alreadyTaken.
VXKeyboardShortcut::VXKeyboardShortcut(std::uint16_t keyCode, CGEventFlags modifierFlags)
    : keyCode_(keyCode), modifierFlags_(modifierFlags), alreadyTaken_(combine::lockProtectedBox([] { return false; })) {}

bool equalShortcuts(const std::shared_ptr<VXKeyboardShortcut>& lhs, const std::shared_ptr<VXKeyboardShortcut>& rhs) {
    if (!lhs || !rhs) {
        return !lhs && !rhs;
    }
    return *lhs == *rhs;
}

}  // namespace vx

namespace vx::plist {

void Coding<VXKeyboardShortcut>::encode(const VXKeyboardShortcut& shortcut, Encoder& encoder) {
    KeyedEncodingContainer container = encoder.container();
    container.encode(shortcut.keyCode(), VXKeyboardShortcut::stringValue(Key::keyCode));
    container.encode(shortcut.modifierFlags(), VXKeyboardShortcut::stringValue(Key::modifierFlags));
    // Reads the box's current value as it stands at the moment of encoding.
    container.encode(shortcut.alreadyTaken().uncheckedValue(), VXKeyboardShortcut::stringValue(Key::alreadyTaken));
}

VXKeyboardShortcut Coding<VXKeyboardShortcut>::decode(Decoder& decoder) {
    const KeyedDecodingContainer container = decoder.container();
    const auto keyCode = container.decode<std::uint16_t>(VXKeyboardShortcut::stringValue(Key::keyCode));
    const auto flags = container.decode<CGEventFlags>(VXKeyboardShortcut::stringValue(Key::modifierFlags));
    // Present means a Bool: anything else there, "$null" included, is an error rather than "not taken".
    const std::string_view takenKey = VXKeyboardShortcut::stringValue(Key::alreadyTaken);
    const bool taken = container.contains(takenKey) && container.decode<bool>(takenKey);
    // A missing alreadyTaken decodes as false without an error; the flag is set after construction
    // because the constructor always starts it false.
    VXKeyboardShortcut shortcut(keyCode, flags);
    shortcut.alreadyTaken().replace(taken);
    return shortcut;
}

}  // namespace vx::plist
