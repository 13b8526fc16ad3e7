/*
 * Reads the shortcut out of whichever case the variant holds, then feeds the case, its presence
 * and the shortcut to a hasher, consistent with operator==.
 */
#include "VXDependencies/ShortcutSettings.hpp"

namespace vx {

const std::shared_ptr<VXKeyboardShortcut>& ShortcutSettings::shortcut() const {
    struct Payload {
        const std::shared_ptr<VXKeyboardShortcut>& operator()(const DoubleStroke& c) const { return c.singleStroke; }
        const std::shared_ptr<VXKeyboardShortcut>& operator()(const SingleStroke& c) const { return c.shortcut; }
        const std::shared_ptr<VXKeyboardShortcut>& operator()(const None& c) const { return c.singleStroke; }
    };
    return std::visit(Payload{}, value_);
}

void ShortcutSettings::hash(Hasher& hasher) const {
    hasher.combine(static_cast<int>(kind()));
    const std::shared_ptr<VXKeyboardShortcut>& carried = shortcut();
    // Hashing presence first keeps a null shortcut apart from any present one, so equal settings
    // hash alike.
    hasher.combine(carried != nullptr);
    if (carried) {
        hasher.combine(*carried);
    }
}

}  // namespace vx
