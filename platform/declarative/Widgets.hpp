#pragma once

// The widgets and the layout the nodes build; only the layer's own sources include this.

#include <QLayout>
#include <QScrollArea>
#include <QWidget>
#include <vector>

#include "declarative/View.hpp"

namespace vx::declarative {

// Lays its items over one another in its whole rectangle, each by its alignment: an item
// that expands along an axis takes the room (up to its maximum), any other its preferred
// size, never less than its minimum, overflowing centred or by alignment when that is more
// than the room. Its own sizes come from the primary item, or from all items when there is
// none, limited by the frame and by fixed axes. Carries ZStack, background, overlay, frame,
// fixedSize and the hosting view's root.
class FrameLayout final : public QLayout {
public:
    explicit FrameLayout(QWidget* parent);
    ~FrameLayout() override;

    void add(QWidget* widget, Alignment alignment);
    // -1 (the default): every item sizes the layout.
    void setPrimary(int index) {
        primary_ = index;
        invalidate();
    }
    void setLimits(FrameLimits horizontal, FrameLimits vertical);
    void setFixed(bool horizontal, bool vertical);
    // Only items whose preferred size fits the room along these axes take part; the first
    // of them, or the last item when none fits, is shown and the others get no room.
    void setFitting(AxisSet axes);

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    QSize maximumSize() const override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;
    void invalidate() override;

private:
    struct Item {
        QLayoutItem* item;
        Alignment alignment;
    };
    struct Base {
        QSize minimum, hint, maximum;
        Qt::Orientations expanding;
    };
    Base base() const;
    struct Limited;
    Limited limited() const;
    // The layout's own sizes, limited: kept until the layout is invalidated, as Qt's own
    // layouts keep theirs, since asking nested layouts again each time costs a power of
    // their depth.
    const Base& sizes() const;
    const QLayoutItem* single() const;

    std::vector<Item> items_;
    int primary_ = -1;
    FrameLimits horizontal_, vertical_;
    bool fixedHorizontal_ = false, fixedVertical_ = false;
    std::optional<AxisSet> fitting_;
    mutable std::optional<Base> sizes_;
};

// The axes along which a widget asks for all the room it can get, as a layout will see it
// once the widget is placed (QWidgetItem counts a widget without parent as empty).
Qt::Orientations expandingDirections(const QWidget& widget);

// A container of one FrameLayout.
QWidget* makeFrameContainer(FrameLayout*& layout);
// A container of `content` alone, sized by it: for what needs a widget of its own around it.
QWidget* makeWrapper(QWidget* content);

// For a control that draws nothing of its own (a list, a button shown by its label): a ring over it while it
// has the keyboard's focus, drawn by the style as the platform's buttons draw theirs.
void showsFocus(QWidget& control);

// For a view drawn fully transparent: a reader does not meet it or anything in it, and neither it nor anything
// in it takes the focus (its key equivalents still work). For the widgets in it now.
void makeUnseen(QWidget& widget);

// Fills itself with a colour resolved by its palette.
class ColorWidget final : public QWidget {
public:
    explicit ColorWidget(Paint paint);
    QSize sizeHint() const override { return {10, 10}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Paint paint_;
};

// A rounded rectangle's outline, drawn inside the bounds.
class StrokeWidget final : public QWidget {
public:
    StrokeWidget(RoundedRectangle shape, Paint paint, double lineWidth);
    QSize sizeHint() const override { return {10, 10}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    RoundedRectangle shape_;
    Paint paint_;
    double lineWidth_;
};

// The texts `widget` shows, for a screen reader: its accessible name when it has one, else a label's text
// without the markup of its links, else what its shown children say, in order, joined by ", ": a label or
// container its texts, an element of its own (a platform button, label or spinner) the name a reader reads
// for it, one a reader does not meet nothing.
QString shownText(const QWidget& widget);

// A list's rows in a column under a scroll area; separators are painted over the rows.
// Accessible as a list named by its accessible name, whose children are its rows, each a list item
// named by its accessible name, else by the texts it shows. A row that is a control (a Tab stop) is put
// in a wrapper, the list item, so that the control keeps its own role and actions.
class ListWidget final : public QScrollArea {
public:
    struct Row {
        QWidget* widget;
        bool separatorAbove;
        bool separatorBelow;
        double separatorInset;
    };
    explicit ListWidget(std::vector<Row> rows);
    int rowCount() const { return int(rows_.size()); }
    const std::vector<Row>& rows() const noexcept { return rows_; }
    // The list `object` is a row of, or none; looks at nothing but the object's parent until it knows.
    static ListWidget* listOfRow(const QObject* object);

private:
    class Column;
    class Separators;
    std::vector<Row> rows_;
};

}  // namespace vx::declarative
