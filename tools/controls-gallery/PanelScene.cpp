/*
 * Two scenes that first move the pointer to a given global point and then measure a window: one is
 * where a smart panel positioned once ends up, the other is the size limitedToScreenUnderMouse
 * gives an oversized hosted colour. Both return JSON member text.
 */
#include "controls-gallery/PanelScene.hpp"

#include <QCursor>
#include <QWidget>

#include "Util/Controls/Ext+View.hpp"
#include "Util/Controls/SmartPanel.hpp"
#include "declarative/HostingView.hpp"
#include "ui/Panel.hpp"

namespace vx::gallery {

std::string smartPanelScene(QPoint cursor, QPoint topLeft) {
    QCursor::setPos(cursor);
    constexpr double side = 680;  // the factories take the bottom-left corner
    // The bottom-left corner is topLeft moved down by 680; topLeft (100, 100) passes (100, 780).
    auto panel = makeSmartPanel(new QWidget, QPointF(topLeft.x(), topLeft.y() + side), SmartPositionMode::once);
    // frameGeometry includes the window frame, so the facts give the outer rectangle.
    const QRect frame = panel->frameGeometry();
    panel->close();
    return "\"panel\": [" + std::to_string(frame.x()) + ", " + std::to_string(frame.y()) + ", " +
           std::to_string(frame.width()) + ", " + std::to_string(frame.height()) + "]";
}

std::string limitedScene(QPoint cursor) {
    QCursor::setPos(cursor);
    using namespace declarative;
    HostingView host(limitedToScreenUnderMouse(Color(QColor(0x20, 0x50, 0xA0)).frame(3000, 3000)));
    host.resize(4000, 4000);
    // Rendering a pixel lays the host out as drawing it would.
    host.grab(QRect(0, 0, 1, 1));
    // The content widget's size after layout is the size the limit allowed, inside the 4000 × 4000
    // host.
    const QSize size = host.contentWidget()->size();
    return "\"size\": [" + std::to_string(size.width()) + ", " + std::to_string(size.height()) + "]";
}

}  // namespace vx::gallery
