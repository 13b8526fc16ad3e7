#include "VXDependencies/VXUserDefaultsStatics.hpp"

#include <memory>
#include <mutex>

#include "VXDependencies/Dep+UserDefaults.hpp"
#include "VXDependencies/UserDefaultsStorageKey.hpp"

namespace vx::VXUserDefaults {

namespace {

// A shared value bound to the key of the store in force at each use: the statics live for the whole process,
// while the store may be another one at each use (each test has its own).
template <class V, class K>
class StoreBoundShared {
public:
    StoreBoundShared(K key, V initial) : key_(key), initial_(std::move(initial)) {}

    shared_state::Shared<V> access() {
        std::shared_ptr<defaults::UserDefaults> store = userDefaults();
        std::lock_guard lock(mutex_);
        if (!shared_ || store != bound_) {
            shared_.emplace(initial_, UserDefaultsStorageKey<V>::userDefaults(key_));
            bound_ = std::move(store);
        }
        return *shared_;
    }

private:
    const K key_;
    const V initial_;
    std::mutex mutex_;
    std::shared_ptr<defaults::UserDefaults> bound_;
    std::optional<shared_state::Shared<V>> shared_;
};

}  // namespace

// Function-local statics: made on first use, once, whichever thread comes first.
#define VX_USER_DEFAULTS_MAKE_DefaultsValue(name, keys, V, defaultValue) \
    static const DefaultsValue<V> value(std::string(storedString(keys::name)), V defaultValue); \
    return value;
#define VX_USER_DEFAULTS_MAKE_OptionalDefaultsValue(name, keys, V, defaultValue) \
    static const OptionalDefaultsValue<V> value(std::string(storedString(keys::name)));     \
    return value;
#define VX_USER_DEFAULTS_MAKE_Shared(name, keys, V, defaultValue)            \
    static StoreBoundShared<V, keys> value(keys::name, V defaultValue); \
    return value.access();

#define VX_USER_DEFAULTS_DEFINE_STATIC(name, keys, V, holder, defaultValue) \
    VX_USER_DEFAULTS_ACCESS_##holder(V) name() { VX_USER_DEFAULTS_MAKE_##holder(name, keys, V, defaultValue) }
VX_USER_DEFAULTS_STATICS(VX_USER_DEFAULTS_DEFINE_STATIC)
#undef VX_USER_DEFAULTS_DEFINE_STATIC

const UUID& zeroUUID() {
    static const UUID zero = *UUID::fromString("00000000-0000-0000-0000-000000000000");
    return zero;
}

const UUIDGenerator& zeroUUIDGenerator() {
    static const UUIDGenerator generator = [] { return zeroUUID(); };
    return generator;
}

}  // namespace vx::VXUserDefaults
