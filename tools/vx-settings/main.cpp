// vx-settings: inspects the settings model from the command line, one line of JSON per result; see --help.

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "Probe.hpp"
#include "VXDependencies/KeyDisplayNames.hpp"
#include "VXDependencies/VXUserDefaults+Reset.hpp"
#include "VXDependencies/VXKeyboardShortcut.hpp"
#include "dispatch/RunLoop.hpp"
#include "dispatch/Runtime.hpp"

namespace probe {

// Every bad argument ends up as a Failure, which main catches, reports on stderr and returns as
// the exit status (2 per the usage text).
[[noreturn]] void badArgument(const std::string& message) { throw Failure(badArgumentStatus, message); }

void print(const Json& result) {
    // endl flushes after each line, so a reader of watch sees every value as soon as it is
    // printed.
    std::cout << result.dump() << std::endl;
}

// ---- Arguments

std::uint64_t decimal(const std::string& text, std::uint64_t max, const char* what) {
    // from_chars takes no sign and no leading space, and stop != end rejects trailing text. "12x",
    // "-1", an empty text, an overflow and 1000001 against a max of 1000000 all fail.
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end || value > max) {
        badArgument(std::string("not a ") + what + ": " + text);
    }
    return value;
}

std::uint16_t keyCodeArgument(const std::string& text) {
    // The cap of UINT16_MAX makes the narrowing cast lossless.
    return static_cast<std::uint16_t>(decimal(text, UINT16_MAX, "key code (0...65535)"));
}

// Odd lengths are rejected first, and nibble throws on any non-hex digit. "0aFF" gives the two
// bytes 0x0a and 0xff; an empty text gives empty data.
vx::Data hexArgument(const std::string& text) {
    auto nibble = [&text](char c) -> std::uint8_t {
        if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
        if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
        if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
        badArgument("not hexadecimal data: " + text);
    };
    if (text.size() % 2 != 0) {
        badArgument("hexadecimal data needs an even number of digits: " + text);
    }
    vx::Data bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(nibble(text[i]) << 4 | nibble(text[i + 1])));
    }
    return bytes;
}

std::string hexText(const vx::Data& bytes) {
    // Lower-case, two digits per byte, high nibble first: the bytes 0x0a and 0xff give "0aff".
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::uint8_t byte : bytes) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0xF]);
    }
    return text;
}

// ---- JSON images

Json shortcutImage(const vx::VXKeyboardShortcut& shortcut) {
    // The inverse of shortcutFromImage; alreadyTaken is always written here, even though the
    // reader lets it be left out.
    return Json{{"keyCode", shortcut.keyCode()},
                {"modifierFlags", shortcut.modifierFlags().rawValue},
                {"alreadyTaken", shortcut.alreadyTaken().uncheckedValue()}};
}

// Strict: it must be an object with no keys besides the three. keyCode must be a non-negative
// integer up to 65535, so negatives and fractions fail is_number_unsigned. modifierFlags may be
// any unsigned 64-bit value, and a missing alreadyTaken means false.
vx::VXKeyboardShortcut shortcutFromImage(const Json& image) {
    if (!image.is_object()) {
        badArgument("a shortcut is a JSON object: " + image.dump());
    }
    for (const auto& [key, value] : image.items()) {
        if (key != "keyCode" && key != "modifierFlags" && key != "alreadyTaken") {
            badArgument("unknown key in a shortcut: " + key);
        }
    }
    const auto keyCode = image.find("keyCode");
    const auto flags = image.find("modifierFlags");
    const auto taken = image.find("alreadyTaken");
    if (keyCode == image.end() || !keyCode->is_number_unsigned() || keyCode->get<std::uint64_t>() > UINT16_MAX) {
        badArgument("a shortcut's keyCode is an integer in 0...65535");
    }
    if (flags == image.end() || !flags->is_number_unsigned()) {
        badArgument("a shortcut's modifierFlags is an integer in 0...18446744073709551615");
    }
    if (taken != image.end() && !taken->is_boolean()) {
        badArgument("a shortcut's alreadyTaken is true or false");
    }
    vx::VXKeyboardShortcut shortcut(keyCode->get<std::uint16_t>(), vx::CGEventFlags{flags->get<std::uint64_t>()});
    shortcut.alreadyTaken().replace(taken != image.end() && taken->get<bool>());
    return shortcut;
}

Json jsonArgument(const std::string& text) {
    // Parsing with exceptions off: failure shows as a discarded value instead of a throw.
    Json parsed = Json::parse(text, nullptr, false);
    if (parsed.is_discarded()) {
        badArgument("not JSON: " + text);
    }
    return parsed;
}

