#pragma once

#include <concepts>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "Util/Extensions/RawRepresentable.hpp"
#include "VXDependencies/StoredSubject.hpp"
#include "VXDependencies/UserDefaults+Serializable.hpp"
#include "VXDependencies/VXUserDefaults.hpp"

namespace vx {

// One key of the `userDefaults` store that always has a value, as a typed value: its default is registered
// in every store it follows, reads and writes go straight to the store, and projectedValue() follows every
// change of the key, whoever makes it. The store is resolved anew at every use from the values in force on
// the calling thread; when that is another store than the one followed so far, the value follows the new
// one (registers its default there, observes it and sends its value). A stored object that does not
// convert reads as the default. Copies share the subject and the observation, which ends with the last copy.
template <UserDefaultsSerializable V>
class DefaultsValue {
public:
    using Observer = DefaultsValueObserver;

    DefaultsValue(std::string key, V defaultValue)
        : state_(std::make_shared<State>(std::move(key), std::move(defaultValue))) {
        state_->followCurrentStore();
    }

    DefaultsValue(VXUserDefaults::OutsideKey outsideKey, V defaultValue)
        : DefaultsValue(rawValue(outsideKey), std::move(defaultValue)) {}

    V wrappedValue() const { return state_->get(); }

    // The subject follows when the store reports the change.
    void setWrappedValue(const V& value) const {
        setSerializable(*state_->followCurrentStore(), value, state_->key());
    }

    // Get, change, set: two accesses to the store, with no lock held between them.
    template <class Change>
        requires std::invocable<Change&, V&>
    void modifyWrappedValue(Change&& change) const {
        V value = wrappedValue();
        std::invoke(change, value);
        setWrappedValue(value);
    }

    // The key's value as last reported by the store, then every change; a new view of the same subject.
    ReadOnlySubject<V> projectedValue() const { return state_->projected(); }

    const std::string& key() const { return state_->key(); }
    const V& defaultValue() const { return state_->defaultValue(); }

private:
    class State final : public detail::StoredSubject<V> {
    public:
        State(std::string key, V defaultValue)
            : detail::StoredSubject<V>(std::move(key), defaultValue), defaultValue_(std::move(defaultValue)) {}

        const V& defaultValue() const { return defaultValue_; }

    private:
        void prepare(defaults::UserDefaults& store) override { registerSerializable(store, defaultValue_, this->key()); }
        V read(const defaults::UserDefaults& store) const override {
            return requiredSerializableValue<V>(store, this->key(), defaultValue_);
        }

        const V defaultValue_;
    };

    std::shared_ptr<State> state_;
};

}  // namespace vx
