/*
 * Holds the thread-local innermost-scope pointer and the copy-on-write storage behind
 * DependencyValues. Reads go straight to the shared Storage, and a null storage means nothing
 * overridden and no context set. Every change goes through mutableStorage, which first gives this
 * object a private copy of the storage.
 */
#include "dependencies/DependencyValues.hpp"

namespace vx::deps {

namespace detail {
// Set only by DependencyScope.
thread_local const DependencyValues* innermost = nullptr;

const DependencyValues* innermostValues() noexcept {
    return innermost;
}
}  // namespace detail

DependencyValues::DependencyValues(DependencyContext context) {
    setContext(context);
}

DependencyValues DependencyValues::current() {
    if (const DependencyValues* values = detail::innermost) {
        return *values;
    }
    // Outside any scope nothing is overridden, so each key falls back to the default of the
    // process context at read time.
    return DependencyValues();
}

DependencyContext DependencyValues::context() const noexcept {
    if (storage_ && storage_->context) {
        return *storage_->context;
    }
    // With no context set, the process context is read anew on each call, so a later
    // setProcessContext changes what these values fall back to.
    return processContext();
}

void DependencyValues::setContext(DependencyContext context) {
    mutableStorage().context = context;
}

const void* DependencyValues::find(const std::type_info& key) const noexcept {
    if (!storage_) {
        return nullptr;
    }
    auto found = storage_->overrides.find(std::type_index(key));
    return found == storage_->overrides.end() ? nullptr : found->second.get();
}

void DependencyValues::put(const std::type_info& key, std::shared_ptr<const void> value) {
    mutableStorage().overrides[std::type_index(key)] = std::move(value);
}

void DependencyValues::erase(const std::type_info& key) {
    // Checking first avoids copying the storage when the key has no override and nothing would
    // change.
    if (find(key) != nullptr) {
        mutableStorage().overrides.erase(std::type_index(key));
    }
}

DependencyValues::Storage& DependencyValues::mutableStorage() {
    // Always copy: other copies of these values, possibly on other threads, share the
    // old storage and must keep seeing it unchanged.
    auto copy = storage_ ? std::make_shared<Storage>(*storage_) : std::make_shared<Storage>();
    Storage& storage = *copy;
    storage_ = std::move(copy);
    return storage;
}

}  // namespace vx::deps
