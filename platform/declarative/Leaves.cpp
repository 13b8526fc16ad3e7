// The views at the leaves of a tree: spacers, colours, strokes and views made by a representable.
#include <cmath>
#include <typeinfo>

#include "declarative/Node.hpp"
#include "declarative/View.hpp"
#include "declarative/Widgets.hpp"

namespace vx::declarative {

namespace {

// Used when a Spacer is given no minimum length; SpacerNode::build rounds it to whole pixels like
// any other length.
constexpr double kDefaultSpacerLength = 8;

// A spacer that grows along the axis of the stack it was built in, or both ways when it sits in no
// stack directly.
class SpacerWidget final : public QWidget {
public:
    // Inside a row it expands only horizontally and stays Preferred vertically, so it pushes
    // siblings apart without making the row taller; a column is the mirror case.
    SpacerWidget(int length, std::optional<Qt::Orientation> axis) : length_(length), axis_(axis) {
        if (!axis)
            setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        else if (*axis == Qt::Horizontal)
            setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        else
            setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    }
    // The hint equals the minimum, so a spacer asks only for its length; any extra room comes from
    // its Expanding policy.
    QSize sizeHint() const override { return minimumSizeHint(); }
    // The length counts only along the axis and is zero across it; with no axis it is a square, so
    // an 8-pixel spacer outside a stack asks for 8×8.
    QSize minimumSizeHint() const override {
        if (!axis_) return {length_, length_};
        return *axis_ == Qt::Horizontal ? QSize(length_, 0) : QSize(0, length_);
    }

private:
    int length_;
    std::optional<Qt::Orientation> axis_;
};

class SpacerNode final : public Node {
public:
    explicit SpacerNode(std::optional<double> minLength) : minLength_(minLength) {}
    const char* name() const override { return "Spacer"; }
    QWidget* build(BuildContext& context) const override {
        // The length is rounded to the nearest pixel (12.6 becomes 13, no value becomes 8); frame,
        // fixedSize, background, overlay and ZStack clear stackAxis before building their content.
        return new SpacerWidget(int(std::lround(minLength_.value_or(kDefaultSpacerLength))), context.stackAxis);
    }

private:
    std::optional<double> minLength_;
};

class ColorNode final : public Node {
public:
    explicit ColorNode(Paint paint) : paint_(std::move(paint)) {}
    const char* name() const override { return "Color"; }
    QWidget* build(BuildContext&) const override { return new ColorWidget(paint_); }

private:
    Paint paint_;
};

class StrokeNode final : public Node {
public:
    StrokeNode(RoundedRectangle shape, Paint paint, double width) : shape_(shape), paint_(std::move(paint)), width_(width) {}
    const char* name() const override { return "stroke"; }
    QWidget* build(BuildContext&) const override { return new StrokeWidget(shape_, paint_, width_); }

private:
    RoundedRectangle shape_;
    Paint paint_;
    double width_;
};

class RepresentableNode final : public Node {
public:
    explicit RepresentableNode(std::shared_ptr<const Representable> representable) : representable_(std::move(representable)) {}
    const char* name() const override { return "representable"; }
    QWidget* build(BuildContext& context) const override {
        // The key joins the structural path with the dynamic type of the representable, so a
        // widget is reused only when the same kind of representable sits at the same place;
        // another type at that path gets a fresh widget.
        const std::string key = context.path + "|" + typeid(*representable_).name();
        QWidget* widget = nullptr;
        if (context.host) {
            const auto found = context.host->previous.find(key);
            // A null QPointer means the old widget was destroyed since the last build, and a new
            // one is made instead.
            if (found != context.host->previous.end() && found->second) {
                // It leaves the old tree when its new container takes it.
                widget = found->second.data();
                // Erased so that one widget cannot be handed to two views in the same build.
                context.host->previous.erase(found);
            }
        }
        // makeWidget runs only when nothing was reused; if it also returns null, the view shows
        // nothing and nothing is recorded.
        if (!widget) widget = representable_->makeWidget(context.environment);
        if (!widget) return nullptr;
        // Runs for reused and new widgets alike, so each build applies the current environment to
        // the widget.
        representable_->updateWidget(*widget, context.environment);
        // Recorded under the same key, so that a later build can look it up again.
        if (context.host) context.host->current[key] = widget;
        return widget;
    }

private:
    std::shared_ptr<const Representable> representable_;
};

}  // namespace

// The paint is kept both in the node, which builds the widget, and on the Color value.
Color::Color(Paint paint) : View(std::make_shared<ColorNode>(paint)), paint_(std::move(paint)) {}

// A plain QColor becomes a paint that ignores the palette.
Color::Color(const QColor& color) : Color(ui::FixedColor::make(color)) {}

// A fully transparent colour.
Color Color::clear() { return Color(QColor(Qt::transparent)); }

Spacer::Spacer(std::optional<double> minLength) : View(std::make_shared<SpacerNode>(minLength)), minLength_(minLength) {}

View stroke(RoundedRectangle shape, Paint color, double lineWidth) {
    return View(std::make_shared<StrokeNode>(shape, std::move(color), lineWidth));
}

View representable(std::shared_ptr<const Representable> representable) {
    return View(std::make_shared<RepresentableNode>(std::move(representable)));
}

}  // namespace vx::declarative
