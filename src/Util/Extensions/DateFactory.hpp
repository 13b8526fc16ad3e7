#pragma once

#include <chrono>
#include <memory>

namespace vx {

// Hides the clock, so code that stamps or compares times can be given a fixed or scripted one.
class DateFactory {
public:
    using Date = std::chrono::system_clock::time_point;

    virtual ~DateFactory() = default;
    virtual Date now() const = 0;
};

// Reads the system clock afresh on every call.
class DefaultDateFactory final : public DateFactory {
public:
    DefaultDateFactory() = default;
    Date now() const override;
};

// The default factory behind the interface, for code that stores the interface.
std::shared_ptr<DateFactory> makeDefaultDateFactory();

}  // namespace vx
