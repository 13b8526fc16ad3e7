// Modifiers: views around one view that change what it reads (environment, list row traits, observed
// objects) or put it into a container of their own (frame, fixed size, background and overlay, clip,
// opacity), and its accessible name.
#include <QGraphicsOpacityEffect>

#include <algorithm>

#include "declarative/Node.hpp"
#include "declarative/ObservableObject.hpp"
#include "declarative/View.hpp"
#include "declarative/Widgets.hpp"
#include "ui/Layer.hpp"

namespace vx::declarative {

namespace {

// Modifiers that change what the content reads and add no widget of their own.
class EnvironmentNode final : public Modifier<EnvironmentNode> {
public:
    // The name is kept as a pointer, not copied, so it must outlive the node; every modifier in
    // this file passes a string literal.
    EnvironmentNode(View content, std::function<void(Environment&)> write, const char* name)
        : Modifier(std::move(content)), write_(std::move(write)), name_(name) {}
    const char* name() const override { return name_; }
    QWidget* build(BuildContext& context) const override {
        // Works on a copy, so the change reaches only this content; siblings built from the
        // caller's context still see the old environment.
        BuildContext inner = context;
        write_(inner.environment);
        return buildContent(inner, "");
    }

private:
    std::function<void(Environment&)> write_;
    const char* name_;
};

class RowTraitNode final : public Modifier<RowTraitNode> {
public:
    RowTraitNode(View content, std::function<void(RowTraits&)> write, const char* name)
        : Modifier(std::move(content)), write_(std::move(write)), name_(name) {}
    const char* name() const override { return name_; }
    // Adds nothing while building; its effect is read only by a list, through rowTraits, before
    // the row is built.
    QWidget* build(BuildContext& context) const override { return buildContent(context, ""); }
    // The content's traits are written first and this one's after, so the outermost modifier wins:
    // in view.listRowInsets(a).listRowInsets(b) the outer node lets a write, then writes b, and
    // the row gets b.
    void rowTraits(RowTraits& traits) const override {
        content_.node()->rowTraits(traits);
        write_(traits);
    }

private:
    std::function<void(RowTraits&)> write_;
    const char* name_;
};

class ObservingNode final : public Modifier<ObservingNode> {
public:
    ObservingNode(View content, std::shared_ptr<ObservableObject> object) : Modifier(std::move(content)), object_(std::move(object)) {}
    const char* name() const override { return "observing"; }
    QWidget* build(BuildContext& context) const override {
        // Registers the object with the host during each build; outside a hosting view there is no
        // host and nothing is recorded, and a null object is skipped.
        if (context.host && object_) context.host->observed.push_back(object_);
        return buildContent(context, "");
    }

private:
    std::shared_ptr<ObservableObject> object_;
};

// Modifiers that put the content into a container of their own.
class FrameNode final : public Modifier<FrameNode> {
public:
    FrameNode(View content, FrameLimits horizontal, FrameLimits vertical, Alignment alignment)
        : Modifier(std::move(content)), horizontal_(horizontal), vertical_(vertical), alignment_(alignment) {}
    const char* name() const override { return "frame"; }
    // Unlike fixedSize, a frame keeps its container when the content shows nothing, so it still
    // takes up its room.
    QWidget* build(BuildContext& context) const override {
        FrameLayout* layout = nullptr;
        QWidget* container = makeFrameContainer(layout);
        layout->setLimits(horizontal_, vertical_);
        BuildContext inner = context;
        // Cleared so that a spacer inside the frame expands in both directions rather than along
        // the stack the frame sits in.
        inner.stackAxis.reset();
        if (QWidget* widget = buildContent(inner, "")) layout->add(widget, alignment_);
        return container;
    }

private:
    FrameLimits horizontal_, vertical_;
    Alignment alignment_;
};

class FixedSizeNode final : public Modifier<FixedSizeNode> {
public:
    FixedSizeNode(View content, bool horizontal, bool vertical)
        : Modifier(std::move(content)), horizontal_(horizontal), vertical_(vertical) {}
    const char* name() const override { return "fixedSize"; }
    // Shows nothing when the content shows nothing, instead of an empty container.
    QWidget* build(BuildContext& context) const override {
        BuildContext inner = context;
        inner.stackAxis.reset();
        QWidget* widget = buildContent(inner, "");
        if (!widget) return nullptr;
        FrameLayout* layout = nullptr;
        QWidget* container = makeFrameContainer(layout);
        layout->setFixed(horizontal_, vertical_);
        layout->add(widget, Alignment::center());
        // Fixed only on the axes asked for: fixedSize(true, false) gives a Fixed horizontal and a
        // Preferred vertical policy.
        container->setSizePolicy(horizontal_ ? QSizePolicy::Fixed : QSizePolicy::Preferred,
                                 vertical_ ? QSizePolicy::Fixed : QSizePolicy::Preferred);
        return container;
    }

private:
    bool horizontal_, vertical_;
};

class DecorationNode final : public Modifier<DecorationNode> {
public:
    DecorationNode(View content, View decoration, Alignment alignment, bool overlay)
        : Modifier(std::move(content)), decoration_(std::move(decoration)), alignment_(alignment), overlay_(overlay) {}
    const char* name() const override { return overlay_ ? "overlay" : "background"; }
    // The content is built first; when it shows nothing the whole modifier shows nothing and the
    // decoration is never built.
    QWidget* build(BuildContext& context) const override {
        BuildContext inner = context;
        inner.stackAxis.reset();
        QWidget* content = buildContent(inner, "");
        if (!content) return nullptr;
        FrameLayout* layout = nullptr;
        QWidget* container = makeFrameContainer(layout);
        // The decoration gets its own path component, so representables inside it are keyed apart
        // from those in the content.
        QWidget* decoration = buildChild(decoration_, inner, overlay_ ? "overlay" : "background");
        // A background is added before the content and an overlay after it, so the order of the
        // added widgets puts one behind and the other in front.
        if (!overlay_ && decoration) layout->add(decoration, alignment_);
        layout->add(content, Alignment::center());
        // The primary index is the content's position among the added widgets: 1 when a background
        // precedes it, else 0.
        layout->setPrimary(overlay_ || !decoration ? 0 : 1);
        if (overlay_ && decoration) layout->add(decoration, alignment_);
        return container;
    }

private:
    View decoration_;
    Alignment alignment_;
    bool overlay_;
};

class ClipNode final : public Modifier<ClipNode> {
public:
    ClipNode(View content, RoundedRectangle shape) : Modifier(std::move(content)), shape_(shape) {}
    const char* name() const override { return "clipShape"; }
    QWidget* build(BuildContext& context) const override {
        // stackAxis is not cleared here, so content such as a spacer still sizes itself to the
        // stack around the clip.
        QWidget* widget = buildContent(context, "");
        if (!widget) return nullptr;
        QWidget* container = makeWrapper(widget);
        ui::Layer& layer = ui::Layer::of(*container);
        // The wrapper's layer gets the shape's radius and curve and masks to its bounds, so the
        // content is cut to the rounded rectangle.
        layer.setCornerRadius(shape_.cornerRadius);
        layer.setCornerCurve(shape_.style);
        layer.setMasksToBounds(true);
        return container;
    }

private:
    RoundedRectangle shape_;
};

class OpacityNode final : public Modifier<OpacityNode> {
public:
    OpacityNode(View content, double opacity) : Modifier(std::move(content)), opacity_(opacity) {}
    const char* name() const override { return "opacity"; }
    QWidget* build(BuildContext& context) const override {
        QWidget* widget = buildContent(context, "");
        if (!widget) return nullptr;
        QWidget* container = makeWrapper(widget);
        auto* effect = new QGraphicsOpacityEffect(container);
        // Out-of-range values are clamped: 1.5 draws as 1 and -0.2 as 0.
        effect->setOpacity(std::clamp(opacity_, 0.0, 1.0));
        container->setGraphicsEffect(effect);
        // Nothing of it shows: a reader passes it by and Tab does not stop in it, as in a fully transparent view.
        if (opacity_ <= 0) makeUnseen(*container);
        return container;
    }

private:
    double opacity_;
};

class AccessibilityLabelNode final : public Modifier<AccessibilityLabelNode> {
public:
    AccessibilityLabelNode(View content, std::string label) : Modifier(std::move(content)), label_(std::move(label)) {}
    const char* name() const override { return "accessibilityLabel"; }
    QWidget* build(BuildContext& context) const override {
        QWidget* widget = buildContent(context, "");
        // Names the content's own widget; no wrapper is added, and nothing happens when the
        // content shows nothing.
        if (widget) widget->setAccessibleName(QString::fromStdString(label_));
        return widget;
    }

private:
    std::string label_;
};

}  // namespace

View View::frame(std::optional<double> width, std::optional<double> height, Alignment alignment) const {
    // The one value is repeated in each of the three FrameLimits fields, so a single width or
    // height sets every limit on that axis to it.
    return frame(FrameLimits{width, width, width}, FrameLimits{height, height, height}, alignment);
}

View View::frame(FrameLimits horizontal, FrameLimits vertical, Alignment alignment) const {
    return View(std::make_shared<FrameNode>(*this, horizontal, vertical, alignment));
}

View View::fixedSize(bool horizontal, bool vertical) const {
    return View(std::make_shared<FixedSizeNode>(*this, horizontal, vertical));
}

View View::background(View view, Alignment alignment) const {
    return View(std::make_shared<DecorationNode>(*this, std::move(view), alignment, false));
}

View View::overlay(View view, Alignment alignment) const {
    return View(std::make_shared<DecorationNode>(*this, std::move(view), alignment, true));
}

View View::clipShape(RoundedRectangle shape) const { return View(std::make_shared<ClipNode>(*this, shape)); }

View View::opacity(double opacity) const { return View(std::make_shared<OpacityNode>(*this, opacity)); }

View View::environment(std::function<void(Environment&)> write, const char* name) const {
    return View(std::make_shared<EnvironmentNode>(*this, std::move(write), name));
}

View View::font(std::optional<Font> font) const {
    // Font, weight, bold, colours, alignment, language, list style and shortcut all go through
    // environment and add no widget.
    return environment([font](Environment& e) { e.font = font; }, "font");
}

View View::fontWeight(std::optional<FontWeight> weight) const {
    return environment([weight](Environment& e) { e.fontWeight = weight; }, "fontWeight");
}

View View::bold(bool isActive) const {
    return environment([isActive](Environment& e) { e.bold = isActive; }, "bold");
}

View View::foregroundColor(Paint color) const {
    return environment([color](Environment& e) { e.foreground = color; }, "foregroundColor");
}

View View::foregroundStyle(Paint style) const {
    return environment([style](Environment& e) { e.foreground = style; }, "foregroundStyle");
}

View View::multilineTextAlignment(TextAlignment alignment) const {
    return environment([alignment](Environment& e) { e.multilineTextAlignment = alignment; }, "multilineTextAlignment");
}

View View::typesettingLanguage(std::string language, bool isEnabled) const {
    return environment(
        [language = std::move(language), isEnabled](Environment& e) {
            // When disabled, the inherited language is left as it is rather than cleared.
            if (isEnabled) e.typesettingLanguage = language;
        },
        "typesettingLanguage");
}

View View::listStyle(ListStyle style) const {
    return environment([style](Environment& e) { e.listStyle = style; }, "listStyle");
}

View View::accessibilityLabel(std::string label) const {
    return View(std::make_shared<AccessibilityLabelNode>(*this, std::move(label)));
}

View View::keyboardShortcut(KeyboardShortcut shortcut) const {
    return environment([shortcut](Environment& e) { e.keyboardShortcut = shortcut; }, "keyboardShortcut");
}

View View::listRowSeparator(Visibility visibility, VerticalEdges edges) const {
    return View(std::make_shared<RowTraitNode>(
        *this,
        [visibility, edges](RowTraits& traits) {
            // edges is a bit set: only the edges named are changed, and top with bottom sets both.
            if (int(edges) & int(VerticalEdges::top)) traits.separatorTop = visibility;
            if (int(edges) & int(VerticalEdges::bottom)) traits.separatorBottom = visibility;
        },
        "listRowSeparator"));
}

View View::listRowInsets(std::optional<EdgeInsets> insets) const {
    // Passing no insets clears any inner setting, so the list falls back to its default row
    // insets.
    return View(std::make_shared<RowTraitNode>(*this, [insets](RowTraits& traits) { traits.insets = insets; }, "listRowInsets"));
}

View View::observing(std::shared_ptr<ObservableObject> object) const {
    return View(std::make_shared<ObservingNode>(*this, std::move(object)));
}

}  // namespace vx::declarative
