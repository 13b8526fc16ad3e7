// The stored settings in the probe: each one's JSON image is the image of its coded form, the autostart
// mode its raw number.

#include <cstdint>
#include <span>
#include <string>

#include "Probe.hpp"
#include "Util/Extensions/RawRepresentable+Coding.hpp"
#include "VXSettings/VXUserDefaults+Settings.hpp"
#include "plist/Coder.hpp"
#include "plist/Value.hpp"

namespace probe {

namespace {

using vx::plist::Value;

// The coded forms hold only dictionaries, integers and texts.
Json jsonOf(const Value& value) {
    if (const vx::plist::Dictionary* dictionary = value.ifDictionary()) {
        Json object = Json::object();
        for (const auto& [key, element] : *dictionary) {
            object[key] = jsonOf(element);
        }
        return object;
    }
    if (const std::int64_t* number = value.ifSigned()) {
        return *number;
    }
    if (const std::string* text = value.ifString()) {
        return *text;
    }
    return nullptr;  // no setting codes anything else
}

// Anything else than those three never decodes as a setting.
Value treeOf(const Json& json) {
    switch (json.type()) {
    case Json::value_t::object: {
        vx::plist::Dictionary dictionary;
        for (const auto& [key, element] : json.items()) {
            dictionary.set(key, treeOf(element));
        }
        return dictionary;
    }
    case Json::value_t::number_integer: return json.get<std::int64_t>();
    case Json::value_t::number_unsigned: return json.get<std::uint64_t>();
    case Json::value_t::string: return json.get<std::string>();
    default: badArgument("not the image of a setting: " + json.dump());
    }
}

template <class V>
Json image(const V& value) {
    return jsonOf(vx::plist::encodeValue(value));
}

template <class V>
V fromImage(const Json& json) {
    try {
        return vx::plist::decodeValue<V>(treeOf(json));
    } catch (const vx::plist::DecodingError& error) {
        badArgument("not an image of " + vx::plist::typeName<V>() + ": " + json.dump() + " (" + error.what() + ")");
    }
}

template <class V, const vx::DefaultsValue<V>& (*access)()>
constexpr NamedValue settingRow(std::string_view name) {
    return NamedValue{
        name,
        [] { return image(access().wrappedValue()); },
        [](const Json& json) { access().setWrappedValue(fromImage<V>(json)); },
        [](std::size_t count) {
            watchPublisher(access().projectedValue(), count, [](const V& value) { return image(value); });
        },
    };
}

#define VX_PROBE_SETTING_ROW(name, V, defaultValue) settingRow<V, &vx::VXUserDefaults::name>(#name),
const NamedValue settings[] = {VX_SETTINGS_STATICS(VX_PROBE_SETTING_ROW)};
#undef VX_PROBE_SETTING_ROW

}  // namespace

std::span<const NamedValue> settingsValues() { return settings; }

}  // namespace probe
