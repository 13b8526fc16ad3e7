/*
 * Defines the accessor for each setting listed in VX_SETTINGS_STATICS.
 */
#include "VXSettings/VXUserDefaults+Settings.hpp"

namespace vx::VXUserDefaults {

// The function-local static is built on the first call, under the key of the same name, and every
// later call returns that one object.
#define VX_SETTINGS_DEFINE_STATIC(name, V, defaultValue)             \
    const DefaultsValue<V>& name() {                                 \
        static const DefaultsValue<V> value(OutsideKey::name, defaultValue); \
        return value;                                                \
    }
VX_SETTINGS_STATICS(VX_SETTINGS_DEFINE_STATIC)
#undef VX_SETTINGS_DEFINE_STATIC

}  // namespace vx::VXUserDefaults
