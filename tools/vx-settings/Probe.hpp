#pragma once

// What the probe's commands share: arguments, failures, one JSON line per result, the shortcut's image.

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "VXDependencies/VXKeyboardShortcut.hpp"

namespace probe {

using Json = nlohmann::ordered_json;
using Arguments = std::span<const std::string>;

// Exit statuses.
constexpr int badArgumentStatus = 2;
constexpr int usageStatus = 64;

struct Failure : std::runtime_error {
    Failure(int status, const std::string& message) : std::runtime_error(message), status(status) {}
    int status;
};

[[noreturn]] void badArgument(const std::string& message);
// One result: one line, flushed at once so a reader sees it as it happens.
void print(const Json& result);
// A decimal number in 0...max, digits only.
std::uint64_t decimal(const std::string& text, std::uint64_t max, const char* what);
Json jsonArgument(const std::string& text);

Json shortcutImage(const vx::VXKeyboardShortcut& shortcut);
// {"keyCode": n, "modifierFlags": n, "alreadyTaken": b}; alreadyTaken may be left out, nothing else is allowed.
vx::VXKeyboardShortcut shortcutFromImage(const Json& image);

// The statics of the user-defaults vocabulary, by case name, on the live suite.
void getCommand(Arguments arguments);
void setCommand(Arguments arguments);
void watchCommand(Arguments arguments);

}  // namespace probe