// The publisher may send from another thread, so values are queued under the mutex and printed on
// this thread outside the lock. The 10 s deadline covers all COUNT values together, not each one.
// The loop ends only after count prints, with status 3 on timeout.
void watchImages(const std::function<vx::combine::AnyCancellable(std::function<void(Json)> send)>& subscribe,
                 std::size_t count) {
    std::mutex mutex;
    std::deque<Json> images;
    vx::combine::AnyCancellable subscription = subscribe([&](Json shown) {
        std::lock_guard lock(mutex);
        images.push_back(std::move(shown));
    });
    const auto loop = vx::dispatch::RunLoop::main();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Each pass either prints one queued value or runs the main run loop for up to 1 ms, which
    // also delivers values scheduled on the main thread.
    for (std::size_t printed = 0; printed < count;) {
        std::unique_lock lock(mutex);
        if (images.empty()) {
            lock.unlock();
            if (std::chrono::steady_clock::now() > deadline) {
                // The deadline is checked only while the queue is empty, so values already queued
                // are always printed first.
                throw Failure(3, "only " + std::to_string(printed) + " of " + std::to_string(count) + " values within 10 s");
            }
            // Values sent from another thread do not wake the loop: look again every millisecond.
            loop->runOnce(vx::dispatch::DispatchTime::now() + vx::dispatch::DispatchTimeInterval::milliseconds(1));
            continue;
        }
        Json next = std::move(images.front());
        images.pop_front();
        lock.unlock();
        print(next);
        ++printed;
    }
    subscription.cancel();
}

// ---- Commands

// With --layout, the layouts' keymap compiled here (the first one active) stands in for the X server's.
void keyNameCommand(Arguments arguments) {
    // The table allows 1 to 3 arguments. Two means CODE plus a stray word, and three must have
    // --layout in the middle.
    if (arguments.size() == 2 || (arguments.size() == 3 && arguments[1] != "--layout")) {
        throw Failure(usageStatus, "usage: vx-settings key-name CODE [--layout NAMES]");
    }
    const std::uint16_t code = keyCodeArgument(arguments[0]);
    if (arguments.size() == 1) {
        print(vx::keyName(code));
        return;
    }
    // TestKeyboard's constructor rejects bad layout names with invalid_argument, which becomes a
    // bad argument rather than an uncaught exception.
    std::optional<vx::keyboard::TestKeyboard> keyboard;
    try {
        keyboard.emplace(arguments[2]);
    } catch (const std::invalid_argument& error) {
        badArgument(error.what());
    }
    print(vx::keyName(code, *keyboard));
}

void modifierSymbolsCommand(Arguments arguments) {
    // Flags span the whole 64-bit range, so the cap is UINT64_MAX.
    print(vx::modifierSymbols(vx::CGEventFlags{decimal(arguments[0], UINT64_MAX, "decimal flag set")}));
}

void shortcutEncodeCommand(Arguments arguments) {
    const vx::VXKeyboardShortcut shortcut = shortcutFromImage(jsonArgument(arguments[0]));
    // storedValue can give no data, and that prints as null.
    const std::optional<vx::Data> stored = vx::storedValue(shortcut);
    print(stored ? Json(hexText(*stored)) : Json(nullptr));
}

void shortcutDecodeCommand(Arguments arguments) {
    const std::optional<vx::VXKeyboardShortcut> shortcut =
        vx::fromStoredValue<vx::VXKeyboardShortcut>(hexArgument(arguments[0]));
    print(shortcut ? shortcutImage(*shortcut) : Json(nullptr));
}

void resetCommand(Arguments) {
    // The reset commands print null so that every command yields exactly one line of JSON.
    vx::VXUserDefaults::reset();
    print(nullptr);
}

void resetDebugCommand(Arguments) {
    vx::VXUserDefaults::resetDebugValues();
    print(nullptr);
}

void migrateCommand(Arguments) {
    vx::VXUserDefaults::migrateLegacyValues();
    print(nullptr);
}

// minArguments and maxArguments count the words after the command name; run checks them before
// calling run.
struct Command {
    std::string_view name;
    std::string_view arguments; // for the usage text
    std::string_view summary;
    std::size_t minArguments;
    std::size_t maxArguments;
    void (*run)(Arguments);
};

