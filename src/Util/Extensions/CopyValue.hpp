#pragma once

#include <optional>
#include <utility>

namespace vx {

// An update that either brings a new value or keeps the current one.
template <class T>
class CopyValue {
public:
    // The case the update calls `new` (a reserved word here).
    static CopyValue newValue(T value) { return CopyValue(std::move(value)); }
    static CopyValue same() { return CopyValue(); }

    bool isSame() const { return !value_.has_value(); }

    // The new value, or `current` when the update keeps it.
    T value(T current) const { return value_ ? *value_ : std::move(current); }

private:
    CopyValue() = default;
    explicit CopyValue(T value) : value_(std::move(value)) {}

    std::optional<T> value_;
};

}  // namespace vx
