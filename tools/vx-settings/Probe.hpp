#pragma once

// What the probe's commands share: arguments, failures, one JSON line per result, the shortcut's image.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "VXDependencies/VXKeyboardShortcut.hpp"
#include "combine/AnyCancellable.hpp"
#include "combine/Sink.hpp"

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

// Subscribes `send` to the values to watch, then prints each value it is given, the current one first:
// `count` of them within 10 s, else status 3. The main run loop runs meanwhile, for values delivered there.
void watchImages(const std::function<vx::combine::AnyCancellable(std::function<void(Json)> send)>& subscribe,
                 std::size_t count);

// The same for the values a publisher sends, each shown as `show` gives it.
template <class P, class Show>
void watchPublisher(const P& publisher, std::size_t count, Show show) {
    watchImages(
        [&](std::function<void(Json)> send) {
            return vx::combine::sinkTo(publisher, [](auto) {}, [send = std::move(send), show](const auto& value) {
                send(show(value));
            });
        },
        count);
}

// A value that get, set and watch know by name.
struct NamedValue {
    std::string_view name;
    Json (*get)();
    void (*set)(const Json&);
    void (*watch)(std::size_t count);
};

// The stored settings of the application, by name (SettingsCommands.cpp).
std::span<const NamedValue> settingsValues();
// The shortcut setting over three of the statics' keys (ShortcutSettingsCommands.cpp).
const NamedValue& shortcutSettingsValue();

// The statics of the user-defaults vocabulary and the values above, by name, on the live suite. get and set
// take "--repeat N" after their arguments: N runs in this process, and get prints every value it reads.
void getCommand(Arguments arguments);
void setCommand(Arguments arguments);
void watchCommand(Arguments arguments);

// The installation's identifier: {"uuid": text, "isFirstLaunch": bool}; with --reset, after removing it.
void deviceIDCommand(Arguments arguments);

}  // namespace probe
