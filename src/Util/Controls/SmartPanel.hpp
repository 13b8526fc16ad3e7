#pragma once

#include <QPointF>
#include <QRectF>

#include <memory>
#include <optional>

#include "combine/AnyScheduler.hpp"

class QWidget;

namespace vx {

namespace declarative {
class View;
}  // namespace declarative
namespace ui {
class Panel;
class Screens;
class Window;
}  // namespace ui

// When a smart panel keeps itself inside the screen: when shown, or also after every resize.
enum class SmartPositionMode { once, always };

// Where a smart panel's top-left corner goes (global coordinates, y down): inside the frame
// of the screen under the pointer, else of the screen holding most of the panel, 32 from
// each edge plus the desktop's top strip at the top. The left and bottom margins win over
// the others when the panel does not fit. None: no screen, no move. A panel already inside
// the margins keeps its place.
std::optional<QPointF> smartPanelTopLeft(const ui::Screens& screens, const QRectF& panel);

// A floating, non-activating panel of 680 × 680 showing `content` (it takes the widget),
// whose bottom-left corner is `origin`, in global coordinates. It stays on top, keeps a
// clear background, takes input during modal sessions and cannot be made full screen.
// Made hidden, already repositioning after resizes; the caller shows it.
std::shared_ptr<ui::Panel> makeSmartPanel(QWidget* content, QPointF origin,
                                          std::shared_ptr<const ui::Screens> screens = nullptr,
                                          std::optional<combine::AnyScheduler> scheduler = std::nullopt);
// The same, shown without activating it, then placed by `mode`. `screens` defaults to Qt's, and
// `scheduler`, which throttles the resizes, to the main thread's.
std::shared_ptr<ui::Panel> makeSmartPanel(QWidget* content, QPointF origin, SmartPositionMode mode,
                                          std::shared_ptr<const ui::Screens> screens = nullptr,
                                          std::optional<combine::AnyScheduler> scheduler = std::nullopt);

// The same, showing `view` in a hosting view.
std::shared_ptr<ui::Panel> makeSmartPanel(const declarative::View& view, QPointF origin,
                                          std::shared_ptr<const ui::Screens> screens = nullptr,
                                          std::optional<combine::AnyScheduler> scheduler = std::nullopt);
std::shared_ptr<ui::Panel> makeSmartPanel(const declarative::View& view, QPointF origin, SmartPositionMode mode,
                                          std::shared_ptr<const ui::Screens> screens = nullptr,
                                          std::optional<combine::AnyScheduler> scheduler = std::nullopt);

// Replaces the window's content by a new hosting view of `view`, then shows the window
// without activating it.
void show(const declarative::View& view, ui::Window& window);

}  // namespace vx
