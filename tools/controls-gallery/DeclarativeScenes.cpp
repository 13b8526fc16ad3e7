/*
 * Renders small declarative views offscreen into ARGB images and reads chosen pixels. Each scene
 * returns its image together with JSON member text. declarativeScene picks a scene by name. The
 * plain-list and view-that-fits scenes run under feature level 14 or, with the "-12" names, level
 * 12, which is set in the dependency values while the view is hosted, so the same view is measured
 * at both levels. hostedPicture is the one renderer all scenes share.
 */
#include "controls-gallery/DeclarativeScenes.hpp"

#include <QPixmap>

#include "Util/Controls/Backport.hpp"
#include "Util/Controls/Ext+View.hpp"
#include "Util/Controls/PlainList.hpp"
#include "declarative/HostingView.hpp"
#include "dependencies/WithDependencies.hpp"
#include "ui/FeatureLevel.hpp"

namespace vx::gallery {

using namespace declarative;

namespace {
// Not the catalogue's colour value: the view.
using Color = declarative::Color;

// Yields a quoted "#rrggbb" string; alpha is not part of it.
std::string hex(const QColor& colour) { return "\"" + colour.name(QColor::HexRgb).toStdString() + "\""; }

template <class Operation>
auto atLevel(int level, Operation&& operation) {
    // Sets ui::featureLevel to `level` only in the dependency values the operation runs under, and
    // passes on the operation's result, the image the callers use.
    return deps::withDependencies([&](deps::DependencyValues& values) { ui::featureLevel.set(values, level); },
                                  std::forward<Operation>(operation));
}

Picture plainList(int level) {
    // Three rows 30 pixels high fill the 90-pixel host exactly: y 0–29, 30–59 and 60–89.
    const View rows = Group({Color(QColor(0xFF, 0x00, 0x00)).frame(std::nullopt, 30), Color(QColor(0x00, 0xFF, 0x00)).frame(std::nullopt, 30),
                             Color(QColor(0x00, 0x00, 0xFF)).frame(std::nullopt, 30)});
    const QImage image = atLevel(level, [&] { return hostedPicture(PlainList(rows), QSize(200, 90)); });
    // A separator is a pixel row at the bottom of a row that is not the row's colour.
    int separators = 0;
    // y 29 and 59 are the last pixel rows of the first two rows; each is compared with the pixel 5
    // rows above in the same row. The last row's bottom is not checked, so the count is 0 to 2.
    for (int y : {29, 59})
        if (image.pixelColor(100, y) != image.pixelColor(100, y - 5)) ++separators;
    // y 15, 45 and 75 are the middles of the three rows; x 0 and 199 are the left and right edges
    // of the first row.
    return {image, "\"rows\": [" + hex(image.pixelColor(100, 15)) + ", " + hex(image.pixelColor(100, 45)) + ", " +
                       hex(image.pixelColor(100, 75)) + "], \"separators\": " + std::to_string(separators) +
                       ", \"edges\": [" + hex(image.pixelColor(0, 15)) + ", " + hex(image.pixelColor(199, 15)) + "]"};
}

Picture viewThatFits(int level) {
    const QColor red(0xFF, 0, 0), green(0, 0xFF, 0), blue(0, 0, 0xFF);
    const QImage image = atLevel(level, [&] {
        // Candidates 400, 150 and 50 wide are offered to a 200-wide host that fits horizontally
        // only. The centre pixel names the colour drawn, or "none" when it matches no candidate
        // exactly.
        return hostedPicture(Backport::ViewThatFits(AxisSet::horizontalOnly(),
                                                    Group({Color(red).frame(400, 20), Color(green).frame(150, 20), Color(blue).frame(50, 20)})),
                             QSize(200, 20));
    });
    const QColor centre = image.pixelColor(100, 10);
    const char* shown = centre == red ? "red" : centre == green ? "green" : centre == blue ? "blue" : "none";
    return {image, std::string("\"shown\": \"") + shown + "\""};
}

Picture corner() {
    const QImage image =
        hostedPicture(backport(Color(QColor(0x20, 0x50, 0xA0)).frame(120, 80)).continuousCornerRadius(16), QSize(120, 80));
    // The alpha at (0, 0) shows whether the corner was cut away; the top-middle and centre pixels
    // show the edge and the fill.
    return {image, "\"cornerAlpha\": " + std::to_string(image.pixelColor(0, 0).alpha()) + ", \"edge\": " +
                       hex(image.pixelColor(60, 0)) + ", \"centre\": " + hex(image.pixelColor(60, 40))};
}

Picture roundedBorderScene() {
    const QImage image = hostedPicture(vx::roundedBorder(Color::clear().frame(120, 80), ui::FixedColor::make(QColor(0xFF, 0xFF, 0xFF)),
                                                         ui::FixedColor::make(QColor(0xFF, 0x00, 0x00)), 12, 2),
                                       QSize(120, 80));
    // The size reported is the constant 120 × 80, not a measured one; only the corner alpha, the
    // top-middle pixel and the centre are read from the image.
    return {image, "\"size\": [120, 80], \"cornerAlpha\": " + std::to_string(image.pixelColor(0, 0).alpha()) +
                       ", \"border\": " + hex(image.pixelColor(60, 0)) + ", \"centre\": " + hex(image.pixelColor(60, 40))};
}

}  // namespace

QImage hostedPicture(const View& view, QSize size) {
    HostingView host(view);
    // With a translucent background, pixels the view leaves undrawn keep alpha 0 in the grab,
    // which the corner checks rely on.
    host.setAttribute(Qt::WA_TranslucentBackground);
    host.resize(size);
    // Converting to ARGB32 gives every caller the same pixel format and keeps alpha when
    // pixelColor reads it.
    return host.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

const std::vector<std::string>& declarativeSceneNames() {
    // Each name has a matching branch in declarativeScene below.
    static const std::vector<std::string> names{"plain-list", "plain-list-12", "view-that-fits", "view-that-fits-12", "corner",
                                                  "rounded-border"};
    return names;
}

std::optional<Picture> declarativeScene(const std::string& name) {
    if (name == "plain-list") return plainList(14);
    if (name == "plain-list-12") return plainList(12);
    if (name == "view-that-fits") return viewThatFits(14);
    if (name == "view-that-fits-12") return viewThatFits(12);
    if (name == "corner") return corner();
    if (name == "rounded-border") return roundedBorderScene();
    return std::nullopt;
}

}  // namespace vx::gallery