// Add a command with one row here.
constexpr Command commands[] = {
    {"key-name", "CODE [--layout NAMES]", "the display name of a virtual key code", 1, 3, keyNameCommand},
    {"modifier-symbols", "FLAGS", "the symbols of a decimal event-flag set", 1, 1, modifierSymbolsCommand},
    {"shortcut-encode", "SHORTCUT", "the stored data of a shortcut, as lower-case hex", 1, 1, shortcutEncodeCommand},
    {"shortcut-decode", "HEX", "the shortcut the stored data holds, or null", 1, 1, shortcutDecodeCommand},
    {"get", "NAME [--repeat N]", "the value of a user-defaults static", 1, 3, getCommand},
    {"set", "NAME JSON [--repeat N]", "writes a user-defaults static (null: absent)", 2, 4, setCommand},
    {"watch", "NAME COUNT", "the static's values as they come, the current one first", 2, 2, watchCommand},
    {"device-id", "[--reset]", "the installation's identifier (--reset: then removes it)", 0, 1, deviceIDCommand},
    {"reset", "", "removes the application's stored values (but four) from the live suite", 0, 0, resetCommand},
    {"reset-debug", "", "removes the debug values from the live suite", 0, 0, resetDebugCommand},
    {"migrate", "", "moves the legacy file's prefixed values into the live suite", 0, 0, migrateCommand},
};

// Each "vx-settings NAME ARGS" is padded to at least 42 columns, and always by at least two
// spaces. A 30-character line grows to 42, while a 45-character one grows to 47.
std::string usage() {
    std::string text = "Inspects the settings model; every result is one line of JSON.\n\nusage:\n";
    for (const Command& command : commands) {
        std::string line = "  vx-settings " + std::string(command.name) + " " + std::string(command.arguments);
        line.resize(std::max<std::size_t>(line.size() + 2, 42), ' ');
        text += line + std::string(command.summary) + "\n";
    }
    text += "  vx-settings --help\n\n"
            "NAMES are XKB layouts, comma-separated, the first one active, as \"ru,us\"; without --layout the\n"
            "X server's keyboard on $DISPLAY is used.\n\n"
            "SHORTCUT is {\"keyCode\": n, \"modifierFlags\": n, \"alreadyTaken\": b}; alreadyTaken may be left out.\n\n"
            "NAME is the case name of a static of the user-defaults vocabulary; the live suite is\n"
            "${XDG_CONFIG_HOME:-~/.config}/preferences/group.com.morvane.Vorta.plist. Values are JSON: a flag, number or\n"
            "text as itself, absent as null, a list or set as an array, a date as seconds since 1970, a shortcut as\n"
            "SHORTCUT.\n\n"
            "NAME may also be a stored setting: appQuitMode, autostartMode, documentsDefaultFolder, helperMode or\n"
            "pdfMechanism. Its value is the JSON of its coded form, as {\"alwaysUse\": {\"_0\": {\"quit\": {}}}} or\n"
            "{\"state\": 1, \"directoryURL\": {\"relative\": \"file:///home/u/Documents/\"}}; the autostart mode is\n"
            "its number, 1 or 2. A value that does not decode is a bad argument.\n\n"
            "NAME may also be shortcutSettings, the shortcut setting over three of those keys, as\n"
            "{\"case\": \"doubleStroke\" | \"singleStroke\" | \"none\", \"shortcut\": null | SHORTCUT}.\n\n"
            "--repeat N runs get or set N times in this process; get prints every value it reads.\n\n"
            "Exit status: 0 on success; 2 for a bad argument (nothing is printed on stdout, nothing is written);\n"
            "3 when watch has not seen COUNT values within 10 s; 64 on a usage error.\n";
    return text;
}

int run(const std::vector<std::string>& arguments) {
    // Help is only recognised as the sole argument; after a command name it is passed to that
    // command.
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
        std::cout << usage();
        return 0;
    }
    if (arguments.empty()) {
        throw Failure(usageStatus, "no command given");
    }
    for (const Command& command : commands) {
        if (arguments[0] == command.name) {
            // size() - 1 cannot wrap here, because empty arguments were rejected above.
            if (arguments.size() - 1 < command.minArguments || arguments.size() - 1 > command.maxArguments) {
                throw Failure(usageStatus, "usage: vx-settings " + std::string(command.name) + " " +
                                               std::string(command.arguments));
            }
            // The command sees only the words after its name.
            command.run(Arguments(arguments).subspan(1));
            return 0;
        }
    }
    throw Failure(usageStatus, "unknown command: " + arguments[0]);
}

}  // namespace probe

// Only Failure is caught. Its status becomes the exit status, and usage errors add a hint to run
// with --help.
int main(int argc, char** argv) {
    using namespace probe;
    // Some values are delivered on the main thread: this one, whose run loop watch runs.
    vx::dispatch::initializeMainThread();
    try {
        return run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const Failure& failure) {
        std::cerr << "vx-settings: " << failure.what() << "\n";
        if (failure.status == usageStatus) {
            std::cerr << "Run with --help for usage.\n";
        }
        return failure.status;
    }
}
