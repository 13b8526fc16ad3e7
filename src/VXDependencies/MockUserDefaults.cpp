/*
 * Constructs the test store, checking the suite name only after it has been moved into the member.
 */
#include "VXDependencies/MockUserDefaults.hpp"

#include <stdexcept>
#include <utility>

namespace vx {

MockUserDefaults::MockUserDefaults(std::string suiteName) : suiteName_(std::move(suiteName)) {
    if (suiteName_.empty()) {
        throw std::invalid_argument("a mock user-defaults store needs a suite name");
    }
}

}  // namespace vx
