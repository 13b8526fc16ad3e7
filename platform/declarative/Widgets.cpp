#include "declarative/Widgets.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFocusFrame>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QResizeEvent>
#include <QStyleOptionFocusRect>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <map>

#include "ui/AccessibleInterfaces.hpp"

namespace vx::declarative {

namespace {

int toPixels(double length) {
    if (std::isinf(length) || length >= QLAYOUTSIZE_MAX) return QLAYOUTSIZE_MAX;
    return std::max(0, int(std::lround(length)));
}

struct AxisSizes {
    int minimum, hint, maximum;
    bool expands;
};

// One axis of a frame around content of the given sizes.
AxisSizes limitAxis(AxisSizes base, const FrameLimits& limits, bool fixed) {
    if (fixed) return {base.hint, base.hint, base.hint, false};
    if (!limits.minimum && !limits.ideal && !limits.maximum) return base;
    const std::optional<int> lo = limits.minimum ? std::optional(toPixels(*limits.minimum)) : std::nullopt;
    const std::optional<int> hi = limits.maximum ? std::optional(toPixels(*limits.maximum)) : std::nullopt;
    AxisSizes out = base;
    out.minimum = lo ? *lo : (hi ? std::min(base.minimum, *hi) : base.minimum);
    out.maximum = hi ? std::max(*hi, out.minimum) : (lo ? std::max(base.maximum, *lo) : base.maximum);
    out.hint = limits.ideal ? toPixels(*limits.ideal) : std::clamp(base.hint, out.minimum, out.maximum);
    out.expands = hi ? *hi == QLAYOUTSIZE_MAX : base.expands;
    return out;
}

int place(int start, int room, int size, int alignment /* 0 leading, 1 centre, 2 trailing */) {
    switch (alignment) {
        case 0:
            return start;
        case 2:
            return start + room - size;
        default:
            return start + (room - size) / 2;
    }
}

}  // namespace

FrameLayout::FrameLayout(QWidget* parent) : QLayout(parent) { setContentsMargins(0, 0, 0, 0); }

FrameLayout::~FrameLayout() {
    for (auto& item : items_) delete item.item;
}

void FrameLayout::add(QWidget* widget, Alignment alignment) {
    addChildWidget(widget);
    items_.push_back({new QWidgetItem(widget), alignment});
    invalidate();
}

void FrameLayout::setLimits(FrameLimits horizontal, FrameLimits vertical) {
    horizontal_ = horizontal;
    vertical_ = vertical;
    invalidate();
}

void FrameLayout::setFixed(bool horizontal, bool vertical) {
    fixedHorizontal_ = horizontal;
    fixedVertical_ = vertical;
    invalidate();
}

void FrameLayout::setFitting(AxisSet axes) {
    fitting_ = axes;
    invalidate();
}

void FrameLayout::addItem(QLayoutItem* item) {
    items_.push_back({item, Alignment::center()});
    invalidate();
}

int FrameLayout::count() const { return int(items_.size()); }

QLayoutItem* FrameLayout::itemAt(int index) const {
    return index >= 0 && index < count() ? items_[std::size_t(index)].item : nullptr;
}

QLayoutItem* FrameLayout::takeAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = items_[std::size_t(index)].item;
    items_.erase(items_.begin() + index);
    if (primary_ == index) primary_ = -1;
    if (primary_ > index) --primary_;
    invalidate();
    return item;
}

FrameLayout::Base FrameLayout::base() const {
    Base b{{0, 0}, {0, 0}, {0, 0}, {}};
    if (primary_ >= 0 && primary_ < count()) {
        const QLayoutItem* item = items_[std::size_t(primary_)].item;
        return {item->minimumSize(), item->sizeHint(), item->maximumSize(), item->expandingDirections()};
    }
    bool first = true;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const QLayoutItem* item = items_[i].item;
        if (item->isEmpty()) continue;
        if (first) {
            b = {item->minimumSize(), item->sizeHint(), item->maximumSize(), item->expandingDirections()};
            first = false;
            continue;
        }
        b.minimum = b.minimum.expandedTo(item->minimumSize());
        // Of candidates that fit, the first one gives the preferred size.
        if (!fitting_) b.hint = b.hint.expandedTo(item->sizeHint());
        b.maximum = b.maximum.expandedTo(item->maximumSize());
        b.expanding |= item->expandingDirections();
    }
    if (fitting_ && !first) {
        // The last candidate is shown when none fits: it bounds the minimum along the axes.
        const QSize last = items_.back().item->minimumSize();
        if (fitting_->horizontal) b.minimum.setWidth(last.width());
        if (fitting_->vertical) b.minimum.setHeight(last.height());
    }
    return b;
}

