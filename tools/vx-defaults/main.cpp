// vx-defaults: reads, writes, deletes and watches one key of a user-defaults suite, with values as JSON; see --help.

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <cstdio>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "defaults/FileUserDefaults.hpp"
#include "plist/Base64.hpp"
#include "plist/BinaryReader.hpp"
#include "plist/CodingError.hpp"

namespace {

using Json = nlohmann::ordered_json;
using vx::plist::Value;

// Printed by --help and -h. The statuses it lists are the ones thrown as Failure and returned by
// run and watch.
const char* const usage = R"(Reads, writes and watches a user-defaults suite.

usage: vx-defaults SUITE read               print every key of the suite and its value as one JSON object
       vx-defaults SUITE read KEY           print the key's value as one line of JSON
       vx-defaults SUITE write KEY JSON     store the value
       vx-defaults SUITE delete KEY         remove the key
       vx-defaults SUITE watch KEY N        print "watching", then the key's value (null when none) each
                                            time it changes, N times
       vx-defaults --help

The suite is the file ${XDG_CONFIG_HOME:-$HOME/.config}/preferences/SUITE.plist.
Values: JSON booleans, integers, reals (always printed with a point or an exponent), strings, arrays
and objects; data is {"$data":"<base64>"}, a date {"$date":<seconds since 2001-01-01T00:00:00Z>}.

Exit status: 0 on success; 1 when read finds nothing stored, or watch waits 10 s for a change; 64 on a usage
error (a bad suite name, command or JSON value, a key that is not UTF-8); 65 when a stored value has no JSON
form (a real that is not finite) or a write would take the suite past 64 MiB or 1000000 values; 74 when the
suite's file could not be written, its lock included (the reason on stderr).
)";

// Arrays and objects at this depth or deeper are refused in fromJson, so recursion through nested
// input stays bounded; scalars at that depth still pass.
constexpr std::size_t maxNesting = 512;

// Thrown instead of exiting, so the open store's destructors run before main prints the message
// and returns status.
struct Failure : std::runtime_error {
    Failure(int status, const std::string& message) : std::runtime_error(message), status(status) {}
    int status;
};

// Status 64 is the only one after which main adds the --help hint.
[[noreturn]] void usageError(const std::string& message) { throw Failure(64, message); }

const char base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Packs up to three bytes into the top 24 bits of group and emits one character per 6 bits. For
// example, bytes 0x4D 0x61 give group 0x4D6100, which yields 'T', 'W', 'E', then '='.
std::string base64(const vx::plist::Data& bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = static_cast<std::uint32_t>(bytes[i]) << 16;
        group |= n > 1 ? static_cast<std::uint32_t>(bytes[i + 1]) << 8 : 0;
        group |= n > 2 ? bytes[i + 2] : 0;
        for (std::size_t k = 0; k < 4; ++k) {
            // Uses k <= n because n bytes fill n+1 sextets: one byte gives two characters, two
            // give three, and three give all four.
            out.push_back(k <= n ? base64Alphabet[(group >> (18 - 6 * k)) & 0x3F] : '=');
        }
    }
    return out;
}

// Strict: padded to whole groups of four, padding only at the end, nothing outside the alphabet.
std::optional<vx::plist::Data> fromBase64(std::string_view text) {
    // Rejects lengths that are not whole groups of four before decoding, so unpadded text such as
    // "QQ" is refused here.
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    return vx::plist::decodeBase64(text, false);
}

// Passes finite reals through. NaN and the infinities throw status 65, since JSON has no literal
// for them and dump would print them as null.
double finite(double real) {
    if (!std::isfinite(real)) {
        throw Failure(65, "the stored value holds a real that is not finite, which JSON cannot show");
    }
    return real;
}

