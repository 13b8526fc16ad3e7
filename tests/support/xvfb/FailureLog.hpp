#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "x11/Display.hpp"

namespace vx::test {

// Records display failures instead of ending the test program.
class FailureLog {
public:
    // A handler that records into this log; the log must outlive it.
    x11::DisplayFailureHandler handler();
    std::size_t count();
    std::vector<std::string> messages();

private:
    std::mutex mutex_;
    std::vector<std::string> messages_;
};

}  // namespace vx::test
