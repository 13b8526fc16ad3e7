// The commands on the stored values: get, set and watch by name.

#include <chrono>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Probe.hpp"
#include "Util/Extensions/RedactedText.hpp"
#include "VXDependencies/VXUserDefaultsStatics.hpp"

namespace probe {

namespace {

using vx::VXUserDefaults::Date;

// ---- JSON images of the statics' values

// The secret's text never leaves the process: only its description does.
Json image(const std::string& text, bool secret) { return secret ? Json(vx::redactedTextDescription(text)) : Json(text); }
// The flag is unused in every overload except the text one, so only texts are ever redacted.
Json image(bool flag, bool) { return flag; }
Json image(double number, bool) { return number; }
// Fractional seconds since the epoch of Date's clock: a date 1.5 s after it prints as 1.5.
Json image(const Date& date, bool) { return std::chrono::duration<double>(date.time_since_epoch()).count(); }
Json image(const vx::VXKeyboardShortcut& shortcut, bool) { return shortcutImage(shortcut); }
// Vectors keep their order. Sets come out in the set's own sorted order.
template <class Texts>
    requires std::same_as<Texts, std::vector<std::string>> || std::same_as<Texts, std::set<std::string>>
Json image(const Texts& texts, bool) {
    Json array = Json::array();
    for (const std::string& text : texts) {
        array.push_back(text);
    }
    return array;
}
// The secret flag passes through, so an absent secret prints null and a present one stays
// redacted.
template <class V>
Json image(const std::optional<V>& value, bool secret) {
    return value ? image(*value, secret) : Json(nullptr);
}

// Left undefined: only the specialised types below can be written, and any other static type fails
// to compile in write.
template <class V>
struct FromImage;

template <>
struct FromImage<bool> {
    static bool read(const Json& json) {
        if (!json.is_boolean()) badArgument("expected true or false: " + json.dump());
        return json.get<bool>();
    }
};
template <>
struct FromImage<std::string> {
    static std::string read(const Json& json) {
        if (!json.is_string()) badArgument("expected a text: " + json.dump());
        return json.get<std::string>();
    }
};
template <>
struct FromImage<double> {
    static double read(const Json& json) {
        // Accepts integers as well as fractions.
        if (!json.is_number()) badArgument("expected a number: " + json.dump());
        return json.get<double>();
    }
};
template <>
struct FromImage<Date> {
    static Date read(const Json& json) {
        if (!json.is_number()) badArgument("expected a date as seconds since 1970: " + json.dump());
        // Inverse of image(Date): the seconds, as a double, are converted to Date's duration,
        // truncating any part finer than that duration.
        return Date(std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(json.get<double>())));
    }
};
template <>
struct FromImage<vx::VXKeyboardShortcut> {
    static vx::VXKeyboardShortcut read(const Json& json) { return shortcutFromImage(json); }
};
template <class Texts>
    requires std::same_as<Texts, std::vector<std::string>> || std::same_as<Texts, std::set<std::string>>
struct FromImage<Texts> {
    // insert at end() appends for a vector and sorts and deduplicates for a set, so ["b","a","a"]
    // becomes {"a","b"} for a set. Any non-text element fails the whole write before the holder is
    // touched.
    static Texts read(const Json& json) {
        if (!json.is_array()) badArgument("expected an array of texts: " + json.dump());
        Texts texts;
        for (const Json& element : json) {
            texts.insert(texts.end(), FromImage<std::string>::read(element));
        }
        return texts;
    }
};
template <class V>
struct FromImage<std::optional<V>> {
    static std::optional<V> read(const Json& json) {
        // null means absent. Any other value must decode as V itself.
        if (json.is_null()) return std::nullopt;
        return FromImage<V>::read(json);
    }
};

// ---- The holders

template <class V>
std::optional<V> valueOf(const vx::OptionalDefaultsValue<V>& holder) { return holder.wrappedValue(); }
// Overloads are picked by holder type. Shared holders expose publisher() rather than
// projectedValue(), which publisherOf smooths over below.
template <class V>
V valueOf(const vx::DefaultsValue<V>& holder) { return holder.wrappedValue(); }
template <class V>
V valueOf(const vx::shared_state::Shared<V>& holder) { return holder.wrappedValue(); }

template <class V>
void write(const vx::OptionalDefaultsValue<V>& holder, const Json& json) {
    holder.setWrappedValue(FromImage<std::optional<V>>::read(json));
}
template <class V>
void write(const vx::DefaultsValue<V>& holder, const Json& json) { holder.setWrappedValue(FromImage<V>::read(json)); }
template <class V>
void write(const vx::shared_state::Shared<V>& holder, const Json& json) { holder.setWrappedValue(FromImage<V>::read(json)); }

template <class V>
auto publisherOf(const vx::OptionalDefaultsValue<V>& holder) { return holder.projectedValue(); }
template <class V>
auto publisherOf(const vx::DefaultsValue<V>& holder) { return holder.projectedValue(); }
template <class V>
auto publisherOf(const vx::shared_state::Shared<V>& holder) { return holder.publisher(); }

using Static = NamedValue;

// access returns the holder and secret is fixed at compile time. The lambdas capture nothing and
// refer only to these template parameters, so every row has the same plain shape.
template <auto access, bool secret>
constexpr Static staticRow(std::string_view name) {
    return Static{
        name,
        [] { return image(valueOf(access()), secret); },
        [](const Json& json) { write(access(), json); },
        [](std::size_t count) {
            // The same image is used for get and watch, so a secret stays redacted in both.
            watchPublisher(publisherOf(access()), count, [](const auto& value) { return image(value, secret); });
        },
    };
}

// Only updatesToken is redacted on output. set still takes its plain text.
constexpr bool isSecret(std::string_view name) { return name == "updatesToken"; }

// VX_USER_DEFAULTS_STATICS expands this once per static with its name, keys, type, holder and
// default. Only the name is used; it becomes both the accessor and the row's name.
#define VX_PROBE_STATIC_ROW(name, keys, V, holder, defaultValue) \
    staticRow<&vx::VXUserDefaults::name, isSecret(#name)>(#name),
const Static statics[] = {VX_USER_DEFAULTS_STATICS(VX_PROBE_STATIC_ROW)};
#undef VX_PROBE_STATIC_ROW

// Linear search in a fixed order: statics, then stored settings, then shortcutSettings. The first
// match wins, so a name present in both tables resolves to the static.
const NamedValue& staticNamed(const std::string& name) {
    for (const std::span<const NamedValue> table : {std::span<const NamedValue>(statics), settingsValues()}) {
        for (const NamedValue& row : table) {
            if (row.name == name) {
                return row;
            }
        }
    }
    if (const NamedValue& view = shortcutSettingsValue(); view.name == name) {
        return view;
    }
    badArgument("no static is named " + name);
}

// The arguments without a trailing "--repeat N", and N (1 without it).
std::pair<Arguments, std::size_t> repeated(Arguments arguments, std::size_t count) {
    // count is the number of positional arguments. For set [NAME, JSON, --repeat, 5] with count 2,
    // the size is 4 == count + 2 and arguments[2] is --repeat, giving ([NAME, JSON], 5). --repeat
    // 0 is accepted and runs nothing.
    if (arguments.size() == count) {
        return {arguments, 1};
    }
    if (arguments.size() != count + 2 || arguments[count] != "--repeat") {
        throw Failure(usageStatus, "expected --repeat N after the arguments");
    }
    return {arguments.first(count), decimal(arguments[count + 1], 1000000, "repeat count (0...1000000)")};
}

}  // namespace

void getCommand(Arguments arguments) {
    // The value is looked up again on every run, so repeated gets can show writes made meanwhile
    // by other processes.
    const auto [named, times] = repeated(arguments, 1);
    const NamedValue& value = staticNamed(named[0]);
    for (std::size_t run = 0; run < times; ++run) {
        print(value.get());
    }
}

void setCommand(Arguments arguments) {
    const auto [named, times] = repeated(arguments, 2);
    const NamedValue& value = staticNamed(named[0]);
    // Parsed once, before the loop: malformed JSON fails before any write. set prints nothing on
    // success.
    const Json json = jsonArgument(named[1]);
    for (std::size_t run = 0; run < times; ++run) {
        value.set(json);
    }
}

// The command table guarantees exactly NAME and COUNT. There is no --repeat here, and a COUNT of 0
// subscribes and returns without printing.
void watchCommand(Arguments arguments) {
    const NamedValue& value = staticNamed(arguments[0]);
    value.watch(decimal(arguments[1], 1000000, "count (0...1000000)"));
}

}  // namespace probe
