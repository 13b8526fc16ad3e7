#pragma once

// What the probe's commands share: arguments, failures, one JSON line per result, the shortcut's image.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "VXDependencies/VXKeyboardShortcut.hpp"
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

// Prints the image of each value the publisher sends, the current one first; `count` of them within 10 s,
// else status 3.
template <class P, class Show>
void watchPublisher(const P& publisher, std::size_t count, Show show) {
    std::mutex mutex;
    std::condition_variable sent;
    std::deque<Json> images;
    vx::combine::AnyCancellable subscription = vx::combine::sinkTo(publisher, [](auto) {}, [&](const auto& value) {
        Json shown = show(value);
        std::lock_guard lock(mutex);
        images.push_back(std::move(shown));
        sent.notify_one();
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (std::size_t printed = 0; printed < count; ++printed) {
        std::unique_lock lock(mutex);
        if (!sent.wait_until(lock, deadline, [&] { return !images.empty(); })) {
            throw Failure(3, "only " + std::to_string(printed) + " of " + std::to_string(count) + " values within 10 s");
        }
        Json next = std::move(images.front());
        images.pop_front();
        lock.unlock();
        print(next);
    }
    subscription.cancel();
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

// The statics of the user-defaults vocabulary and the stored settings, by name, on the live suite.
void getCommand(Arguments arguments);
void setCommand(Arguments arguments);
void watchCommand(Arguments arguments);

}  // namespace probe