namespace {

QSize withMargins(QSize size, const QMargins& m) {
    const auto add = [](int v, int extra) { return v >= QLAYOUTSIZE_MAX ? v : std::min(QLAYOUTSIZE_MAX, v + extra); };
    return {add(size.width(), m.left() + m.right()), add(size.height(), m.top() + m.bottom())};
}

}  // namespace

struct FrameLayout::Limited {
    AxisSizes horizontal, vertical;
};

FrameLayout::Limited FrameLayout::limited() const {
    const Base b = base();
    return {limitAxis({b.minimum.width(), b.hint.width(), b.maximum.width(), bool(b.expanding & Qt::Horizontal)}, horizontal_,
                      fixedHorizontal_),
            limitAxis({b.minimum.height(), b.hint.height(), b.maximum.height(), bool(b.expanding & Qt::Vertical)}, vertical_,
                      fixedVertical_)};
}

const FrameLayout::Base& FrameLayout::sizes() const {
    if (!sizes_) {
        const Limited l = limited();
        const QMargins m = contentsMargins();
        Qt::Orientations expanding;
        if (l.horizontal.expands) expanding |= Qt::Horizontal;
        if (l.vertical.expands) expanding |= Qt::Vertical;
        sizes_ = Base{withMargins({l.horizontal.minimum, l.vertical.minimum}, m), withMargins({l.horizontal.hint, l.vertical.hint}, m),
                      withMargins({l.horizontal.maximum, l.vertical.maximum}, m), expanding};
    }
    return *sizes_;
}

void FrameLayout::invalidate() {
    sizes_.reset();
    QLayout::invalidate();
}

QSize FrameLayout::sizeHint() const { return sizes().hint; }

QSize FrameLayout::minimumSize() const { return sizes().minimum; }

QSize FrameLayout::maximumSize() const { return sizes().maximum; }

Qt::Orientations FrameLayout::expandingDirections() const { return sizes().expanding; }

const QLayoutItem* FrameLayout::single() const {
    if (fitting_ || fixedVertical_ || vertical_.minimum || vertical_.ideal || vertical_.maximum) return nullptr;
    if (primary_ >= 0 && primary_ < count()) return items_[std::size_t(primary_)].item;
    return items_.size() == 1 ? items_.front().item : nullptr;
}

bool FrameLayout::hasHeightForWidth() const {
    const QLayoutItem* item = single();
    return item && item->hasHeightForWidth();
}

int FrameLayout::heightForWidth(int width) const {
    const QLayoutItem* item = single();
    if (!item || !item->hasHeightForWidth()) return -1;
    const QMargins m = contentsMargins();
    return item->heightForWidth(width - m.left() - m.right()) + m.top() + m.bottom();
}

void FrameLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRect room = rect.marginsRemoved(contentsMargins());
    const bool rightToLeft = parentWidget() && parentWidget()->layoutDirection() == Qt::RightToLeft;
    std::optional<std::size_t> shown;
    if (fitting_ && !items_.empty()) {
        shown = items_.size() - 1;
        for (std::size_t i = 0; i < items_.size(); ++i) {
            const QSize ideal = items_[i].item->sizeHint();
            if ((!fitting_->horizontal || ideal.width() <= room.width()) &&
                (!fitting_->vertical || ideal.height() <= room.height())) {
                shown = i;
                break;
            }
        }
    }
    for (std::size_t i = 0; i < items_.size(); ++i) {
        QLayoutItem* item = items_[i].item;
        if (shown && *shown != i) {
            item->setGeometry(QRect(room.topLeft(), QSize(0, 0)));
            continue;
        }
        const QSize hint = item->sizeHint();
        const QSize minimum = item->minimumSize();
        const QSize maximum = item->maximumSize();
        const Qt::Orientations expanding = item->expandingDirections();
        int w = (expanding & Qt::Horizontal) ? std::min(room.width(), maximum.width()) : std::min(room.width(), hint.width());
        w = std::max(w, minimum.width());
        const int preferredHeight = item->hasHeightForWidth() ? item->heightForWidth(w) : hint.height();
        int h = (expanding & Qt::Vertical) ? std::min(room.height(), maximum.height()) : std::min(room.height(), preferredHeight);
        h = std::max(h, minimum.height());
        int horizontal = int(items_[i].alignment.horizontal);
        if (rightToLeft && horizontal != 1) horizontal = 2 - horizontal;
        const int x = place(room.x(), room.width(), w, horizontal);
        const int y = place(room.y(), room.height(), h, int(items_[i].alignment.vertical));
        item->setGeometry(QRect(x, y, w, h));
    }
}

