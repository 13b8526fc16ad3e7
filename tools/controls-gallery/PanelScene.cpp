#include "controls-gallery/PanelScene.hpp"

#include <QCursor>
#include <QWidget>

#include "Util/Controls/SmartPanel.hpp"
#include "ui/Panel.hpp"

namespace vx::gallery {

std::string smartPanelScene(QPoint cursor, QPoint topLeft) {
    QCursor::setPos(cursor);
    constexpr double side = 680;  // the factories take the bottom-left corner
    auto panel = makeSmartPanel(new QWidget, QPointF(topLeft.x(), topLeft.y() + side), SmartPositionMode::once);
    const QRect frame = panel->frameGeometry();
    panel->close();
    return "\"panel\": [" + std::to_string(frame.x()) + ", " + std::to_string(frame.y()) + ", " +
           std::to_string(frame.width()) + ", " + std::to_string(frame.height()) + "]";
}

}  // namespace vx::gallery
