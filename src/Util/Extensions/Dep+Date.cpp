/*
 * Builds the two generators the date key hands out. The live one creates a DefaultDateFactory and
 * reads it on every call. The test one is delegated to deps::unimplemented under the name
 * "date.now".
 */
#include "Util/Extensions/Dep+Date.hpp"

#include "Util/Extensions/DateFactory.hpp"
#include "dependencies/Unimplemented.hpp"

namespace vx {

DateGenerator DateGeneratorKey::liveValue() {
    return DateGenerator{[] { return DefaultDateFactory().now(); }};
}

DateGenerator DateGeneratorKey::testValue() {
    return DateGenerator{deps::unimplemented<DateGenerator::Date()>("date.now", DateGenerator::Date{})};
}

}  // namespace vx
