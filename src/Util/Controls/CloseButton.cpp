#include "Util/Controls/CloseButton.hpp"

#include "Assets/Images.hpp"
#include "Assets/Strings.hpp"
#include "ui/Button.hpp"

namespace vx {

std::unique_ptr<ui::Button> makeCloseButton() {
    auto button = std::make_unique<ui::Button>();
    button->setImage(Images::clear.image(), Images::clear.size());
    button->setImagePosition(ui::ImagePosition::imageOnly);
    button->setBordered(false);
    button->setKeyEquivalent(QStringLiteral("\x1b"));
    // Only an image: a screen reader needs its purpose in words.
    button->setAccessibleName(QString::fromStdString(Strings::Menu::Window::Close::item()));
    return button;
}

}  // namespace vx
