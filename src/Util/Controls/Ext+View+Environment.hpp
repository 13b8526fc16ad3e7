#pragma once

#include <QPointer>
#include <Qt>
#include <functional>
#include <string>

#include "declarative/Binding.hpp"
#include "declarative/View.hpp"

class QRectF;

namespace vx {

class Locale;
namespace declarative {
class CoordinateSpace;
}  // namespace declarative
namespace ui {
class Window;
}  // namespace ui

// The content in front of an invisible button that takes the key equivalent (see
// ui::keySequence) with the modifiers in its window, before the window's own shortcuts, and
// runs the action if there is one: without one the keys are taken and do nothing.
declarative::View keyboardShortcut(const declarative::View& content, const std::string& key, Qt::KeyboardModifiers modifiers,
                                   std::function<void()> action = {});

// The content with links opened inside it (a text's anchors) going to the handler.
declarative::View handleOpenURL(const declarative::View& content, declarative::OpenURLAction handler);

// The content with, behind it, a widget that writes its top-level window into the binding
// one main-queue turn after it is made, or none when it is not in a window by then or no
// longer exists. Written once per widget made; the binding is not refreshed afterwards.
// The write is queued holding the binding, not its target: whatever the binding's getter and
// setter reach must outlive one main-queue turn after the view is built, even when the view
// itself is gone by then.
declarative::View readWindow(const declarative::View& content, declarative::Binding<QPointer<ui::Window>> window);

// Where text in `content`'s language starts, in an interface in `interface`'s language:
// leading when both run the same way, trailing otherwise. The direction rule is
// writingDirection's at the feature level given.
declarative::HorizontalAlignment languageAlignment(const Locale& content, const Locale& interface, int featureLevel);

// The content as wide as it is offered, placed and its lines aligned at the side where
// `locale`'s language starts in the current interface (ICU's default locale); from feature
// level 14 on, also typeset in that language.
declarative::View alignedToLanguage(const declarative::View& content, const Locale& locale);

// Calls `perform` with the content's frame in the coordinate space, each time it changes.
// Of several frames reported inside in one pass, the first one counts: the content's own
// comes before those of readFrame calls inside it.
declarative::View readFrame(const declarative::View& content, const declarative::CoordinateSpace& space,
                            std::function<void(const QRectF&)> perform);

}  // namespace vx
