#pragma once

#include <string>

#include "declarative/View.hpp"

namespace vx {

struct Texts {
    // The key's entry in the main bundle's "Localizable" table, the key itself when it has none.
    static declarative::Text localized(std::string key);
};
// A bullet ("• ", localized) and the text side by side with no gap, tops aligned: a text that
// wraps keeps the bullet on its first line.
declarative::View bulleted(const declarative::Text& text);
// The text taking the whole width offered, its lines centred.
declarative::View centeredFullWidth(const declarative::Text& text);

}  // namespace vx
