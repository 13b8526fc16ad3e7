#pragma once

#include <QByteArray>
#include <QIcon>

#include <memory>

class QPalette;

namespace vx {

namespace ui {
class PaletteColor;
}

// A template image stands for its shape alone: it is drawn in one colour, chosen when it is drawn, where the
// drawing is opaque, and transparent elsewhere. Without `ink` the colour is the text colour of the palette in
// effect (WindowText, of the disabled group for a disabled icon), so the image follows the appearance as the
// text around it does; with `ink`, that colour resolved by the same palette. The palette is the one of the
// widget being painted on, else the application's. Drawn afresh at every size and pixel ratio.
QIcon inkedIcon(QIcon shape, std::shared_ptr<const ui::PaletteColor> ink = nullptr);

// The shape of `icon` at `size` (logical pixels) and `ratio`, filled with the colour `inkedIcon` would use
// under `palette`: for views that keep a picture rather than painting the icon.
QPixmap inkedPixmap(const QIcon& icon, QSize size, qreal ratio, const QPalette& palette);

// Whether an SVG drawing is a template: its only paint is "currentColor" (besides "none"). A drawing that
// names any other colour is artwork (ArtworkImage.hpp).
bool isTemplateDrawing(const QByteArray& svg);

}  // namespace vx
