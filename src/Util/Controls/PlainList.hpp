#pragma once

#include "declarative/View.hpp"

namespace vx {

// A list without the list's own decoration: the plain style, no row separators where the
// feature level can hide them, no row insets. The content's children are the rows.
class PlainList : public declarative::View {
public:
    explicit PlainList(declarative::View content);
};

}  // namespace vx
