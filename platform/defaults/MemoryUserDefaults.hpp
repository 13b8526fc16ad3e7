#pragma once

#include "defaults/DomainStore.hpp"

namespace vx::defaults {

// A store in memory for tests: each instance has its own domains, and nothing touches the file system.
class MemoryUserDefaults : public DomainStore {
public:
    MemoryUserDefaults() : DomainStore({}) {}

private:
    bool persist(const std::vector<std::uint8_t>&) override { return true; }
};

} // namespace vx::defaults