Qt::Orientations expandingDirections(const QWidget& widget) {
    const QSizePolicy policy = widget.sizePolicy();
    Qt::Orientations out = policy.expandingDirections();
    if (const QLayout* layout = widget.layout()) {
        const Qt::Orientations inner = layout->expandingDirections();
        if ((policy.horizontalPolicy() & QSizePolicy::GrowFlag) && (inner & Qt::Horizontal)) out |= Qt::Horizontal;
        if ((policy.verticalPolicy() & QSizePolicy::GrowFlag) && (inner & Qt::Vertical)) out |= Qt::Vertical;
    }
    return out;
}

QWidget* makeFrameContainer(FrameLayout*& layout) {
    auto* container = new QWidget;
    layout = new FrameLayout(container);
    return container;
}

QWidget* makeWrapper(QWidget* content) {
    FrameLayout* layout = nullptr;
    QWidget* container = makeFrameContainer(layout);
    layout->setPrimary(0);
    layout->add(content, Alignment::center());
    return container;
}

namespace {

// Drawn over a control while it has the focus, with the style's focus frame, which the style draws only for
// focus that came from the keyboard. A focus frame, so Qt's accessibility leaves it out of the control's
// children; it is not moved round the control as the platform's focus frames are, but sits over it.
class FocusRing final : public QFocusFrame {
public:
    explicit FocusRing(QWidget& control) : QFocusFrame(&control), control_(control) {
        hide();
        control.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type == QEvent::FocusIn || type == QEvent::FocusOut || type == QEvent::Resize || type == QEvent::ChildAdded) {
            setGeometry(control_.rect());
            raise();
            setVisible(control_.hasFocus());
        }
        return false;
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QStyleOptionFocusRect option;
        option.initFrom(&control_);
        option.rect = rect();
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, &control_);
    }

private:
    QWidget& control_;
};

// A widget nothing of which shows: no element a reader meets, and no children.
class UnseenInterface final : public QAccessibleWidget {
public:
    explicit UnseenInterface(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Client) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.invisible = true;
        return state;
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
};

const char* const kUnseen = "vx.unseen";

// Qt asks about a plain widget as a "QWidget".
QAccessibleInterface* unseenInterface(QObject* object) {
    auto* widget = static_cast<QWidget*>(object);
    return widget->property(kUnseen).toBool() ? new UnseenInterface(widget) : nullptr;
}

}  // namespace

void showsFocus(QWidget& control) { new FocusRing(control); }

void makeUnseen(QWidget& widget) {
    ui::addAccessibleInterface("QWidget", unseenInterface);
    widget.setProperty(kUnseen, true);
    widget.setFocusPolicy(Qt::NoFocus);
    for (QWidget* inside : widget.findChildren<QWidget*>()) inside->setFocusPolicy(Qt::NoFocus);
    // Read before it was made unseen (a reader asks as widgets are made): read again.
    if (QAccessibleInterface* read = QAccessible::queryAccessibleInterface(&widget); read && !read->state().invisible)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(read));
}

