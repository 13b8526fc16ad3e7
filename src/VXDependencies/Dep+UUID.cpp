/*
 * Supplies the uuid dependency: live returns a new random UUID per call; test returns
 * VXUserDefaults::zeroUUID() through deps::unimplemented.
 */
#include "VXDependencies/Dep+UUID.hpp"

#include "VXDependencies/VXUserDefaultsStatics.hpp"
#include "dependencies/Unimplemented.hpp"

namespace vx {

UUIDGenerator UUIDGeneratorKey::liveValue() { return [] { return UUID::random(); }; }

UUIDGenerator UUIDGeneratorKey::testValue() {
    return deps::unimplemented<UUID()>("uuid", VXUserDefaults::zeroUUID());
}

}  // namespace vx
