#pragma once

#include <string>

#include "defaults/MemoryUserDefaults.hpp"

namespace vx {

// The store tests use: each instance starts empty and shares nothing, whatever its suite name, and touches
// no file, so a mock named like a real suite can neither read nor remove that suite's file, and test
// programs running side by side never meet in one.
class MockUserDefaults final : public defaults::MemoryUserDefaults {
public:
    MockUserDefaults() : MockUserDefaults("MockUserDefaults") {}
    // Throws std::invalid_argument for an empty name: a mock stands for a named suite.
    explicit MockUserDefaults(std::string suiteName);

    const std::string& suiteName() const { return suiteName_; }

private:
    std::string suiteName_;
};

}  // namespace vx
