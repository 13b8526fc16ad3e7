#include "Util/Controls/Ext+View.hpp"

#include "Util/Controls/Ext+Geometry.hpp"
#include "declarative/View.hpp"
#include "ui/Screens.hpp"

namespace vx {

declarative::View limitedToScreenUnderMouse(const declarative::View& content, const ui::Screens& screens) {
    const auto index = screenUnderMouse(screens);
    if (!index) return declarative::conditional(false, declarative::View(), content);
    const QRectF room = inset(screens.frames().at(*index), menuBarInsets(screens));
    return declarative::conditional(
        true, content.frame(declarative::FrameLimits{std::nullopt, std::nullopt, room.width()},
                            declarative::FrameLimits{std::nullopt, std::nullopt, room.height()}),
        content);
}

declarative::View limitedToScreenUnderMouse(const declarative::View& content) {
    return limitedToScreenUnderMouse(content, *ui::liveScreens());
}

}  // namespace vx
