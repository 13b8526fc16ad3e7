/*
 * Supplies the clock that DefaultDateFactory reads, and hands it out behind the DateFactory
 * interface as a shared pointer.
 */
#include "Util/Extensions/DateFactory.hpp"

namespace vx {

DateFactory::Date DefaultDateFactory::now() const {
    return std::chrono::system_clock::now();
}

std::shared_ptr<DateFactory> makeDefaultDateFactory() {
    return std::make_shared<DefaultDateFactory>();
}

}  // namespace vx
