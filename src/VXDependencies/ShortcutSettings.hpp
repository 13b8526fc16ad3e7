#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <variant>

#include "Util/Extensions/Hasher.hpp"
#include "VXDependencies/VXKeyboardShortcut.hpp"

namespace vx {

// How the recorded shortcut is used: with a double stroke, with a single stroke, or not at all. Every case
// carries the recorded shortcut, if any (null when there is none).
class ShortcutSettings {
public:
    struct DoubleStroke {
        std::shared_ptr<VXKeyboardShortcut> singleStroke;
    };
    struct SingleStroke {
        std::shared_ptr<VXKeyboardShortcut> shortcut;
    };
    struct None {
        std::shared_ptr<VXKeyboardShortcut> singleStroke;
    };
    // In tag order.
    enum class Case { doubleStroke, singleStroke, none };

    static ShortcutSettings doubleStroke(std::shared_ptr<VXKeyboardShortcut> singleStroke) {
        return ShortcutSettings(DoubleStroke{std::move(singleStroke)});
    }
    static ShortcutSettings singleStroke(std::shared_ptr<VXKeyboardShortcut> shortcut) {
        return ShortcutSettings(SingleStroke{std::move(shortcut)});
    }
    static ShortcutSettings none(std::shared_ptr<VXKeyboardShortcut> singleStroke) {
        return ShortcutSettings(None{std::move(singleStroke)});
    }

    Case kind() const { return static_cast<Case>(value_.index()); }
    // The shortcut the case carries, whichever case it is.
    const std::shared_ptr<VXKeyboardShortcut>& shortcut() const;
    const std::variant<DoubleStroke, SingleStroke, None>& value() const { return value_; }

    // Same case, and both shortcuts absent or both present and equal.
    friend bool operator==(const ShortcutSettings& lhs, const ShortcutSettings& rhs) {
        return lhs.kind() == rhs.kind() && equalShortcuts(lhs.shortcut(), rhs.shortcut());
    }
    // The case number, whether a shortcut is there, then the shortcut.
    void hash(Hasher& hasher) const;

private:
    template <class C>
    explicit ShortcutSettings(C value) : value_(std::move(value)) {}
    std::variant<DoubleStroke, SingleStroke, None> value_;
};

}  // namespace vx

template <>
struct std::hash<vx::ShortcutSettings> {
    std::size_t operator()(const vx::ShortcutSettings& settings) const { return vx::hashOf(settings); }
};
