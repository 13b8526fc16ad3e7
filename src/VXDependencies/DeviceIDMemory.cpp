#include "VXDependencies/DeviceIDMemory.hpp"

#include <memory>
#include <utility>

#include "VXDependencies/Dep+UUID.hpp"
#include "VXDependencies/Dep+UserDefaults.hpp"
#include "VXDependencies/StoreBoundShared.hpp"
#include "VXDependencies/UserDefaults+Serializable.hpp"
#include "VXDependencies/VXUserDefaults.hpp"
#include "dependencies/DependencyContext.hpp"
#include "dependencies/DependencyValues.hpp"
#include "dependencies/WithDependencies.hpp"

namespace vx {

shared_state::Shared<std::optional<std::string>> storedDeviceID() {
    static detail::StoreBoundShared<std::optional<std::string>, VXUserDefaults::OutsideKey> shared(
        VXUserDefaults::OutsideKey::deviceIDMemory, std::nullopt);
    return shared.access();
}

DeviceIDMemory DeviceIDMemory::build() {
    const std::string key(VXUserDefaults::storedString(VXUserDefaults::OutsideKey::deviceIDMemory));
    const UUIDGenerator generate = ::vx::uuid();
    std::optional<UUID> found;
    UUID made;
    // Two processes that start together must not both find nothing and both store their own: the check
    // and the write are one transaction, and a write only happens when no identifier is stored.
    userDefaults()->transact([&](defaults::Transaction& suite) {
        const std::optional<std::string> stored = fromStoredObject<std::string>(suite.object(key));
        found = stored ? UUID::fromString(*stored) : std::nullopt;
        if (!found) {
            made = generate();
            setSerializable(suite, made.uuidString(), key);
        }
    });
    // Made now, the shared value holds what was found or stored; made earlier, the write was told to it.
    const shared_state::Shared<std::optional<std::string>> stored = storedDeviceID();
    return DeviceIDMemory{
        .uuid = found.value_or(made),
        .isFirstLaunch = !found,
        .reset = [stored] { stored.setWrappedValue(std::nullopt); },
    };
}

DeviceIDMemory DeviceIDMemory::liveValue() {
    // The user's own suite and real identifiers, whatever a test or preview has put in place.
    static const DeviceIDMemory memory = [] {
        deps::DependencyValues live;
        live.setContext(deps::DependencyContext::live);
        return deps::withDependencies(std::move(live), [] { return build(); });
    }();
    return memory;
}

}  // namespace vx
