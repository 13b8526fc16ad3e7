/*
 * Implements a push button that shows its pressed look before it sends its action. A mouse press
 * holds it down, and a release inside sends at once. Space, the key equivalent and performClick go
 * through a 100 ms single-shot timer, which releases the button and then sends. sizeHint and
 * paintEvent share one layout for image and title: beside, stacked with 4 pixels between, or
 * overlaid.
 */
#include "ui/Button.hpp"

#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <QTimer>
#include <algorithm>

#include "ui/KeyEquivalent.hpp"

namespace vx::ui {

namespace {

constexpr int kClickMs = 100;
constexpr int kSpacing = 4;

}  // namespace

Button::Button(QWidget* parent) : Control(parent) {
    // Reached with Tab, as with full keyboard access; a click does not take the focus.
    setFocusPolicy(Qt::TabFocus);
    // The timer is a child of the button, so it goes with it; its timeout ends every delayed
    // click.
    clickTimer_ = new QTimer(this);
    clickTimer_->setSingleShot(true);
    clickTimer_->setInterval(kClickMs);
    QObject::connect(clickTimer_, &QTimer::timeout, this, [this] {
        setDown(false);
        sendAction();
    });
}

Button::~Button() = default;

void Button::setTitle(const QString& title) {
    title_ = title;
    invalidateIntrinsicContentSize();
    update();
}

void Button::setImage(const QIcon& image, QSize size) {
    image_ = image;
    if (!size.isValid()) {
        const QList<QSize> sizes = image.availableSizes();
        // Picks the largest own size by area; of 16 x 16, 32 x 32 and 24 x 24 it takes 32 x 32,
        // and an icon with no own sizes gets 16 x 16.
        size = sizes.isEmpty() ? QSize(16, 16)
                               : *std::max_element(sizes.begin(), sizes.end(), [](QSize a, QSize b) {
                                     return a.width() * a.height() < b.width() * b.height();
                                 });
    }
    imageSize_ = size;
    invalidateIntrinsicContentSize();
    update();
}

void Button::setImagePosition(ImagePosition position) {
    imagePosition_ = position;
    invalidateIntrinsicContentSize();
    update();
}

void Button::setBordered(bool bordered) {
    bordered_ = bordered;
    invalidateIntrinsicContentSize();
    update();
}

void Button::setKeyEquivalent(const QString& key) {
    keyEquivalent_ = key;
    // The old filter goes before a new one is made, so at most one watches; a key that parses to
    // no sequence leaves none.
    delete keyEquivalentFilter_;
    keyEquivalentFilter_ = nullptr;
    const QKeySequence keys = keySequence(key);
    if (keys.isEmpty()) return;
    keyEquivalentFilter_ = new KeyEquivalentFilter(keys, *this, [this] { performClick(); });
}

void Button::performClick() {
    // A second request within the 100 ms is dropped, so one click never sends the action twice.
    if (clickTimer_->isActive()) return;
    setDown(true);
    clickTimer_->start();
}

void Button::setDown(bool down) {
    // Repaints only on a real change, so moving the mouse over a held button does not redraw it
    // each time.
    if (down_ == down) return;
    down_ = down;
    update();
}

bool Button::showsTitle() const { return imagePosition_ != ImagePosition::imageOnly && !title_.isEmpty(); }

bool Button::showsImage() const { return imagePosition_ != ImagePosition::noImage && !image_.isNull(); }

QSize Button::sizeHint() const {
    QSize content(0, 0);
    if (showsImage()) content = imageSize_;
    if (showsTitle()) {
        const QSize text = fontMetrics().size(Qt::TextSingleLine, title_);
        const bool beside = imagePosition_ != ImagePosition::imageAbove && imagePosition_ != ImagePosition::imageBelow;
        // Lone or overlapping content takes the larger extent in each direction; side by side adds
        // the widths plus 4, stacked adds the heights plus 4. A 16 x 16 image left of a 40 x 14
        // title gives 60 x 16; above it, 40 x 34.
        if (!showsImage() || imagePosition_ == ImagePosition::imageOverlaps)
            content = content.expandedTo(text);
        else if (beside)
            content = QSize(content.width() + kSpacing + text.width(), std::max(content.height(), text.height()));
        else
            content = QSize(std::max(content.width(), text.width()), content.height() + kSpacing + text.height());
    }
    // An unbordered button is its content alone; a bordered one lets the style add its bezel.
    if (!bordered_) return content;
    QStyleOptionButton option;
    option.initFrom(this);
    return style()->sizeFromContents(QStyle::CT_PushButton, &option, content, this);
}

void Button::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (bordered_) {
        QStyleOptionButton option;
        option.initFrom(this);
        if (down_) option.state |= QStyle::State_Sunken;
        style()->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, this);
    }
    // Image and title centred together, laid out by the image position.
    QRect area = rect();
    const QSize text = showsTitle() ? fontMetrics().size(Qt::TextSingleLine, title_) : QSize(0, 0);
    QRect imageRect(QPoint(0, 0), showsImage() ? imageSize_ : QSize(0, 0));
    QRect textRect(QPoint(0, 0), text);
    const bool both = showsImage() && showsTitle() && imagePosition_ != ImagePosition::imageOverlaps;
    if (!both) {
        imageRect.moveCenter(area.center());
        textRect.moveCenter(area.center());
    } else {
        const bool vertical = imagePosition_ == ImagePosition::imageAbove || imagePosition_ == ImagePosition::imageBelow;
        const QSize whole = vertical ? QSize(std::max(imageRect.width(), text.width()), imageRect.height() + kSpacing + text.height())
                                     : QSize(imageRect.width() + kSpacing + text.width(), std::max(imageRect.height(), text.height()));
        QRect box(QPoint(0, 0), whole);
        box.moveCenter(area.center());
        const bool imageFirst = imagePosition_ == ImagePosition::imageLeft || imagePosition_ == ImagePosition::imageAbove;
        if (vertical) {
            // The +1 allows for QRect's inclusive bottom(); in a box with top 10 and height 34,
            // bottom() is 43, so a 16-high image spans rows 28 to 43.
            imageRect.moveTop(imageFirst ? box.top() : box.bottom() - imageRect.height() + 1);
            textRect.moveTop(imageFirst ? box.top() + imageRect.height() + kSpacing : box.top());
            imageRect.moveLeft(box.center().x() - imageRect.width() / 2);
            textRect.moveLeft(box.center().x() - textRect.width() / 2);
        } else {
            imageRect.moveLeft(imageFirst ? box.left() : box.right() - imageRect.width() + 1);
            textRect.moveLeft(imageFirst ? box.left() + imageRect.width() + kSpacing : box.left());
            imageRect.moveTop(box.center().y() - imageRect.height() / 2);
            textRect.moveTop(box.center().y() - textRect.height() / 2);
        }
    }
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
    // Disabled wins over down, so a disabled button never paints in the active mode.
    const QIcon::Mode mode = !isEnabled() ? QIcon::Disabled : (down_ ? QIcon::Active : QIcon::Normal);
    if (showsImage()) image_.paint(&painter, imageRect, Qt::AlignCenter, mode);
    if (showsTitle()) {
        painter.setPen(palette().color(bordered_ ? QPalette::ButtonText : QPalette::WindowText));
        painter.drawText(textRect, Qt::AlignCenter, title_);
    }
}

void Button::keyPressEvent(QKeyEvent* event) {
    // Auto-repeat is ignored, so holding Space clicks once.
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat() && isEnabled()) {
        performClick();
        return;
    }
    Control::keyPressEvent(event);
}

void Button::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !isEnabled()) {
        Control::mousePressEvent(event);
        return;
    }
    pressed_ = true;
    setDown(true);
}

void Button::mouseMoveEvent(QMouseEvent* event) {
    // Follows the pointer while pressed: dragging out shows the button up, and dragging back shows
    // it down.
    if (pressed_) setDown(rect().contains(event->position().toPoint()));
}

void Button::mouseReleaseEvent(QMouseEvent* event) {
    if (!pressed_ || event->button() != Qt::LeftButton) {
        Control::mouseReleaseEvent(event);
        return;
    }
    pressed_ = false;
    const bool inside = rect().contains(event->position().toPoint());
    setDown(false);
    // Sends at once, without the timer, since the press already showed the pressed look.
    if (inside) sendAction();
}

}  // namespace vx::ui
