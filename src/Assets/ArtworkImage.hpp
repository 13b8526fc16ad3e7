#pragma once

#include <QByteArray>
#include <QColor>
#include <QIcon>

#include <optional>
#include <utility>
#include <vector>

class QPalette;

namespace vx {

// Artwork shows its own colours, save two things that follow the appearance it is drawn in, as the text around
// it does:
// - what it paints "currentColor" takes the text colour of the palette (WindowText), as a template does;
// - under a dark palette (isDark), each colour its root element's `data-dark-inks` names is drawn in the colour
//   given for it there: "#006494=#5AAFDB #FFFFFF=#1F2937", pairs of a colour the drawing paints with, "=", its
//   colour in the dark appearance.
// The palette is the one of the widget painted on, else the application's. Drawn afresh at every size and pixel
// ratio, in the drawing's proportions. A disabled icon is faded, ink and all, as Qt fades any icon.
QIcon artworkIcon(QByteArray svg);

// The drawing at `size` (logical pixels, in the drawing's proportions) and `ratio` as `artworkIcon` draws it under
// `palette`: for views that keep a picture rather than painting the icon.
QPixmap artworkPixmap(const QByteArray& svg, QSize size, qreal ratio, const QPalette& palette);

// The pairs of the drawing's `data-dark-inks` (none when it has none), or nothing when the attribute is not a
// list of "#RRGGBB=#RRGGBB" pairs.
using DarkInks = std::vector<std::pair<QColor, QColor>>;
std::optional<DarkInks> darkInks(const QByteArray& svg);

}  // namespace vx
