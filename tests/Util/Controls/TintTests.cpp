/*
 * Tests vx::tinted. A mask icon comes back as a new icon painted in the given colour wherever the
 * source is opaque, with transparent parts left clear, at 1× and 2× and when painted through a
 * QPainter. A non-mask icon comes back with the same cache key. The catalogue's template and
 * artwork images follow the same rules.
 */
#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include "Assets/Images.hpp"
#include "Util/Controls/Ext+Image.hpp"
#include "support/qt/QtTestApplication.hpp"

namespace {

// A black disc on transparency, 32 × 32: the centre is opaque, the corners are not.
QIcon disc(bool mask) {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::black);
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QRectF(0, 0, 32, 32));
    }
    QIcon icon(pixmap);
    // The mask flag alone decides whether tinted recolours this icon.
    icon.setIsMask(mask);
    return icon;
}

TEST(Tint, MaskIconTakesTheColourWhereOpaque) {
    vx::testing::qtApplication();
    const QColor green(0x00, 0xA0, 0x00);
    const QIcon source = disc(true);
    const QIcon tinted = vx::tinted(source, green);
    // A different cache key shows a new icon was made rather than the source returned.
    EXPECT_NE(tinted.cacheKey(), source.cacheKey());
    for (const qreal scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        const QImage image = tinted.pixmap(QSize(32, 32), scale).toImage();
        ASSERT_EQ(image.size(), QSize(32, 32) * scale);
        // Maps 32 × 32 coordinates onto the scaled pixmap, so (16, 16) is (32, 32) at 2×.
        const auto at = [&](int x, int y) { return image.pixelColor(int(x * scale), int(y * scale)); };
        EXPECT_EQ(at(16, 16), green);
        // Both corners lie outside the disc, so they stay fully transparent.
        EXPECT_EQ(at(0, 0).alpha(), 0);
        EXPECT_EQ(at(31, 31).alpha(), 0);
    }
}

TEST(Tint, DrawnThroughAPainter) {
    vx::testing::qtApplication();
    QImage canvas(32, 32, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    {
        QPainter painter(&canvas);
        vx::tinted(disc(true), QColor(Qt::red)).paint(&painter, QRect(0, 0, 32, 32));
    }
    EXPECT_EQ(canvas.pixelColor(16, 16), QColor(Qt::red));
    // The corner of the tinted icon is transparent, so painting leaves the white canvas showing
    // there.
    EXPECT_EQ(canvas.pixelColor(0, 0), QColor(Qt::white));
}

TEST(Tint, PlainIconComesBackUnchanged) {
    vx::testing::qtApplication();
    const QIcon plain = disc(false);
    EXPECT_EQ(vx::tinted(plain, QColor(Qt::red)).cacheKey(), plain.cacheKey());
}

TEST(Tint, TheCatalogueTemplatesTakeTheTintAndItsArtworkStaysAsDrawn) {
    vx::testing::qtApplication();
    const QIcon clear = vx::Images::clear.image();
    ASSERT_TRUE(clear.isMask());
    const QImage image = vx::tinted(clear, QColor(0xC0, 0x10, 0x80)).pixmap(QSize(24, 24), 1.0).toImage();
    EXPECT_EQ(image.pixelColor(12, 3), QColor(0xC0, 0x10, 0x80));
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);

    const QIcon logo = vx::Images::vortaLogo.image();
    EXPECT_FALSE(logo.isMask());
    // The logo is not a mask, so tinting returns it unchanged.
    EXPECT_EQ(vx::tinted(logo, QColor(Qt::red)).cacheKey(), logo.cacheKey());
}

}  // namespace