ColorWidget::ColorWidget(Paint paint) : paint_(std::move(paint)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void ColorWidget::paintEvent(QPaintEvent*) {
    if (!paint_) return;
    QPainter painter(this);
    painter.fillRect(rect(), paint_->resolve(palette()));
}

StrokeWidget::StrokeWidget(RoundedRectangle shape, Paint paint, double lineWidth)
    : shape_(shape), paint_(std::move(paint)), lineWidth_(lineWidth) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void StrokeWidget::paintEvent(QPaintEvent*) {
    if (!paint_ || lineWidth_ <= 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(ui::borderRing(QRectF(rect()), shape_.cornerRadius, lineWidth_, shape_.style), paint_->resolve(palette()));
}

// The rows' column; keeps the separators over the rows. Known by its address to the rows' accessible
// interfaces, which may look at no more of an object than its parent before they know it for a row.
class ListWidget::Column final : public QWidget {
public:
    explicit Column(ListWidget& list) { columns().insert({this, &list}); }
    ~Column() override { columns().erase(this); }

    // The list whose rows' parent is `object`, or none.
    static ListWidget* listOf(const QObject* object) {
        const auto found = columns().find(object);
        return found == columns().end() ? nullptr : found->second;
    }

    QWidget* separators = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        if (separators) {
            separators->setGeometry(rect());
            separators->raise();
        }
    }

private:
    // Every column, with its list; the main thread's alone.
    static std::map<const QObject*, ListWidget*>& columns() {
        static std::map<const QObject*, ListWidget*> made;
        return made;
    }
};

// 1-pixel lines in the palette's mid colour on the last pixel row of each row that is
// followed by another, unless either of the two hides it.
class ListWidget::Separators final : public QWidget {
public:
    Separators(const ListWidget& list, QWidget* parent) : QWidget(parent), list_(list) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QColor color = palette().color(QPalette::Mid);
        const auto& rows = list_.rows_;
        for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
            if (!rows[i].separatorBelow || !rows[i + 1].separatorAbove) continue;
            const QRect row = rows[i].widget->geometry();
            const int inset = int(std::lround(rows[i].separatorInset));
            const QRect line = layoutDirection() == Qt::RightToLeft ? QRect(0, row.bottom(), width() - inset, 1)
                                                                    : QRect(inset, row.bottom(), width() - inset, 1);
            painter.fillRect(line, color);
        }
    }

private:
    const ListWidget& list_;
};

namespace {

// A reader announces the rows as a list, not as a scroll area: its children are its rows, each a list item,
// so that a row is read as "item 2 of 5". The list is named by its accessible name.
class ListInterface final : public QAccessibleWidget {
public:
    explicit ListInterface(ListWidget* list) : QAccessibleWidget(list, QAccessible::List) {}

    int childCount() const override { return list().rowCount(); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= list().rowCount()) return nullptr;
        return QAccessible::queryAccessibleInterface(list().rows()[std::size_t(index)].widget);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto& rows = list().rows();
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (child && child->object() == rows[i].widget) return int(i);
        return -1;
    }

private:
    ListWidget& list() const { return *static_cast<ListWidget*>(widget()); }
};

// Whether `widget` or a widget in it takes the focus with Tab: a control a reader must be able to reach.
bool holdsTabStop(const QWidget& widget) {
    if (widget.focusPolicy() & Qt::TabFocus) return true;
    const auto inside = widget.findChildren<QWidget*>();
    return std::any_of(inside.begin(), inside.end(), [](const QWidget* w) { return w->focusPolicy() & Qt::TabFocus; });
}

// A row: a list item in its list, named by its accessible name, else by the texts it shows. A row that only
// shows texts has no elements of its own, which a reader would read again after its name; one with a control
// keeps its elements, so the control can be reached.
class ListItemInterface final : public QAccessibleWidget {
public:
    ListItemInterface(QWidget* row, ListWidget& list) : QAccessibleWidget(row, QAccessible::ListItem), list_(&list) {}

    int childCount() const override { return holdsTabStop(*widget()) ? QAccessibleWidget::childCount() : 0; }
    QAccessibleInterface* child(int index) const override {
        return holdsTabStop(*widget()) ? QAccessibleWidget::child(index) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return holdsTabStop(*widget()) ? QAccessibleWidget::indexOfChild(child) : -1;
    }
    QAccessibleInterface* parent() const override { return list_ ? QAccessible::queryAccessibleInterface(list_) : nullptr; }
    QString text(QAccessible::Text kind) const override {
        if (kind != QAccessible::Name || !widget()->accessibleName().isEmpty()) return QAccessibleWidget::text(kind);
        return shownText(*widget());
    }

private:
    QPointer<ListWidget> list_;
};

