#pragma once

#include <QColor>

#include "Assets/Color.hpp"

class QPalette;
class QWidget;

namespace vx {

// Qt 6.4 has no colour-scheme hint: the appearance is the palette in effect. Dark when the Window colour is
// darker (HSL lightness) than the WindowText colour; equal lightness counts as light.
bool isDark(const QPalette& palette);
// The widget's palette at the moment of the call, which follows its parents and the application palette.
bool isDark(const QWidget& widget);

// The colour's dark or light value by isDark, decided anew on every call.
QColor resolve(const Color& color, const QPalette& palette);
QColor resolve(const Color& color, const QWidget& widget);

// The colour with `light`'s light value and `dark`'s dark value.
Color dynamicColor(Color light, Color dark);

}  // namespace vx
