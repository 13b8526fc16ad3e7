// The shortcut setting as a value of get, set and watch:
// {"case": "doubleStroke" | "singleStroke" | "none", "shortcut": null | SHORTCUT}.

#include <array>
#include <memory>
#include <string_view>
#include <utility>

#include "Probe.hpp"
#include "VXDependencies/VXUserDefaults+ShortcutSettings.hpp"

namespace probe {

namespace {

using vx::ShortcutSettings;

// Position i must name the case whose kind() casts to i, because image indexes this array by the
// cast kind and fromImage maps positions 0, 1 and 2 back to the doubleStroke, singleStroke and
// none constructors.
constexpr std::array<std::string_view, 3> caseNames = {"doubleStroke", "singleStroke", "none"};

Json image(const ShortcutSettings& settings) {
    const auto& shortcut = settings.shortcut();
    return Json{{"case", caseNames[static_cast<std::size_t>(settings.kind())]},
                {"shortcut", shortcut ? shortcutImage(*shortcut) : Json(nullptr)}};
}

// Only an object with exactly the two keys case and shortcut gets past the check. A null shortcut
// becomes an empty pointer. The shortcut is decoded before the case is looked at, so a bad
// shortcut is reported even when the case name is also wrong.
ShortcutSettings fromImage(const Json& json) {
    if (!json.is_object() || json.size() != 2 || !json.contains("case") || !json.contains("shortcut")) {
        badArgument(R"(the shortcut setting is {"case": ..., "shortcut": ...}: )" + json.dump());
    }
    const Json& shortcutJson = json["shortcut"];
    std::shared_ptr<vx::VXKeyboardShortcut> shortcut =
        shortcutJson.is_null() ? nullptr : std::make_shared<vx::VXKeyboardShortcut>(shortcutFromImage(shortcutJson));
    const Json& name = json["case"];
    if (name == caseNames[0]) {
        return ShortcutSettings::doubleStroke(std::move(shortcut));
    }
    if (name == caseNames[1]) {
        return ShortcutSettings::singleStroke(std::move(shortcut));
    }
    if (name == caseNames[2]) {
        return ShortcutSettings::none(std::move(shortcut));
    }
    // Reached for any other text, and also for a case that is not a JSON string at all, since such
    // a value never compares equal to a name.
    badArgument(R"(a case is "doubleStroke", "singleStroke" or "none": )" + name.dump());
}

}  // namespace

// Built on the first call and then shared. staticNamed looks at this row only after both tables
// have missed.
const NamedValue& shortcutSettingsValue() {
    static const NamedValue value{
        "shortcutSettings",
        [] { return image(vx::VXUserDefaults::shortcutSettings()); },
        [](const Json& json) { vx::VXUserDefaults::setShortcutSettings(fromImage(json)); },
        [](std::size_t count) { watchPublisher(vx::VXUserDefaults::shortcutSettingsPublisher(), count, image); },
    };
    return value;
}

}  // namespace probe
