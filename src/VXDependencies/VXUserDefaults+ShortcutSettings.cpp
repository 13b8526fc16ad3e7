/*
 * Reads and writes the shortcut setting as one value spread over three stored keys, and publishes
 * it as it changes. A get reads the raw objects inside one transaction and decodes them after it;
 * a set writes the keys in one transaction; the publisher uses the three statics' publishers only
 * as triggers and answers each with a fresh get.
 */
#include "VXDependencies/VXUserDefaults+ShortcutSettings.hpp"

#include <memory>
#include <optional>
#include <tuple>

#include "VXDependencies/Dep+UserDefaults.hpp"
#include "VXDependencies/VXUserDefaultsStatics.hpp"
#include "combine/AnyPublisher.hpp"
#include "combine/CombineLatest.hpp"
#include "combine/Debounce.hpp"
#include "combine/Map.hpp"
#include "dependencies/WithDependencies.hpp"

namespace vx::VXUserDefaults {

namespace {

// An absent shortcut becomes a null pointer; a present one is moved into a new shared object,
// keeping the decoded shortcut's alreadyTaken box.
std::shared_ptr<VXKeyboardShortcut> shared(std::optional<VXKeyboardShortcut> shortcut) {
    return shortcut ? std::make_shared<VXKeyboardShortcut>(std::move(*shortcut)) : nullptr;
}

}  // namespace

ShortcutSettings shortcutSettings() {
    const OptionalDefaultsValue<VXKeyboardShortcut>& shortcutKey = keyboardShortcut();
    const DefaultsValue<bool>& disabledKey = shortcutDisabled();
    const DefaultsValue<bool>& singleKey = singleShortcutEnabled();
    const std::shared_ptr<defaults::UserDefaults> store = userDefaults();
    // Registered defaults are this process's own: they are read outside the transaction.
    const std::optional<plist::Value> disabledDefault = store->registeredObject(disabledKey.key());

    std::optional<plist::Value> storedShortcut;
    bool disabled = false;
    std::optional<plist::Value> storedSingle;
    store->transact([&](defaults::Transaction& suite) {
        storedShortcut = suite.object(shortcutKey.key());
        // Given the stored object, the registered default read above and the static's own default.
        disabled = requiredSerializableValue<bool>(suite.object(disabledKey.key()), disabledDefault,
                                                   disabledKey.defaultValue());
        // When disabled, the single-stroke key is not read at all: none carries only the shortcut.
        storedSingle = disabled ? std::nullopt : suite.object(singleKey.key());
    });

    // Decoding works on the objects captured in the transaction, so only the raw reads happen
    // inside it.
    std::shared_ptr<VXKeyboardShortcut> shortcut = shared(fromStoredObject<VXKeyboardShortcut>(storedShortcut));
    if (disabled) {
        return ShortcutSettings::none(std::move(shortcut));
    }
    // The single-stroke key's registered default is read only on this path, after the transaction.
    const bool single = requiredSerializableValue<bool>(storedSingle, store->registeredObject(singleKey.key()),
                                                        singleKey.defaultValue());
    return single ? ShortcutSettings::singleStroke(std::move(shortcut))
                  : ShortcutSettings::doubleStroke(std::move(shortcut));
}

void setShortcutSettings(const ShortcutSettings& settings) {
    const std::string& shortcutKey = keyboardShortcut().key();
    const std::string& disabledKey = shortcutDisabled().key();
    const std::string& singleKey = singleShortcutEnabled().key();
    // The shortcut is copied out of the shared pointer before the transaction; the empty optional
    // is how an absent shortcut is written.
    const std::optional<VXKeyboardShortcut> shortcut =
        settings.shortcut() ? std::optional<VXKeyboardShortcut>(*settings.shortcut()) : std::nullopt;
    userDefaults()->transact([&](defaults::Transaction& suite) {
        switch (settings.kind()) {
            case ShortcutSettings::Case::doubleStroke:
            case ShortcutSettings::Case::singleStroke:
                setSerializable(suite, false, disabledKey);
                setSerializable(suite, settings.kind() == ShortcutSettings::Case::singleStroke, singleKey);
                break;
            // singleShortcutEnabled is left as stored, so a get made after shortcutDisabled alone
            // is cleared again shows the earlier stroke kind.
            case ShortcutSettings::Case::none:
                setSerializable(suite, true, disabledKey);
                break;
        }
        setSerializable(suite, shortcut, shortcutKey);
    });
}

void modifyShortcutSettings(const std::function<void(ShortcutSettings&)>& change) {
    // Get and set are separate transactions: the set writes all three keys from the value read
    // here as change left it.
    ShortcutSettings settings = shortcutSettings();
    change(settings);
    setShortcutSettings(settings);
}

Driver<ShortcutSettings> shortcutSettingsPublisher() {
    const Driver<bool> single(singleShortcutEnabled().projectedValue().eraseToAnyPublisher());
    const Driver<std::optional<VXKeyboardShortcut>> shortcut(keyboardShortcut().projectedValue().eraseToAnyPublisher());
    const Driver<bool> disabled(shortcutDisabled().projectedValue().eraseToAnyPublisher());
    // The combined values only say that something changed: each value that passes is read afresh, with the
    // values in force here.
    return Driver<ShortcutSettings>(
        single | combine::combineLatest(shortcut, disabled) |
        combine::debounce(combine::SchedulerStride::milliseconds(10), VXScheduler::global()) |
        combine::map([values = deps::DependencyValues::current()](
                         const std::tuple<bool, std::optional<VXKeyboardShortcut>, bool>&) {
            // The dependency values current when the publisher was made are set again for each
            // get, which runs later on the debounce scheduler; the combined tuple itself is
            // ignored.
            return deps::withDependencies(values, [] { return shortcutSettings(); });
        }));
}

}  // namespace vx::VXUserDefaults
