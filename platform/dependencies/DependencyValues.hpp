#pragma once

#include <map>
#include <memory>
#include <optional>
#include <typeindex>
#include <typeinfo>
#include <utility>

#include "dependencies/DefaultValues.hpp"
#include "dependencies/DependencyContext.hpp"
#include "dependencies/DependencyKey.hpp"

namespace vx::deps {

template <DependencyKey K>
struct DependencyProperty;

// A set of dependency values: the overrides made so far and the context that every other
// key falls back to. A plain value: copies are cheap (shared storage, copied on write)
// and independent of each other, so an object that keeps a copy keeps what it saw.
class DependencyValues {
public:
    // Nothing overridden; the context is the process's at the time of each read.
    DependencyValues() = default;
    explicit DependencyValues(DependencyContext context);

    // The values in force on the calling thread: those of the innermost withDependencies
    // scope, or nothing overridden outside any scope. Another thread starts outside any
    // scope; hand it a copy of these to carry them over.
    static DependencyValues current();

    template <DependencyKey K>
    DependencyValueType<K> get() const {
        if (const void* value = find(typeid(K))) {
            return *static_cast<const DependencyValueType<K>*>(value);
        }
        return defaultValue<K>(context());
    }

    template <DependencyKey K>
    void set(DependencyValueType<K> value) {
        put(typeid(K), std::make_shared<const DependencyValueType<K>>(std::move(value)));
    }

    // Drops the override of K, so K reads its default again.
    template <DependencyKey K>
    void reset() {
        erase(typeid(K));
    }

    template <DependencyKey K>
    bool isOverridden() const {
        return find(typeid(K)) != nullptr;
    }

    template <DependencyKey K>
    DependencyValueType<K> get(DependencyProperty<K>) const {
        return get<K>();
    }

    template <DependencyKey K>
    void set(DependencyProperty<K>, DependencyValueType<K> value) {
        set<K>(std::move(value));
    }

    // The context set on these values, or the process's.
    DependencyContext context() const noexcept;
    // Keys without an override read this context's values (a scope may read preview
    // values in a test run, for instance).
    void setContext(DependencyContext context);

private:
    struct Storage {
        std::map<std::type_index, std::shared_ptr<const void>> overrides;
        std::optional<DependencyContext> context;
    };

    const void* find(const std::type_info& key) const noexcept;
    void put(const std::type_info& key, std::shared_ptr<const void> value);
    void erase(const std::type_info& key);
    Storage& mutableStorage();

    std::shared_ptr<const Storage> storage_;
};

namespace detail {
// The values of the calling thread's innermost scope, or null outside any scope.
const DependencyValues* innermostValues() noexcept;
}  // namespace detail

// Reads K from the values in force on the calling thread.
template <DependencyKey K>
DependencyValueType<K> current() {
    if (const DependencyValues* values = detail::innermostValues()) {
        return values->get<K>();
    }
    return defaultValue<K>(processContext());
}

}  // namespace vx::deps
