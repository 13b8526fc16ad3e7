#include "Util/Controls/VXProgressIndicator.hpp"

#include <QPalette>

#include "Assets/Strings.hpp"

namespace vx {

namespace {

// The system's light or dark appearance as a palette: what the spinner's ticks and anything
// else it draws take their colours from.
QPalette appearancePalette(bool dark) {
    QPalette palette;
    const QColor window = dark ? QColor(0x32, 0x32, 0x32) : QColor(0xEC, 0xEC, 0xEC);
    const QColor text = dark ? QColor(0xFF, 0xFF, 0xFF, 0xD8) : QColor(0x00, 0x00, 0x00, 0xD8);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::Button, window);
    palette.setColor(QPalette::Base, dark ? QColor(0x1E, 0x1E, 0x1E) : QColor(Qt::white));
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::ButtonText, text);
    return palette;
}

}  // namespace

VXProgressIndicator::VXProgressIndicator(SpinnerAppearance appearance, QWidget* parent) : ui::ProgressIndicator(parent) {
    setGeometry(0, 0, 22, 22);
    setDisplayedWhenStopped(false);
    setStyle(ui::ProgressIndicatorStyle::spinning);
    switch (appearance) {
        case SpinnerAppearance::default_:
            setPalette(QPalette());  // nothing set: everything inherited
            break;
        case SpinnerAppearance::light:
            setPalette(appearancePalette(true));
            break;
        case SpinnerAppearance::dark:
            setPalette(appearancePalette(false));
            break;
    }
    // It draws only pixels: a screen reader hears what it stands for, in the user's language.
    setAccessibleName(QString::fromStdString(Strings::App::loading()));
    startAnimation();
}

}  // namespace vx
