/*
 * Defines every accessor listed in VX_USER_DEFAULTS_STATICS by pasting each row's holder onto two
 * macro names. One gives the return type and the other the body that builds the function-local
 * static. It also provides the zero identifier and its generator.
 */
#include "VXDependencies/VXUserDefaultsStatics.hpp"

#include "VXDependencies/StoreBoundShared.hpp"

namespace vx::VXUserDefaults {

// Function-local statics: made on first use, once, whichever thread comes first.
#define VX_USER_DEFAULTS_MAKE_DefaultsValue(name, keys, V, defaultValue) \
    static const DefaultsValue<V> value(std::string(storedString(keys::name)), V defaultValue); \
    return value;
// Built from the stored string alone; the row's default is not used.
#define VX_USER_DEFAULTS_MAKE_OptionalDefaultsValue(name, keys, V, defaultValue) \
    static const OptionalDefaultsValue<V> value(std::string(storedString(keys::name)));     \
    return value;
// Takes the case itself, with its enumeration as a type argument, and returns what access() gives
// rather than the holder.
#define VX_USER_DEFAULTS_MAKE_Shared(name, keys, V, defaultValue)            \
    static ::vx::detail::StoreBoundShared<V, keys> value(keys::name, V defaultValue); \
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
