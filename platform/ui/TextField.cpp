/*
 * Draws a label's text inside a widget and tells layout how big it is. Setters store state and
 * then either call changed(), which invalidates the intrinsic size and repaints, when the change
 * can alter the size, or only update() when just colour or direction changes. wrapsLines() and
 * textFlags() choose between wrapped and single-line text. sizeHint(), heightForWidth() and
 * paintEvent() share the same insets and flags, so what is measured matches what is drawn.
 */
#include "ui/TextField.hpp"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

#include "ui/PaletteColor.hpp"

namespace vx::ui {

namespace {

// Between the text and the field's edges: a label's plain inset, a bezel's wider one.
constexpr int kInset = 2;
constexpr int kBezelInset = 4;

}  // namespace

TextField::TextField(QWidget* parent) : Control(parent) {}

TextField::~TextField() = default;

// setWraps runs before setLineBreakMode, so a single-line label ends with `mode`. A multi-line
// label goes from the default byClipping to byWordWrapping, and its `mode` argument is ignored.
void TextField::configureLabel(bool singleLine, LineBreakMode mode) {
    setTranslatesAutoresizingMaskIntoConstraints(false);
    setUsesSingleLineMode(singleLine);
    setEditable(false);
    setBezeled(false);
    setDrawsBackground(true);
    setBackgroundColor(FixedColor::make(Qt::transparent));
    setWraps(!singleLine);
    if (singleLine) setLineBreakMode(mode);
    setScrollable(false);
}

// Used by every setter that can change the measured size.
void TextField::changed() {
    invalidateIntrinsicContentSize();
    update();
}

void TextField::setStringValue(const QString& text) {
    text_ = text;
    changed();
}

void TextField::setUsesSingleLineMode(bool single) {
    singleLine_ = single;
    changed();
}

void TextField::setBezeled(bool bezeled) {
    bezeled_ = bezeled;
    changed();
}

// Fill and colours never change the size, so only a repaint is needed.
void TextField::setDrawsBackground(bool draws) {
    drawsBackground_ = draws;
    update();
}

void TextField::setBackgroundColor(std::shared_ptr<const PaletteColor> color) {
    background_ = std::move(color);
    update();
}

void TextField::setTextColor(std::shared_ptr<const PaletteColor> color) {
    textColor_ = std::move(color);
    update();
}

bool TextField::wraps() const noexcept {
    return lineBreakMode_ == LineBreakMode::byWordWrapping || lineBreakMode_ == LineBreakMode::byCharWrapping;
}

void TextField::setWraps(bool wraps) {
    // Leaves a mode that already agrees untouched: setWraps(true) keeps byCharWrapping, and
    // setWraps(false) keeps a truncating mode.
    if (wraps == this->wraps()) return;
    setLineBreakMode(wraps ? LineBreakMode::byWordWrapping : LineBreakMode::byClipping);
}

void TextField::setLineBreakMode(LineBreakMode mode) {
    lineBreakMode_ = mode;
    changed();
}

void TextField::setBaseWritingDirection(WritingDirection direction) {
    direction_ = direction;
    // Unsetting lets the widget take its layout direction from its parent again.
    if (direction == WritingDirection::natural)
        unsetLayoutDirection();
    else
        setLayoutDirection(direction == WritingDirection::rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    update();
}

// Single-line mode wins: a single-line field in byWordWrapping is drawn on one line, uncut, and
// clipped by the rect.
bool TextField::wrapsLines() const { return !singleLine_ && wraps(); }

int TextField::textFlags() const {
    int flags = Qt::AlignTop | Qt::AlignLeading;
    if (wrapsLines()) flags |= lineBreakMode_ == LineBreakMode::byCharWrapping ? Qt::TextWrapAnywhere : Qt::TextWordWrap;
    return flags;
}

QString TextField::displayedLine(int width) const {
    QString line = text_;
    // Newlines become spaces so a multi-line string still fits on one line; clipping and wrapping
    // modes return it uncut.
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QFontMetrics metrics = fontMetrics();
    switch (lineBreakMode_) {
        case LineBreakMode::byTruncatingHead: return metrics.elidedText(line, Qt::ElideLeft, width);
        case LineBreakMode::byTruncatingMiddle: return metrics.elidedText(line, Qt::ElideMiddle, width);
        case LineBreakMode::byTruncatingTail: return metrics.elidedText(line, Qt::ElideRight, width);
        default: return line;
    }
}

QSize TextField::sizeHint() const {
    const int inset = bezeled_ ? kBezelInset : kInset;
    const QFontMetrics metrics = fontMetrics();
    // Wrapping text is measured with flags 0, which breaks only at newlines, so the hint is the
    // width of the longest unwrapped line. A single line is measured at unlimited width so nothing
    // is elided.
    const QSize text = wrapsLines() ? metrics.size(0, text_) : QSize(metrics.horizontalAdvance(displayedLine(QWIDGETSIZE_MAX)), metrics.height());
    // The horizontal inset is always added on both sides, the vertical one only with a bezel, as
    // in paintEvent. For example, text 50×14 gives 54×14 plain and 58×22 bezeled. Empty text still
    // gets one line's height.
    return {text.width() + 2 * inset, std::max(text.height(), metrics.height()) + (bezeled_ ? 2 * inset : 0)};
}

bool TextField::hasHeightForWidth() const { return wrapsLines(); }

int TextField::heightForWidth(int width) const {
    if (!wrapsLines()) return sizeHint().height();
    const int inset = bezeled_ ? kBezelInset : kInset;
    // The max keeps the wrap width positive when `width` is within the insets; for example, width
    // 3 with inset 2 wraps at 1.
    const QRect bounds = fontMetrics().boundingRect(QRect(0, 0, std::max(1, width - 2 * inset), QWIDGETSIZE_MAX), textFlags(), text_);
    return std::max(bounds.height(), fontMetrics().height()) + (bezeled_ ? 2 * inset : 0);
}

void TextField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The background is filled before the bezel so the frame is drawn on top of it.
    if (drawsBackground_) painter.fillRect(rect(), background_ ? background_->resolve(palette()) : palette().color(QPalette::Base));
    if (bezeled_) {
        QStyleOptionFrame option;
        option.initFrom(this);
        option.lineWidth = 1;
        style()->drawPrimitive(QStyle::PE_FrameLineEdit, &option, &painter, this);
    }
    const int inset = bezeled_ ? kBezelInset : kInset;
    const QRect area = rect().adjusted(inset, bezeled_ ? inset : 0, -inset, bezeled_ ? -inset : 0);
    painter.setPen(textColor_ ? textColor_->resolve(palette()) : palette().color(QPalette::WindowText));
    const int flags = textFlags();
    if (wrapsLines())
        painter.drawText(area, flags, text_);
    else
        painter.drawText(area, flags | Qt::TextSingleLine, displayedLine(area.width()));
}

}  // namespace vx::ui
