/*
 * Checks that VXWebView draws its layer appearance (fill, border and rounded corners) around a web
 * engine page. The first test uses a transparent page, so the fill shows through. The second uses
 * an opaque page, which covers the fill but stays inside the border and corners. Each test waits
 * for loadFinished through execUntil, then grabs the view and samples three pixels: the centre, a
 * point inside the top border, and the corner.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QUrl>
#include <QWebEnginePage>
#include <memory>

#include "Assets/AppearanceColor.hpp"
#include "Util/Controls/WebView/VXWebView.hpp"
#include "support/qt/QtTestApplication.hpp"
#include "ui/Layer.hpp"

namespace vx {
namespace {

using vx::testing::execUntil;

// Passes the same colour for both constructor arguments, so the pixel checks do not depend on
// which of the two the view uses.
std::shared_ptr<const AppearanceColor> plain(QColor color) { return std::make_shared<const AppearanceColor>(color, color); }

TEST(VXWebView, TheLayerAppearanceShowsOnABlankPage) {
    QWidget window;
    window.setAttribute(Qt::WA_TranslucentBackground);
    window.resize(120, 80);
    // The window is the parent and owns the view, which is why the raw new is never deleted here.
    auto* view = new VXWebView(QRectF(0, 0, 120, 80), nullptr, &window);
    // A new view has no fill and a zero radius until the appearance is set.
    EXPECT_EQ(view->bgColor(), nullptr);
    EXPECT_EQ(view->cornerRadius(), 0);
    // A blank page that lets the layer's fill show through.
    view->page()->setBackgroundColor(Qt::transparent);
    bool loaded = false;
    QObject::connect(view, &QWebEngineView::loadFinished, [&](bool ok) { loaded = ok; });
    view->setHtml(QStringLiteral("<html><body></body></html>"));
    window.show();
    // loaded takes the ok flag, so a failed load fails the test just as a 30 second timeout does.
    ASSERT_TRUE(execUntil([&] { return loaded; }, std::chrono::seconds(30)));

    const auto blue = plain(QColor(0x20, 0x50, 0xA0));
    const auto red = plain(QColor(0xFF, 0x00, 0x00));
    view->setBgColor(blue);
    view->setBorderColor(red);
    ui::Layer::find(*view)->setBorderWidth(4);
    // A negative radius is read back as its magnitude: -16 gives 16, as the check below shows.
    view->setCornerRadius(-16);
    EXPECT_EQ(view->bgColor(), blue);
    EXPECT_EQ(view->borderColor(), red);
    EXPECT_EQ(view->cornerRadius(), 16);

    const QImage image = view->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(image.size(), QSize(120, 80));
    // On the 120×80 view, (60, 40) is the centre and (60, 1) lies inside the 4 pixel border. (0,
    // 0) lies outside the 16 pixel corner arc, so it is transparent on the translucent window.
    EXPECT_EQ(image.pixelColor(60, 40), QColor(0x20, 0x50, 0xA0)) << "the fill under the page";
    EXPECT_EQ(image.pixelColor(60, 1), QColor(0xFF, 0x00, 0x00)) << "the border over it";
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << "the rounded corner";
}

TEST(VXWebView, APageDrawsOverTheFillAndInsideTheBorderAndCorners) {
    QWidget window;
    window.resize(120, 80);
    auto* view = new VXWebView(QRectF(0, 0, 120, 80), nullptr, &window);
    bool loaded = false;
    QObject::connect(view, &QWebEngineView::loadFinished, [&](bool ok) { loaded = ok; });
    view->setHtml(QStringLiteral("<html><body style='margin:0;background:#00a000'></body></html>"));
    // The appearance is set before the page loads; the page must still end up under the border and
    // inside the corners.
    view->setBgColor(plain(QColor(0x20, 0x50, 0xA0)));
    view->setBorderColor(plain(QColor(0xFF, 0x00, 0x00)));
    ui::Layer::find(*view)->setBorderWidth(4);
    view->setCornerRadius(16);
    window.show();
    ASSERT_TRUE(execUntil([&] { return loaded; }, std::chrono::seconds(30)));
    // The page paints a frame or two after it has loaded.
    QImage image;
    // The result is ignored: if green never shows within 10 seconds, the checks below report the
    // last grabbed image.
    execUntil(
        [&] {
            image = view->grab().toImage().convertToFormat(QImage::Format_ARGB32);
            return image.pixelColor(60, 40) == QColor(0x00, 0xA0, 0x00);
        },
        std::chrono::seconds(10));
    EXPECT_EQ(image.pixelColor(60, 40), QColor(0x00, 0xA0, 0x00));
    EXPECT_EQ(image.pixelColor(60, 1), QColor(0xFF, 0x00, 0x00));
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
}

}  // namespace
}  // namespace vx
