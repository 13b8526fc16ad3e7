/*
 * Lays out and paints a grouping view around its single content view. placeContent fits that view
 * inside whenever the title, title position, box type, border width, margins or size change.
 * paintEvent draws the title band, then the frame chosen by the box type. Both cut the same
 * one-line title band from the top or the bottom, so the content and the frame stay aligned.
 * Colour and radius setters only repaint, since they never move the content.
 */
#include "ui/Box.hpp"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

#include "ui/PaletteColor.hpp"
#include "ui/RoundedRect.hpp"

namespace vx::ui {

Box::Box(QWidget* parent) : View(parent), content_(new View(this)) {}

Box::~Box() = default;

void Box::setTitle(const QString& title) {
    title_ = title;
    placeContent();
    update();
}

void Box::setTitlePosition(TitlePosition position) {
    titlePosition_ = position;
    placeContent();
    update();
}

void Box::setBoxType(BoxType type) {
    boxType_ = type;
    placeContent();
    update();
}

void Box::setBorderWidth(double width) {
    borderWidth_ = width;
    placeContent();
    update();
}

void Box::setBorderColor(std::shared_ptr<const PaletteColor> color) {
    borderColor_ = std::move(color);
    update();
}

void Box::setFillColor(std::shared_ptr<const PaletteColor> color) {
    fillColor_ = std::move(color);
    update();
}

void Box::setCornerRadius(double radius) {
    cornerRadius_ = radius;
    update();
}

void Box::setContentViewMargins(QSizeF margins) {
    margins_ = margins;
    placeContent();
}

bool Box::showsTitle() const { return titlePosition_ != TitlePosition::noTitle && !title_.isEmpty(); }

bool Box::titleAtTop() const {
    return titlePosition_ == TitlePosition::aboveTop || titlePosition_ == TitlePosition::atTop ||
           titlePosition_ == TitlePosition::belowTop;
}

void Box::placeContent() {
    QRectF area = rect();
    if (showsTitle()) {
        const int band = fontMetrics().height();
        // Takes one line height off the top for the three top positions and off the bottom
        // otherwise; e.g. a 13-pixel line on a 100-high box leaves rows 13 to 100, or 0 to 87.
        area.adjust(0, titleAtTop() ? band : 0, 0, titleAtTop() ? 0 : -band);
    }
    // Only a custom box steps in by its border width; the other types draw a style frame or a
    // line.
    if (boxType_ == BoxType::custom) area.adjust(borderWidth_, borderWidth_, -borderWidth_, -borderWidth_);
    // With margins (5, 5) and border 1, a 200 x 100 custom box without a title puts its content at
    // (6, 6), sized 188 x 88.
    area.adjust(margins_.width(), margins_.height(), -margins_.width(), -margins_.height());
    content_->setGeometry(area.toRect());
}

void Box::resizeEvent(QResizeEvent* event) {
    View::resizeEvent(event);
    placeContent();
}

void Box::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF frame = rect();
    if (showsTitle()) {
        const int band = fontMetrics().height();
        const QRectF titleRect = titleAtTop() ? QRectF(0, 0, width(), band) : QRectF(0, height() - band, width(), band);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter, title_);
        frame.adjust(0, titleAtTop() ? band : 0, 0, titleAtTop() ? 0 : -band);
    }
    switch (boxType_) {
        case BoxType::custom: {
            if (fillColor_) painter.fillPath(roundedRect(frame, cornerRadius_), fillColor_->resolve(palette()));
            const QColor border = borderColor_ ? borderColor_->resolve(palette()) : palette().color(QPalette::Mid);
            painter.fillPath(borderRing(frame, cornerRadius_, borderWidth_), border);
            break;
        }
        case BoxType::separator:
            // A one-pixel line through the vertical centre of the area the title leaves.
            painter.fillRect(QRectF(frame.left(), frame.center().y() - 0.5, frame.width(), 1), palette().color(QPalette::Mid));
            break;
        case BoxType::primary: {
            QStyleOptionFrame option;
            option.initFrom(this);
            option.rect = frame.toRect();
            style()->drawPrimitive(QStyle::PE_FrameGroupBox, &option, &painter, this);
            break;
        }
    }
}

}  // namespace vx::ui
