/*
 * Turns key codes and modifier flags into display text for shortcuts. On first use, two constant
 * tables of fixed names are merged into one lock-protected map that keyName reads, and the
 * function-key codes alone form the set isFunctionKey checks. A code missing from the map falls
 * back to the keyboard's typed text. modifierSymbols walks a fixed flag order, so its symbols
 * always come out in the same sequence.
 */
#include "VXDependencies/KeyDisplayNames.hpp"

#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "Util/Extensions/Ext+String.hpp"
#include "combine/LockProtected.hpp"

namespace vx {

namespace {

// Virtual key codes as recorded shortcuts store them.
constexpr std::pair<std::uint16_t, std::string_view> functionKeyNames[] = {
    {122, "F1"},  {120, "F2"},  {99, "F3"},   {118, "F4"},  {96, "F5"},   {97, "F6"},  {98, "F7"},
    {100, "F8"},  {101, "F9"},  {109, "F10"}, {103, "F11"}, {111, "F12"}, {105, "F13"}, {107, "F14"},
    {113, "F15"}, {106, "F16"}, {64, "F17"},  {79, "F18"},  {80, "F19"},  {90, "F20"},
};

// Keys shown by a fixed symbol or name rather than the character they type.
constexpr std::pair<std::uint16_t, std::string_view> otherKeyNames[] = {
    {49, "Space"}, {51, "⌫"},  {117, "⌦"}, {82, "⌧"},  {123, "←"}, {124, "→"},
    {126, "↑"},    {125, "↓"}, {119, "↘"}, {115, "↖"}, {53, "⎋"},  {121, "⇟"},
    {116, "⇞"},    {48, "⇥"},  {36, "↩"},  {114, "?⃝"}, {71, "⌧"},  {76, "⌅"},
};

using NameTable = std::unordered_map<std::uint16_t, std::string>;

// Built once, on first use, whichever thread comes first.
combine::LockProtected<NameTable>& displayNames() {
    static combine::LockProtected<NameTable> table([] {
        NameTable names;
        // emplace keeps an existing entry, so a repeated code would keep its first name; the two
        // tables share no code.
        for (const auto& [code, name] : functionKeyNames) {
            names.emplace(code, name);
        }
        for (const auto& [code, name] : otherKeyNames) {
            names.emplace(code, name);
        }
        return names;
    });
    return table;
}

const std::unordered_set<std::uint16_t>& functionKeys() {
    static const std::unordered_set<std::uint16_t> keys = [] {
        std::unordered_set<std::uint16_t> codes;
        for (const auto& entry : functionKeyNames) {
            codes.insert(entry.first);
        }
        return codes;
    }();
    return keys;
}

constexpr std::pair<std::uint64_t, std::string_view> modifierSymbolOrder[] = {
    {CGEventFlags::maskCapsLock, "⇪"}, {CGEventFlags::maskHelp, "?⃝"},  {CGEventFlags::maskControl, "⌃"},
    {CGEventFlags::maskOption, "⌥"},   {CGEventFlags::maskShift, "⇧"}, {CGEventFlags::maskCommand, "⌘"},
};

}  // namespace

std::string keyName(std::uint16_t keyCode, const keyboard::Keyboard& keyboard) {
    // The name is copied out inside read, so the lock is held only for the lookup, not while the
    // result is used.
    std::optional<std::string> name = displayNames().read([keyCode](const NameTable& names) -> std::optional<std::string> {
        const auto found = names.find(keyCode);
        return found != names.end() ? std::optional(found->second) : std::nullopt;
    });
    if (name) {
        return std::move(*name);
    }
    // Example: a code in neither table whose key types "a" on the current layout shows as "A"; a
    // key that types nothing gives the empty string.
    const std::optional<std::string> typed = keyboard.typedText(keyCode);
    return typed ? uppercased(*typed) : std::string();
}

std::string keyName(std::uint16_t keyCode) { return keyName(keyCode, keyboard::liveKeyboard()); }

bool isFunctionKey(std::uint16_t keyCode) { return functionKeys().contains(keyCode); }

// Example: control plus shift gives "⌃⇧", never "⇧⌃", because the loop follows the table's order,
// not the flags' bit order.
std::string modifierSymbols(CGEventFlags flags) {
    std::string symbols;
    for (const auto& [flag, symbol] : modifierSymbolOrder) {
        if (flags.contains(flag)) {
            symbols += symbol;
        }
    }
    return symbols;
}

}  // namespace vx
