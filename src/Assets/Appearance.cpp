/*
 * Decides light or dark appearance from a palette's Window and WindowText lightness, and picks a
 * Color's matching side, converted to QColor.
 */
#include "Assets/Appearance.hpp"

#include <QPalette>
#include <QWidget>

#include "Assets/AppearanceColor.hpp"

namespace vx {

bool isDark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightnessF() < palette.color(QPalette::WindowText).lightnessF();
}

bool isDark(const QWidget& widget) { return isDark(widget.palette()); }

QColor resolve(const Color& color, const QPalette& palette) { return toQColor(isDark(palette) ? color.dark : color.light); }

QColor resolve(const Color& color, const QWidget& widget) { return resolve(color, widget.palette()); }

// Takes only the light side of `light` and only the dark side of `dark`; the other two values are
// dropped.
Color dynamicColor(Color light, Color dark) { return Color(light.light, dark.dark); }

}  // namespace vx
