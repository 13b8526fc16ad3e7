/*
 * Text helpers for declarative views: a localized text from a key, a bulleted row and a centred
 * text stretched to the offered width.
 */
#include "Util/Controls/Ext+Text.hpp"

namespace vx {

using namespace declarative;

Text Texts::localized(std::string key) { return Text(LocalizedStringKey{std::move(key)}); }

View bulleted(const Text& text) { return HStack({Texts::localized("• "), text}, VerticalAlignment::top, 0); }

View centeredFullWidth(const Text& text) {
    return text.frame(FrameLimits{std::nullopt, std::nullopt, infinity}, FrameLimits{}, Alignment::center())
        .multilineTextAlignment(TextAlignment::center);
}

}  // namespace vx
