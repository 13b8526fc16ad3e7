#include "Assets/ArtworkImage.hpp"

#include <QGuiApplication>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QWidget>
#include <QXmlStreamReader>

#include "Assets/Appearance.hpp"
#include "Assets/TemplateImage.hpp"

namespace vx {

namespace {

// A paint attribute and its value, in either quotes: the drawings are the catalogue's own, checked when it is
// built, so their paint is found where it is written.
const QRegularExpression& paintPattern() {
    static const QRegularExpression pattern(
        QStringLiteral(R"re(\b(fill|stroke|stop-color|solid-color|viewport-fill)(\s*=\s*)(["'])(.*?)\3)re"));
    return pattern;
}

// The drawing as it looks under a palette: currentColor in `text`, and the dark inks in place when `dark`.
QByteArray recoloured(const QByteArray& svg, const QColor& text, const DarkInks& dark) {
    const QString source = QString::fromUtf8(svg);
    QString out;
    qsizetype copied = 0;
    QRegularExpressionMatchIterator matches = paintPattern().globalMatch(source);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        const QString value = match.captured(4).trimmed();
        QString replaced = value;
        if (value.compare(QLatin1String("currentColor"), Qt::CaseInsensitive) == 0) {
            replaced = text.name(QColor::HexRgb);
        } else if (QColor::isValidColorName(value)) {
            const QRgb drawn = QColor::fromString(value).rgba();
            for (const auto& [light, darkInk] : dark) {
                if (light.rgba() == drawn) {
                    replaced = darkInk.name(QColor::HexRgb);
                }
            }
        }
        out += QStringView(source).mid(copied, match.capturedStart(4) - copied);
        out += replaced;
        copied = match.capturedEnd(4);
    }
    out += QStringView(source).mid(copied);
    return out.toUtf8();
}

class ArtworkIconEngine final : public QIconEngine {
public:
    explicit ArtworkIconEngine(QByteArray svg) : svg_(std::move(svg)), inks_(darkInks(svg_).value_or(DarkInks())) {
        natural_ = QSvgRenderer(svg_).defaultSize();
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        QPaintDevice* device = painter->device();
        const qreal scale = device != nullptr ? device->devicePixelRatioF() : 1.0;
        const auto* widget = dynamic_cast<const QWidget*>(device);
        const QPalette palette = widget != nullptr ? widget->palette() : QGuiApplication::palette();
        painter->drawPixmap(rect, draw(rect.size() * scale, scale, palette, mode));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return draw(actualSize(size, mode, state), 1.0, QGuiApplication::palette(), mode);
    }

    // Qt passes the size in device pixels here.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        return draw(actualSize(size, mode, state), scale, QGuiApplication::palette(), mode);
    }

    // The drawing's proportions within `size`, as Qt's own SVG icons have them.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        return natural_.scaled(size, Qt::KeepAspectRatio);
    }

    QIconEngine* clone() const override { return new ArtworkIconEngine(svg_); }
    QString key() const override { return QStringLiteral("vx.artwork"); }

    // `pixels` in device pixels, filled with the drawing: they come in its proportions (actualSize, QIcon::paint).
    QPixmap draw(QSize pixels, qreal ratio, const QPalette& palette, QIcon::Mode mode) const {
        const QColor text = palette.color(QPalette::Active, QPalette::WindowText);
        QSvgRenderer renderer(recoloured(svg_, text, isDark(palette) ? inks_ : DarkInks()));
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            renderer.render(&painter);
        }
        QPixmap drawn = QPixmap::fromImage(std::move(image));
        if (mode == QIcon::Disabled) {
            // Qt's fading of a disabled icon, as the plain SVG icon had it: the ink fades with the rest.
            drawn = QIcon(drawn).pixmap(pixels, 1.0, QIcon::Disabled);
        }
        drawn.setDevicePixelRatio(ratio);
        return drawn;
    }

private:
    QByteArray svg_;
    DarkInks inks_;
    QSize natural_;
};

}  // namespace

QIcon artworkIcon(QByteArray svg) { return QIcon(new ArtworkIconEngine(std::move(svg))); }

QPixmap artworkPixmap(const QByteArray& svg, QSize size, qreal ratio, const QPalette& palette) {
    return ArtworkIconEngine(svg).draw((QSizeF(size) * ratio).toSize(), ratio, palette, QIcon::Normal);
}

std::optional<DarkInks> darkInks(const QByteArray& svg) {
    QXmlStreamReader reader(svg);
    while (!reader.atEnd() && reader.readNext() != QXmlStreamReader::StartElement) {
    }
    const QStringView listed = reader.attributes().value(QLatin1String("data-dark-inks"));
    static const QRegularExpression pair(QStringLiteral("^(#[0-9A-Fa-f]{6})=(#[0-9A-Fa-f]{6})$"));
    DarkInks inks;
    for (const QString& word : listed.toString().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = pair.match(word);
        if (!match.hasMatch()) {
            return std::nullopt;
        }
        inks.emplace_back(QColor::fromString(match.captured(1)), QColor::fromString(match.captured(2)));
    }
    return inks;
}

}  // namespace vx
