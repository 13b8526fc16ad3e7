// Stacks, the view that fits and lists: the views that lay out several children.
#include <QBoxLayout>

#include <cmath>

#include "declarative/Node.hpp"
#include "declarative/View.hpp"
#include "declarative/Widgets.hpp"

namespace vx::declarative {

namespace {

constexpr double kDefaultSpacing = 8;
// Rows of a list that set no insets of their own.
constexpr EdgeInsets kDefaultRowInsets{4, 8, 4, 8};

// 0 is the leading edge across the stack, 2 the trailing edge and any other value the centre: an
// HStack with 2 aligns to the bottom, a VStack with 0 to the leading side.
Qt::Alignment crossFlag(Qt::Orientation axis, int alignment) {
    if (axis == Qt::Horizontal) return alignment == 0 ? Qt::AlignTop : alignment == 2 ? Qt::AlignBottom : Qt::AlignVCenter;
    return alignment == 0 ? Qt::AlignLeading : alignment == 2 ? Qt::AlignTrailing : Qt::AlignHCenter;
}

}  // namespace

QWidget* buildStack(Qt::Orientation axis, const std::vector<Child>& children, int alignment, std::optional<double> spacing,
                    const BuildContext& context) {
    auto* container = new QWidget;
    auto* layout = new QBoxLayout(axis == Qt::Horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, container);
    // No margins, so nested stacks add no padding; only the spacing separates children.
    layout->setContentsMargins(0, 0, 0, 0);
    // Rounded to whole pixels: 7.5 becomes 8 and no value gives 8.
    layout->setSpacing(int(std::lround(spacing.value_or(kDefaultSpacing))));
    BuildContext inner = context;
    // Children see this axis, so a spacer directly inside grows along the stack.
    inner.stackAxis = axis;
    for (const Child& child : children) {
        QWidget* widget = buildChild(child.view, inner, child.id);
        // A child that shows nothing is left out, so no spacing is added for it.
        if (!widget) continue;
        // A child that grows across the stack fills it; any other keeps its size and is aligned.
        const Qt::Orientation cross = axis == Qt::Horizontal ? Qt::Vertical : Qt::Horizontal;
        // In a row, a text (Maximum policy) does not expand vertically and is aligned top, centre
        // or bottom; a child expanding vertically gets no alignment flag and so takes the row's
        // full height.
        const bool fills = expandingDirections(*widget) & cross;
        layout->addWidget(widget, 0, fills ? Qt::Alignment() : crossFlag(axis, alignment));
    }
    return container;
}

namespace {

// Puts the views in a Group and asks it for its children at each build, so they are laid out as
// one list with their own ids.
class StackNode final : public Node {
public:
    StackNode(Qt::Orientation axis, std::vector<View> views, int alignment, std::optional<double> spacing)
        : axis_(axis), content_(Group(std::move(views))), alignment_(alignment), spacing_(spacing) {}
    const char* name() const override { return axis_ == Qt::Horizontal ? "HStack" : "VStack"; }
    QWidget* build(BuildContext& context) const override {
        return buildStack(axis_, content_.children(), alignment_, spacing_, context);
    }

private:
    Qt::Orientation axis_;
    View content_;
    int alignment_;
    std::optional<double> spacing_;
};

class ZStackNode final : public Node {
public:
    ZStackNode(std::vector<View> views, Alignment alignment) : content_(Group(std::move(views))), alignment_(alignment) {}
    const char* name() const override { return "ZStack"; }
    // Every child is placed in the same frame container with the one alignment, in order; children
    // that show nothing are skipped.
    QWidget* build(BuildContext& context) const override {
        FrameLayout* layout = nullptr;
        QWidget* container = makeFrameContainer(layout);
        BuildContext inner = context;
        inner.stackAxis.reset();
        for (const Child& child : content_.children()) {
            if (QWidget* widget = buildChild(child.view, inner, child.id)) layout->add(widget, alignment_);
        }
        return container;
    }

private:
    View content_;
    Alignment alignment_;
};

class ViewThatFitsNode final : public Node {
public:
    ViewThatFitsNode(AxisSet axes, View content) : axes_(axes), content_(std::move(content)) {}
    const char* name() const override { return "ViewThatFits"; }
    QWidget* build(BuildContext& context) const override {
        const std::vector<Child> candidates = content_.children();
        // With no candidates it shows nothing.
        if (candidates.empty()) return nullptr;
        FrameLayout* layout = nullptr;
        QWidget* container = makeFrameContainer(layout);
        // The container is told which axes to check for fit; each candidate is then added in
        // order.
        layout->setFitting(axes_);
        BuildContext inner = context;
        inner.stackAxis.reset();
        for (const Child& child : candidates) {
            QWidget* widget = buildChild(child.view, inner, child.id);
            // A candidate that shows nothing is replaced by an empty widget, so every candidate
            // keeps its index in the layout.
            layout->add(widget ? widget : new QWidget, Alignment::center());
        }
        return container;
    }
    const View* content() const override { return &content_; }

private:
    AxisSet axes_;
    View content_;
};

class ListNode final : public Node {
public:
    explicit ListNode(View content) : content_(std::move(content)) {}
    const char* name() const override { return "List"; }
    QWidget* build(BuildContext& context) const override {
        // Separators are drawn only in the plain style; in any other style both flags are false
        // for every row.
        const bool plain = context.environment.listStyle == ListStyle::plain;
        std::vector<ListWidget::Row> rows;
        BuildContext inner = context;
        inner.stackAxis.reset();
        for (const Child& child : content_.children()) {
            RowTraits traits;
            // The traits are read from the row's node chain before it is built, so modifiers
            // around the row can set separators and insets.
            child.view.node()->rowTraits(traits);
            QWidget* widget = buildChild(child.view, inner, child.id);
            if (!widget) continue;
            // A row with no insets of its own gets 4 top and bottom and 8 leading and trailing; an
            // explicit all-zero EdgeInsets skips the wrapper below.
            const EdgeInsets insets = traits.insets.value_or(kDefaultRowInsets);
            QWidget* row = widget;
            // Without insets the column places the row itself; long lists have one widget less a row.
            if (insets != EdgeInsets{}) {
                FrameLayout* layout = nullptr;
                row = makeFrameContainer(layout);
                // Each inset is rounded to whole pixels, so 4.5 becomes 5.
                layout->setContentsMargins(int(std::lround(insets.leading)), int(std::lround(insets.top)),
                                           int(std::lround(insets.trailing)), int(std::lround(insets.bottom)));
                layout->setPrimary(0);
                layout->add(widget, Alignment::leading());
            }
            // In the plain style a separator is shown unless it is hidden, so automatic counts as
            // shown.
            rows.push_back({row, plain && traits.separatorTop != Visibility::hidden,
                            plain && traits.separatorBottom != Visibility::hidden, insets.leading});
        }
        return new ListWidget(std::move(rows));
    }
    const View* content() const override { return &content_; }

private:
    View content_;
};

}  // namespace

View HStack(std::vector<View> views, VerticalAlignment alignment, std::optional<double> spacing) {
    // The alignment enum is passed as its int value, which crossFlag reads as 0, 1 or 2.
    return View(std::make_shared<StackNode>(Qt::Horizontal, std::move(views), int(alignment), spacing));
}

View VStack(std::vector<View> views, HorizontalAlignment alignment, std::optional<double> spacing) {
    return View(std::make_shared<StackNode>(Qt::Vertical, std::move(views), int(alignment), spacing));
}

View ZStack(std::vector<View> views, Alignment alignment) {
    return View(std::make_shared<ZStackNode>(std::move(views), alignment));
}

View List(View content) { return View(std::make_shared<ListNode>(std::move(content))); }

View ViewThatFits(AxisSet axes, View content) { return View(std::make_shared<ViewThatFitsNode>(axes, std::move(content))); }

}  // namespace vx::declarative