// Mirrors fromJson: data and dates become single-key objects tagged "$data" and "$date", so read
// output can be written back. A stored dictionary whose only key is "$data" or "$date" prints the
// same way and therefore comes back as data or a date.
Json toJson(const Value& value) {
    switch (value.kind()) {
    case vx::plist::Kind::boolean: return *value.ifBool();
    case vx::plist::Kind::integer:
        // Passes on whichever of the signed or unsigned forms the value holds, so an unsigned
        // integer keeps its full uint64 range in the JSON.
        return value.ifSigned() != nullptr ? Json(*value.ifSigned()) : Json(*value.ifUnsigned());
    case vx::plist::Kind::real: return finite(*value.ifReal());
    case vx::plist::Kind::string: return *value.ifString();
    case vx::plist::Kind::data: return Json{{"$data", base64(*value.ifData())}};
    case vx::plist::Kind::date: return Json{{"$date", finite(value.ifDate()->secondsSinceReferenceDate)}};
    case vx::plist::Kind::array: {
        Json array = Json::array();
        for (const Value& element : *value.ifArray()) {
            array.push_back(toJson(element));
        }
        return array;
    }
    case vx::plist::Kind::dictionary: {
        Json object = Json::object();
        for (const auto& [key, element] : *value.ifDictionary()) {
            // ordered_json keeps insertion order, so keys print in the dictionary's iteration
            // order.
            object[key] = toJson(element);
        }
        return object;
    }
    }
    return nullptr;
}

// depth counts the arrays and objects that enclose json; the top call passes 0.
Value fromJson(const Json& json, std::size_t depth) {
    if ((json.is_array() || json.is_object()) && depth >= maxNesting) {
        usageError("the value nests deeper than 512");
    }
    switch (json.type()) {
    case Json::value_t::boolean: return json.get<bool>();
    case Json::value_t::number_integer: return json.get<std::int64_t>();
    // nlohmann parses non-negative integers as number_unsigned and negative ones as
    // number_integer, so both cases occur for ordinary input.
    case Json::value_t::number_unsigned: return json.get<std::uint64_t>();
    case Json::value_t::number_float: return json.get<double>();
    case Json::value_t::string: return json.get<std::string>();
    case Json::value_t::array: {
        vx::plist::Array array;
        for (const Json& element : json) {
            array.push_back(fromJson(element, depth + 1));
        }
        return array;
    }
    case Json::value_t::object: {
        // Only an object with exactly one member named "$data" is read as data.
        // {"$data":"AA==","x":1} stays a dictionary with two keys.
        if (json.size() == 1 && json.contains("$data")) {
            const Json& text = json["$data"];
            // A payload that is not a string gets the same error as invalid base64.
            std::optional<vx::plist::Data> data = text.is_string() ? fromBase64(text.get<std::string>()) : std::nullopt;
            if (!data) {
                usageError("\"$data\" needs a base64 string");
            }
            return *data;
        }
        if (json.size() == 1 && json.contains("$date")) {
            // Any JSON number is accepted, integers included, and stored as seconds in a double.
            if (!json["$date"].is_number()) {
                usageError("\"$date\" needs a number of seconds");
            }
            return vx::plist::Date{json["$date"].get<double>()};
        }
        vx::plist::Dictionary dictionary;
        for (const auto& [key, element] : json.items()) {
            dictionary.set(key, fromJson(element, depth + 1));
        }
        return dictionary;
    }
    // null has no plist form. Binary values come only from binary JSON formats, never from
    // Json::parse of text.
    default: usageError("JSON null and binary values cannot be stored");
    }
}

// The store keeps a value it could not write in memory only: tell the caller. A key or value the store refuses
// is the caller's; a suite it would take past the limits is the data's.
void change(vx::defaults::FileUserDefaults& store, const std::string& key, const std::optional<Value>& value) {
    bool written = false;
    try {
        written = store.transact([&](vx::defaults::Transaction& transaction) {
            // An EncodingError from set means the key or value was refused and becomes status 64.
            // One escaping transact otherwise, such as from the size limits, becomes 65 below.
            try {
                transaction.set(key, value);
            } catch (const vx::plist::EncodingError& error) {
                usageError(error.what());
            }
        });
    } catch (const vx::plist::EncodingError& error) {
        throw Failure(65, error.what());
    }
    // false means the store kept the change in memory only, so this reports status 74 with the
    // file's path.
    if (!written) {
        throw Failure(74, "the change did not reach " + store.path());
    }
}

// Parses digits by hand, so signs, spaces and other characters are refused. Checking n before each
// new digit keeps the size_t from overflowing. N = 0 is accepted, and watch then prints "watching"
// and returns 0 at once.
std::size_t count(const std::string& text) {
    std::size_t n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9' || n > 1000000) {
            usageError("N must be a whole number up to 1000000");
        }
        n = n * 10 + static_cast<std::size_t>(c - '0');
    }
    // Needed because empty text skips the loop and would otherwise give 0.
    if (text.empty()) {
        usageError("N must be a whole number up to 1000000");
    }
    return n;
}

