/*
 * Builds each view scene of the gallery. A scene draws one control, or an image made with one,
 * grabs the result into a QImage, and reads facts from chosen pixels or from the control's state,
 * formatted as members of one JSON object. viewScene maps a scene name to the function that builds
 * it, and viewSceneNames lists the same names. Scenes that need the window shown or events
 * delivered take the application and spin its loop with runUntil, always bounded by a timeout,
 * before grabbing; the others grab the window or image straight away.
 */
#include "controls-gallery/ViewScenes.hpp"

#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <memory>

#include "Assets/AppearanceColor.hpp"
#include "Util/Controls/CloseButton.hpp"
#include "Util/Controls/Ext+Image.hpp"
#include "Util/Controls/Ext+NSView+VXView.hpp"
#include "Util/Controls/Ext+NSView.hpp"
#include "Util/Controls/VXProgressIndicator.hpp"
#include "ui/Application.hpp"
#include "ui/Button.hpp"
#include "ui/Layer.hpp"
#include "ui/Window.hpp"

namespace vx::gallery {

namespace {

// Counts the clicks a button sends it.
class ClickCounter : public QObject {
    Q_OBJECT
public:
    int clicks = 0;

public Q_SLOTS:
    // closeButton names this slot by its string "clicked" as the button's action, so each click
    // the button sends adds one.
    void clicked() { ++clicks; }
};

// Quoted so it drops into the facts as a JSON string; HexRgb leaves out alpha, so pure red gives
// "\"#ff0000\"" whatever its transparency.
std::string hex(QColor colour) { return "\"" + colour.name(QColor::HexRgb).toStdString() + "\""; }

// A JSON array of width then height, e.g. "[120, 80]" for the layer scene's window.
std::string size(const QImage& image) {
    return "[" + std::to_string(image.width()) + ", " + std::to_string(image.height()) + "]";
}

// Stops at the first pixel with any alpha; an image with no pixels counts as all clear.
bool allClear(const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() != 0) return false;
    return true;
}

// A borderless window of `width` x `height` that shows what lies under it where nothing is drawn.
std::shared_ptr<ui::Window> clearWindow(const char* title, int width, int height) {
    auto window = ui::Window::make();
    window->setTitle(title);
    window->setStyleMask(ui::StyleMask::borderless);
    window->setAttribute(Qt::WA_TranslucentBackground);
    window->resize(width, height);
    return window;
}

// The opaque mid grey (0x80 in each channel) is the backdrop the running spinner is measured
// against.
std::shared_ptr<ui::Window> greyWindow(const char* title, int width, int height) {
    auto window = ui::Window::make();
    window->setTitle(title);
    window->setStyleMask(ui::StyleMask::borderless);
    window->setBackgroundColor(QColor(0x80, 0x80, 0x80));
    window->resize(width, height);
    return window;
}

// The one colour is given for both of AppearanceColor's arguments.
std::shared_ptr<const AppearanceColor> plain(QColor colour) { return std::make_shared<const AppearanceColor>(colour, colour); }

// Drawn over a clear window so that whatever the radius removes at the corners grabs as
// transparent: cornerAlpha reads pixel (0, 0), border reads (60, 1) inside the 4-pixel top border,
// centre reads (60, 40). cornerRadius reports what the view holds after setCornerRadius, cut to an
// int, so the -16 scene shows what a negative request became.
Picture layer(double radius) {
    auto window = clearWindow("Layer", 120, 80);
    // Released from its unique pointer so that the window, made its parent next, holds it.
    VXView* view = VXView::make(QRectF(0, 0, 120, 80)).release();
    view->setParent(window.get());
    view->setBgColor(plain(QColor(0x20, 0x50, 0xA0)));
    view->setBorderColor(plain(QColor(0xFF, 0x00, 0x00)));
    view->layer()->setBorderWidth(4);
    view->setCornerRadius(radius);
    // Converted to ARGB32 so pixelColor reports alpha from a format that has it.
    const QImage image = window->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    return {image, "\"size\": " + size(image) + ", \"cornerRadius\": " + std::to_string(int(view->cornerRadius())) +
                       ", \"cornerAlpha\": " + std::to_string(image.pixelColor(0, 0).alpha()) +
                       ", \"border\": " + hex(image.pixelColor(60, 1)) + ", \"centre\": " + hex(image.pixelColor(60, 40))};
}

// A view pinned with insets of 10 inside a 200 x 100 window; shown, the window lays it out.
Picture pin(ui::Application& app) {
    auto window = greyWindow("Pin", 200, 100);
    auto* child = new ui::View;
    child->setWantsLayer(true);
    child->layer()->setBackgroundColor(plain(QColor(0x20, 0x50, 0xA0)));
    addSubviews(*window, {child});
    pinEdges(child, window.get(), EdgeInsets{10, 10, 10, 10});
    window->orderFront();
    // Waits at most 2 seconds for the window to show, so the child's geometry is read after
    // layout; insets of 10 in a 200 x 100 window would give "child": [10, 10, 180, 80].
    app.runUntil([&] { return window->isVisible(); }, std::chrono::seconds(2));
    const QRect f = child->geometry();
    Picture picture{window->grab().toImage(), "\"child\": [" + std::to_string(f.x()) + ", " + std::to_string(f.y()) + ", " +
                                                   std::to_string(f.width()) + ", " + std::to_string(f.height()) + "]"};
    // Closed once grabbed so the window does not stay on screen during later scenes.
    window->close();
    return picture;
}

// A black antialiased disc filling a clear 32 x 32 pixmap becomes a mask icon tinted green; centre
// (16, 16) lies inside the disc and shows the tint, corner (0, 0) lies outside it and shows
// whether the clear area stayed clear.
Picture tint() {
    QPixmap disc(32, 32);
    disc.fill(Qt::transparent);
    {
        QPainter painter(&disc);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawEllipse(QRectF(0, 0, 32, 32));
    }
    QIcon mask(disc);
    mask.setIsMask(true);
    // Asked for at 32 x 32 with a pixel ratio of 1.0, so image pixels line up with the disc's
    // coordinates.
    const QImage image = tinted(mask, QColor(0x00, 0xA0, 0x00)).pixmap(QSize(32, 32), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
    return {image, "\"size\": " + size(image) + ", \"centre\": " + hex(image.pixelColor(16, 16)) +
                       ", \"cornerAlpha\": " + std::to_string(image.pixelColor(0, 0).alpha())};
}

Picture spinner(VXProgressIndicator::SpinnerAppearance appearance, bool stopped) {
    // Stopped, the spinner is checked on a clear window, where allClear tells whether anything is
    // still drawn; running, it sits on grey so ticks lighter or darker than the grey show up.
    auto window = stopped ? clearWindow("Spinner", 22, 22) : greyWindow("Spinner", 22, 22);
    auto* indicator = new VXProgressIndicator(appearance, window.get());
    window->show();
    if (stopped) indicator->stop();
    // Read while the window is still shown, whereas isAnimating below is read after the window has
    // closed.
    const bool ticking = indicator->isTicking();
    const QImage image = window->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    window->close();
    std::string facts = "\"size\": " + size(image) + ", \"animating\": " + (indicator->isAnimating() ? "true" : "false") +
                        ", \"ticking\": " + (ticking ? "true" : "false");
    if (stopped) return {image, facts + ", \"transparent\": " + (allClear(image) ? "true" : "false")};
    // Starting at the opposite extremes, the first pixel sets both bounds.
    int lightest = 0, darkest = 255;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            lightest = std::max(lightest, image.pixelColor(x, y).lightness());
            darkest = std::min(darkest, image.pixelColor(x, y).lightness());
        }
    // Lighter wins when both occur: lightest 0xC0 with darkest 0x20 gives "lighter"; a grab with
    // lightness exactly 0x80 everywhere gives "none".
    const char* ticks = lightest > 0x80 ? "lighter" : darkest < 0x80 ? "darker" : "none";
    return {image, facts + ", \"ticks\": \"" + ticks + "\""};
}

// An ordinary window made key, so the Escape key click reaches it; the facts count the clicks the
// button sent in answer.
Picture closeButton(ui::Application& app) {
    auto window = ui::Window::make();
    window->setTitle("Close button");
    window->resize(100, 60);
    std::unique_ptr<ui::Button> made = makeCloseButton();
    ui::Button* button = made.release();
    button->setParent(window.get());
    button->setGeometry(QRect(QPoint(8, 8), button->sizeHint()));
    ClickCounter counter;
    button->setTarget(&counter);
    button->setAction("clicked");
    window->makeKeyAndOrderFront();
    // Waits at most 2 seconds for the window to become active before grabbing and sending the key.
    app.runUntil([&] { return window->isActiveWindow(); }, std::chrono::seconds(2));
    const QImage image = window->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    QTest::keyClick(window.get(), Qt::Key_Escape);
    // Returns as soon as the first click arrives, or after 2 seconds with none.
    app.runUntil([&] { return counter.clicks > 0; }, std::chrono::seconds(2));
    // Long enough for a second click to land, were there one.
    app.runUntil([] { return false; }, std::chrono::milliseconds(200));
    window->close();
    return {image, "\"clickedByEscape\": " + std::to_string(counter.clicks)};
}

}  // namespace

// Each name here must be one viewScene answers; the order is the one --help shows after main's own
// scenes.
const std::vector<std::string>& viewSceneNames() {
    static const std::vector<std::string> names{"layer",        "layer-negative",  "tint",        "spinner-light",
                                                "spinner-dark", "spinner-stopped", "close-button", "pin"};
    return names;
}

// Gives nullopt for any other name, which lets main try its other kinds of scene.
std::optional<Picture> viewScene(ui::Application& app, const std::string& name) {
    using A = VXProgressIndicator::SpinnerAppearance;
    if (name == "layer") return layer(16);
    if (name == "layer-negative") return layer(-16);
    if (name == "tint") return tint();
    if (name == "spinner-light") return spinner(A::light, false);
    if (name == "spinner-dark") return spinner(A::dark, false);
    // The stopped scene uses the default appearance.
    if (name == "spinner-stopped") return spinner(A::default_, true);
    if (name == "close-button") return closeButton(app);
    if (name == "pin") return pin(app);
    return std::nullopt;
}

}  // namespace vx::gallery

#include "ViewScenes.moc"
