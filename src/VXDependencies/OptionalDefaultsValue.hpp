#pragma once

#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "Util/Extensions/RawRepresentable.hpp"
#include "VXDependencies/StoredSubject.hpp"
#include "VXDependencies/UserDefaults+Serializable.hpp"
#include "VXDependencies/VXUserDefaults.hpp"

namespace vx {

// One key of the `userDefaults` store that may hold nothing, as a typed optional value: nothing is
// registered, none removes the key, and a stored object that does not convert reads as none. Otherwise as
// DefaultsValue.
template <UserDefaultsSerializable V>
class OptionalDefaultsValue {
public:
    using Observer = DefaultsValueObserver;

    explicit OptionalDefaultsValue(std::string key) : state_(std::make_shared<State>(std::move(key))) {
        state_->followCurrentStore();
    }

    explicit OptionalDefaultsValue(VXUserDefaults::OutsideKey outsideKey)
        : OptionalDefaultsValue(rawValue(outsideKey)) {}

    std::optional<V> wrappedValue() const { return state_->get(); }

    void setWrappedValue(const std::optional<V>& value) const {
        setSerializable(*state_->followCurrentStore(), value, state_->key());
    }

    // Get, change, set: two accesses to the store, with no lock held between them.
    template <class Change>
        requires std::invocable<Change&, std::optional<V>&>
    void modifyWrappedValue(Change&& change) const {
        std::optional<V> value = wrappedValue();
        std::invoke(change, value);
        setWrappedValue(value);
    }

    ReadOnlySubject<std::optional<V>> projectedValue() const { return state_->projected(); }

    const std::string& key() const { return state_->key(); }

private:
    class State final : public detail::StoredSubject<std::optional<V>> {
    public:
        explicit State(std::string key) : detail::StoredSubject<std::optional<V>>(std::move(key), std::nullopt) {}

    private:
        void prepare(defaults::UserDefaults&) override {}
        std::optional<V> read(const defaults::UserDefaults& store) const override {
            return serializableValue<V>(store, this->key());
        }
    };

    std::shared_ptr<State> state_;
};

}  // namespace vx