// The list declares no meta-object of its own: Qt asks about it as a "QScrollArea".
QAccessibleInterface* listInterface(QObject* object) {
    if (auto* list = dynamic_cast<ListWidget*>(object)) return new ListInterface(list);
    return nullptr;
}

// Asked about every object: a row is known by its parent, the column of a list, whatever its class.
QAccessibleInterface* rowInterface(QObject* object) {
    ListWidget* list = ListWidget::listOfRow(object);
    return list ? new ListItemInterface(static_cast<QWidget*>(object), *list) : nullptr;
}

// A part that is an element of its own (a control, a label that draws its text itself) says what it is by the
// name its interface gives, which its texts need not show (a button's image, or its title drawn by it); a
// container or a label by the texts it shows; a part a reader does not meet (unseen, or shown yet invisible to
// it), nothing.
QString partName(const QWidget& part) {
    if (part.property(kUnseen).toBool()) return {};
    if (qobject_cast<const QLabel*>(&part)) return shownText(part);
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(const_cast<QWidget*>(&part));
    if (!read) return shownText(part);
    if (part.isVisible() && read->state().invisible) return {};  // shown, yet not there for a reader (a stopped spinner)
    const QAccessible::Role role = read->role();
    const bool container = role == QAccessible::Client || role == QAccessible::Pane || role == QAccessible::Grouping;
    return container ? shownText(part) : read->text(QAccessible::Name);
}

}  // namespace

QString shownText(const QWidget& widget) {
    if (!widget.accessibleName().isEmpty()) return widget.accessibleName();
    if (const auto* label = qobject_cast<const QLabel*>(&widget)) {
        if (label->textFormat() == Qt::PlainText || !Qt::mightBeRichText(label->text())) return label->text();
        QTextDocument document;
        document.setHtml(label->text());
        return document.toPlainText();
    }
    QStringList parts;
    for (const QObject* child : widget.children()) {
        if (!child->isWidgetType() || static_cast<const QWidget*>(child)->isHidden()) continue;
        const QString part = partName(*static_cast<const QWidget*>(child));
        if (!part.isEmpty()) parts.append(part);
    }
    return parts.join(QStringLiteral(", "));
}

ListWidget* ListWidget::listOfRow(const QObject* object) {
    ListWidget* list = object->isWidgetType() ? Column::listOf(object->parent()) : nullptr;
    if (!list) return nullptr;
    for (const Row& row : list->rows_)
        if (row.widget == object) return list;
    return nullptr;
}

ListWidget::ListWidget(std::vector<Row> rows) : rows_(std::move(rows)) {
    ui::addAccessibleInterface("QScrollArea", listInterface);
    ui::addAccessibleInterface(nullptr, rowInterface);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // A plain list draws no background of its own: what is behind it shows between rows.
    viewport()->setAutoFillBackground(false);
    // A row that is itself a control (a Tab stop) is placed in a wrapper of its own, which is the list item: the
    // control inside keeps what a reader does with it (a button's press), as one inside a row with insets does.
    for (Row& row : rows_)
        if (row.widget->focusPolicy() & Qt::TabFocus) row.widget = makeWrapper(row.widget);
    auto* column = new Column(*this);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // A row that does not grow across the list sits at its leading edge; it never grows
    // downwards: the stretch below the rows takes the rest.
    for (const Row& row : rows_) {
        const bool fills = expandingDirections(*row.widget) & Qt::Horizontal;
        layout->addWidget(row.widget, 0, fills ? Qt::Alignment() : Qt::AlignLeading);
    }
    layout->addStretch(1);
    column->separators = new Separators(*this, column);
    setWidget(column);
    column->setAutoFillBackground(false);  // setWidget turned it on
    showsFocus(*this);
    // A row read before it was placed here (a reader asks as widgets are made) is read again as a row.
    for (const Row& row : rows_) {
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(row.widget);
        if (read && read->role() != QAccessible::ListItem)
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(read));
    }
}

}  // namespace vx::declarative