// Prints the value of each change as it is told (on the store's threads), from this thread, in order.
int watch(vx::defaults::FileUserDefaults& store, const std::string& key, std::size_t wanted) {
    // The observer callback runs on the store's threads and only queues the value. The mutex and
    // condition variable hand each value to this thread, which prints them in arrival order.
    std::mutex mutex;
    std::condition_variable told;
    std::deque<std::optional<Value>> values;
    // Declared after the queue, mutex and condition variable, so it is destroyed before the state
    // its callback refers to.
    vx::defaults::Observation observation = store.observe(key, [&](const std::optional<Value>& value) {
        std::lock_guard lock(mutex);
        values.push_back(value);
        told.notify_one();
    });
    // Printed once observe has returned, so a script can wait for this line before changing the
    // key.
    std::cout << "watching" << std::endl;
    for (std::size_t seen = 0; seen < wanted; ++seen) {
        std::unique_lock lock(mutex);
        // The 10 s limit restarts for each value, so N values may take up to N times 10 s in all.
        if (!told.wait_for(lock, std::chrono::seconds(10), [&] { return !values.empty(); })) {
            std::cerr << "vx-defaults: no change of " << key << " within 10 s\n";
            return 1;
        }
        const std::optional<Value> value = std::move(values.front());
        values.pop_front();
        // Unlocked before converting and printing, so output never holds up the callback. toJson
        // can still throw status 65 for a non-finite real, which ends the watch.
        lock.unlock();
        std::cout << (value ? toJson(*value) : Json(nullptr)).dump() << std::endl;
    }
    return 0;
}

// open reports a bad suite name with invalid_argument, which becomes status 64.
std::shared_ptr<vx::defaults::FileUserDefaults> openSuite(const std::string& suite) {
    try {
        return vx::defaults::FileUserDefaults::open(suite);
    } catch (const std::invalid_argument& error) {
        usageError(error.what());
    }
}

int run(const std::vector<std::string>& args) {
    // --help is recognised only as the sole argument.
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::cout << usage;
        return 0;
    }
    if (args.size() == 2 && args[1] == "read") {
        const std::shared_ptr<vx::defaults::FileUserDefaults> store = openSuite(args[0]);
        // Whole-suite read: an empty suite prints {}.
        std::cout << toJson(Value(store->dictionaryRepresentation())).dump() << "\n";
        return 0;
    }
    if (args.size() < 3) {
        usageError("expected SUITE read [KEY] or SUITE write|delete|watch KEY");
    }
    const std::string& command = args[1];
    const std::string& key = args[2];
    // write and watch take one more argument than read and delete. A command that is none of the
    // four fails the same check.
    const std::size_t expected = command == "write" || command == "watch" ? 4 : 3;
    if ((command != "read" && command != "write" && command != "delete" && command != "watch") ||
        args.size() != expected) {
        usageError("expected SUITE read KEY, SUITE write KEY JSON, SUITE delete KEY or SUITE watch KEY N");
    }
    const std::shared_ptr<vx::defaults::FileUserDefaults> store = openSuite(args[0]);
    if (command == "read") {
        const std::optional<Value> value = store->object(key);
        // Nothing stored gives status 1 with no output, which tells it apart from any stored
        // value.
        if (!value) {
            return 1;
        }
        std::cout << toJson(*value).dump() << "\n";
        return 0;
    }
    if (command == "write") {
        Json json;
        try {
            json = Json::parse(args[3]);
        } catch (const Json::parse_error& error) {
            usageError(std::string("JSON: ") + error.what());
        }
        // Fully converted before the store is changed, so a bad JSON value leaves the suite as it
        // was.
        const Value value = fromJson(json, 0);
        change(*store, key, value);
        return 0;
    }
    if (command == "watch") {
        return watch(*store, key, count(args[3]));
    }
    // Only delete reaches this line; storing nullopt removes the key.
    change(*store, key, std::nullopt);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        // Only Failure is caught, so any other exception escapes main and ends the process
        // abnormally.
        return run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const Failure& failure) {
        std::cerr << "vx-defaults: " << failure.what() << "\n";
        if (failure.status == 64) {
            std::cerr << "Run with --help for usage.\n";
        }
        return failure.status;
    }
}
