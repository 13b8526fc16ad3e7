/*
 * Passes every item while the switch is off, and none while it is on.
 */
#include "PasteboardInteraction/DisableObserving.hpp"

namespace vx {

bool Pasteboard::DisableObserving::passes(const PasteboardExtractor::Item&) const {
    return !isDisabled();
}

}  // namespace vx
