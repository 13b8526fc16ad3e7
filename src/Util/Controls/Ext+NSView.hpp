#pragma once

#include <QRect>
#include <vector>

#include "Util/Controls/Ext+Geometry.hpp"
#include "ui/View.hpp"

namespace vx {

// Makes `view`'s left, top, right and bottom edges equal to `target`'s, each moved inward by
// its inset, and activates those constraints. Earlier constraints stay; the views'
// translation of their frames is not touched.
void pinEdges(QWidget* view, QWidget* target, const EdgeInsets& insets);
// Makes `view`'s horizontal and vertical centres equal to `target`'s, and activates that.
void center(QWidget* view, QWidget* target);

// Turns off the view's translation of its frame into constraints; the view comes back.
template <class V>
V* usingAutoLayout(V* view) {
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    return view;
}

// Each view in order: laid out by constraints, then added to `receiver` as a child. A view
// shows with its new parent unless it was hidden on purpose.
void addSubviews(QWidget* receiver, const std::vector<ui::View*>& views);

// A new V with the zero frame and `views` added as by addSubviews().
template <class V = ui::View>
V* makeWithSubviews(const std::vector<ui::View*>& views) {
    V* view;
    if constexpr (requires { V::template make<V>(QRectF()); }) {
        view = V::template make<V>(QRectF());
    } else {
        view = new V();
    }
    view->setGeometry(QRect(0, 0, 0, 0));
    addSubviews(view, views);
    return view;
}

// Content hugging required, horizontally then vertically.
void hugContent(ui::View* view);

}  // namespace vx
