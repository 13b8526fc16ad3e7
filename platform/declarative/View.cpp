#include "declarative/View.hpp"

#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLocale>
#include <QRegularExpression>
#include <typeinfo>

#include "bundle/Bundle.hpp"
#include "declarative/Node.hpp"
#include "declarative/ObservableObject.hpp"
#include "declarative/OpenURL.hpp"
#include "declarative/Widgets.hpp"
#include "ui/Layer.hpp"

namespace vx::declarative {

// Nodes

void Node::children(const std::string& prefix, std::vector<Child>& out) const {
    out.push_back({prefix, View(shared_from_this())});
}

namespace {

constexpr double kDefaultSpacing = 8;
constexpr double kDefaultSpacerLength = 8;
// Rows of a list that set no insets of their own.
constexpr EdgeInsets kDefaultRowInsets{4, 8, 4, 8};

Qt::Alignment crossFlag(Qt::Orientation axis, int alignment) {
    if (axis == Qt::Horizontal) return alignment == 0 ? Qt::AlignTop : alignment == 2 ? Qt::AlignBottom : Qt::AlignVCenter;
    return alignment == 0 ? Qt::AlignLeading : alignment == 2 ? Qt::AlignTrailing : Qt::AlignHCenter;
}

QWidget* buildStack(Qt::Orientation axis, const std::vector<Child>& children, int alignment, std::optional<double> spacing,
                    const BuildContext& context) {
    auto* container = new QWidget;
    auto* layout = new QBoxLayout(axis == Qt::Horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(int(std::lround(spacing.value_or(kDefaultSpacing))));
    BuildContext inner = context;
    inner.stackAxis = axis;
    for (const Child& child : children) {
        QWidget* widget = buildChild(child.view, inner, child.id);
        if (!widget) continue;
        // A child that grows across the stack fills it; any other keeps its size and is aligned.
        const Qt::Orientation cross = axis == Qt::Horizontal ? Qt::Vertical : Qt::Horizontal;
        const bool fills = expandingDirections(*widget) & cross;
        layout->addWidget(widget, 0, fills ? Qt::Alignment() : crossFlag(axis, alignment));
    }
    return container;
}

class EmptyNode final : public Node {
public:
    const char* name() const override { return "EmptyView"; }
    QWidget* build(BuildContext&) const override { return nullptr; }
    void children(const std::string&, std::vector<Child>&) const override {}
};

const std::shared_ptr<const Node>& emptyNode() {
    static const std::shared_ptr<const Node> node = std::make_shared<EmptyNode>();
    return node;
}

// Nodes with several children build them as a column when they stand alone.
class MultiNode : public Node {
public:
    QWidget* build(BuildContext& context) const override {
        std::vector<Child> all;
        children("", all);
        return buildContent(all, context);
    }
};

class GroupNode final : public MultiNode {
public:
    explicit GroupNode(std::vector<View> views) : views_(std::move(views)) {}
    const char* name() const override { return "Group"; }
    void children(const std::string& prefix, std::vector<Child>& out) const override {
        for (std::size_t i = 0; i < views_.size(); ++i) views_[i].node()->children(prefix + "/" + std::to_string(i), out);
    }

private:
    std::vector<View> views_;
};

class ForEachNode final : public MultiNode {
public:
    explicit ForEachNode(std::vector<Child> children) : children_(std::move(children)) {}
    const char* name() const override { return "ForEach"; }
    void children(const std::string& prefix, std::vector<Child>& out) const override {
        for (const Child& child : children_) child.view.node()->children(prefix + "/#" + child.id, out);
    }

private:
    std::vector<Child> children_;
};

class ConditionalNode final : public Node {
public:
    ConditionalNode(bool condition, View whenTrue, View whenFalse)
        : condition_(condition), whenTrue_(std::move(whenTrue)), whenFalse_(std::move(whenFalse)) {}
    const char* name() const override { return "conditional"; }
    QWidget* build(BuildContext& context) const override {
        return buildChild(condition_ ? whenTrue_ : whenFalse_, context, condition_ ? "T" : "F");
    }
    void children(const std::string& prefix, std::vector<Child>& out) const override {
        (condition_ ? whenTrue_ : whenFalse_).node()->children(prefix + (condition_ ? "/T" : "/F"), out);
    }
    void rowTraits(RowTraits& traits) const override { (condition_ ? whenTrue_ : whenFalse_).node()->rowTraits(traits); }

private:
    bool condition_;
    View whenTrue_, whenFalse_;
};

class ComputedNode final : public Node {
public:
    explicit ComputedNode(std::function<View()> body) : body_(std::move(body)) {}
    const char* name() const override { return "computed"; }
    QWidget* build(BuildContext& context) const override { return buildChild(body_(), context, "c"); }
    void children(const std::string& prefix, std::vector<Child>& out) const override {
        body_().node()->children(prefix + "/c", out);
    }
    void rowTraits(RowTraits& traits) const override { body_().node()->rowTraits(traits); }

private:
    std::function<View()> body_;
};

class TextWidget final : public QLabel {
public:
    // `shown` is what is measured: the text without its link markup.
    TextWidget(const QString& shown, const QString& text) : QLabel(text), shown_(shown) {}
    // Unwrapped: a text asks for the room of its longest line.
    QSize sizeHint() const override {
        measure();
        return *ideal_;
    }
    // Offered less, it wraps down to its longest word.
    QSize minimumSizeHint() const override {
        measure();
        return *minimum_;
    }
    // Lists and stacks ask this often for every row: the last answer is kept.
    int heightForWidth(int width) const override {
        measure();
        // Wide enough for the unwrapped text: no need to lay it out.
        if (width >= ideal_->width()) return ideal_->height();
        if (width != hfwWidth_) {
            hfwWidth_ = width;
            hfwHeight_ = QLabel::heightForWidth(width);
        }
        return hfwHeight_;
    }

    // Drawn in `paint` as resolved by the palette around the text, now and whenever that palette changes (an
    // appearance switch) or the text moves; the text's own palette, which holds the result, cannot tell.
    void setForeground(Paint paint) {
        foreground_ = std::move(paint);
        applyForeground();
    }

protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::ParentChange) applyForeground();
        return QLabel::event(event);
    }
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::FontChange || event->type() == QEvent::ContentsRectChange) forget();
        if (event->type() == QEvent::PaletteChange) applyForeground();
        QLabel::changeEvent(event);
    }

private:
    void applyForeground() {
        if (!foreground_) return;
        const QColor colour = foreground_->resolve(parentWidget() ? parentWidget()->palette() : QApplication::palette());
        if (palette().color(QPalette::WindowText) == colour) return;
        // Only the text colour is the text's own; the rest follows the parent.
        QPalette own;
        own.setColor(QPalette::WindowText, colour);
        setPalette(own);
    }
    void forget() {
        ideal_.reset();
        minimum_.reset();
        hfwWidth_ = -1;
    }
    void measure() const {
        if (ideal_) return;
        const QMargins m = contentsMargins();
        const int extraWidth = m.left() + m.right() + 2 * margin();
        const int extraHeight = m.top() + m.bottom() + 2 * margin();
        const QFontMetrics metrics = fontMetrics();
        const QString& text = shown_;
        const QSize unwrapped = metrics.size(0, text);
        int widest = 0;
        qsizetype start = 0;
        for (qsizetype i = 0; i <= text.size(); ++i) {
            if (i < text.size() && !text.at(i).isSpace()) continue;
            if (i > start) widest = std::max(widest, metrics.horizontalAdvance(text.mid(start, i - start)));
            start = i + 1;
        }
        ideal_ = QSize(unwrapped.width() + extraWidth, unwrapped.height() + extraHeight);
        minimum_ = QSize(widest + extraWidth, metrics.height() + extraHeight);
    }

    QString shown_;
    Paint foreground_;
    mutable std::optional<QSize> ideal_, minimum_;
    mutable int hfwWidth_ = -1;
    mutable int hfwHeight_ = 0;
};

struct Links {
    // The text as shown, without markup.
    QString shown;
    // The text as rich text with anchors; empty when it has no links.
    QString html;
};

// Finds "[label](url)" links; everything else stays text (escaped for rich text).
Links findLinks(const QString& text) {
    static const QRegularExpression link(QStringLiteral(R"(\[([^\]]*)\]\(([^)\s]+)\))"));
    Links out;
    QString html;
    qsizetype at = 0;
    bool any = false;
    for (auto it = link.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QString before = text.mid(at, match.capturedStart() - at);
        out.shown += before + match.captured(1);
        html += before.toHtmlEscaped() + QStringLiteral("<a href=\"") + match.captured(2).toHtmlEscaped() + QStringLiteral("\">") +
                match.captured(1).toHtmlEscaped() + QStringLiteral("</a>");
        at = match.capturedEnd();
        any = true;
    }
    if (!any) return {text, {}};
    out.shown += text.mid(at);
    out.html = html + text.mid(at).toHtmlEscaped();
    return out;
}

int pixelSize(TextStyle style) {
    switch (style) {
        case TextStyle::largeTitle: return 26;
        case TextStyle::title: return 22;
        case TextStyle::title2: return 17;
        case TextStyle::title3: return 15;
        case TextStyle::subheadline: return 11;
        case TextStyle::callout: return 12;
        case TextStyle::footnote:
        case TextStyle::caption:
        case TextStyle::caption2: return 10;
        case TextStyle::headline:
        case TextStyle::body: return 13;
    }
    return 13;
}

QFont::Weight qtWeight(FontWeight weight) {
    switch (weight) {
        case FontWeight::ultraLight: return QFont::ExtraLight;
        case FontWeight::thin: return QFont::Thin;
        case FontWeight::light: return QFont::Light;
        case FontWeight::regular: return QFont::Normal;
        case FontWeight::medium: return QFont::Medium;
        case FontWeight::semibold: return QFont::DemiBold;
        case FontWeight::bold: return QFont::Bold;
        case FontWeight::heavy: return QFont::ExtraBold;
        case FontWeight::black: return QFont::Black;
    }
    return QFont::Normal;
}

class TextNode final : public Node {
public:
    explicit TextNode(std::shared_ptr<const Text::State> state) : state_(std::move(state)) {}
    const char* name() const override { return "Text"; }
    QWidget* build(BuildContext& context) const override {
        const Environment& env = context.environment;
        const Text::State& s = *state_;
        const QString string = QString::fromStdString(displayed(s));
        // A localized text may carry links as "[label](url)"; a verbatim one is shown as it is.
        const Links links = s.localized ? findLinks(string) : Links{string, {}};
        auto* label = new TextWidget(links.shown, links.html.isEmpty() ? string : links.html);
        if (links.html.isEmpty()) {
            label->setTextFormat(Qt::PlainText);
        } else {
            label->setTextFormat(Qt::RichText);
            label->setOpenExternalLinks(false);
            label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
            QObject::connect(label, &QLabel::linkActivated, label, [open = env.openURL](const QString& url) { openURL(open, url.toStdString()); });
        }
        label->setWordWrap(true);
        label->setFont(resolvedFont(s.font ? s.font : env.font, s.weight ? s.weight : env.fontWeight, s.bold.value_or(env.bold)));
        const Qt::Alignment horizontal = env.multilineTextAlignment == TextAlignment::center     ? Qt::AlignHCenter
                                         : env.multilineTextAlignment == TextAlignment::trailing ? Qt::AlignTrailing
                                                                                                 : Qt::AlignLeading;
        label->setAlignment(horizontal | Qt::AlignVCenter);
        QSizePolicy policy(QSizePolicy::Maximum, QSizePolicy::Maximum);
        policy.setHeightForWidth(true);
        label->setSizePolicy(policy);
        if (!env.locale.empty()) label->setLocale(QLocale(QString::fromStdString(env.locale)));
        if (const Paint& paint = s.foreground ? s.foreground : env.foreground) label->setForeground(paint);
        return label;
    }

    static std::string displayed(const Text::State& s) {
        return s.localized ? Bundle::main().localizedString(s.string) : s.string;
    }

    static QFont resolvedFont(const std::optional<Font>& font, std::optional<FontWeight> weight, bool bold) {
        const Font f = font.value_or(Font{});
        QFont out = QApplication::font();
        switch (f.design.value_or(FontDesign::default_)) {
            case FontDesign::serif:
                out.setStyleHint(QFont::Serif);
                out.setFamilies({QStringLiteral("serif")});
                break;
            case FontDesign::monospaced:
                out = QFontDatabase::systemFont(QFontDatabase::FixedFont);
                break;
            case FontDesign::rounded:  // no rounded system face here: the default one
            case FontDesign::default_:
                break;
        }
        out.setPixelSize(pixelSize(f.style));
        out.setWeight(f.style == TextStyle::headline ? QFont::Bold : QFont::Normal);
        if (f.weight) out.setWeight(qtWeight(*f.weight));
        if (weight) out.setWeight(qtWeight(*weight));
        if (bold && out.weight() < QFont::Bold) out.setWeight(QFont::Bold);
        return out;
    }

private:
    std::shared_ptr<const Text::State> state_;
};

class SpacerWidget final : public QWidget {
public:
    SpacerWidget(int length, std::optional<Qt::Orientation> axis) : length_(length), axis_(axis) {
        if (!axis)
            setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        else if (*axis == Qt::Horizontal)
            setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        else
            setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    }
    QSize sizeHint() const override { return minimumSizeHint(); }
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
        if (candidates.empty()) return nullptr;
        FrameLayout* layout = nullptr;
        QWidget* container = makeFrameContainer(layout);
        layout->setFitting(axes_);
        BuildContext inner = context;
        inner.stackAxis.reset();
        for (const Child& child : candidates) {
            QWidget* widget = buildChild(child.view, inner, child.id);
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
        const bool plain = context.environment.listStyle == ListStyle::plain;
        std::vector<ListWidget::Row> rows;
        BuildContext inner = context;
        inner.stackAxis.reset();
        for (const Child& child : content_.children()) {
            RowTraits traits;
            child.view.node()->rowTraits(traits);
            QWidget* widget = buildChild(child.view, inner, child.id);
            if (!widget) continue;
            const EdgeInsets insets = traits.insets.value_or(kDefaultRowInsets);
            QWidget* row = widget;
            // Without insets the column places the row itself; long lists have one widget less a row.
            if (insets != EdgeInsets{}) {
                FrameLayout* layout = nullptr;
                row = makeFrameContainer(layout);
                layout->setContentsMargins(int(std::lround(insets.leading)), int(std::lround(insets.top)),
                                           int(std::lround(insets.trailing)), int(std::lround(insets.bottom)));
                layout->setPrimary(0);
                layout->add(widget, Alignment::leading());
            }
            rows.push_back({row, plain && traits.separatorTop != Visibility::hidden,
                            plain && traits.separatorBottom != Visibility::hidden, insets.leading});
        }
        return new ListWidget(std::move(rows));
    }
    const View* content() const override { return &content_; }

private:
    View content_;
};

class RepresentableNode final : public Node {
public:
    explicit RepresentableNode(std::shared_ptr<const Representable> representable) : representable_(std::move(representable)) {}
    const char* name() const override { return "representable"; }
    QWidget* build(BuildContext& context) const override {
        const std::string key = context.path + "|" + typeid(*representable_).name();
        QWidget* widget = nullptr;
        if (context.host) {
            const auto found = context.host->previous.find(key);
            if (found != context.host->previous.end() && found->second) {
                // It leaves the old tree when its new container takes it.
                widget = found->second.data();
                context.host->previous.erase(found);
            }
        }
        if (!widget) widget = representable_->makeWidget(context.environment);
        if (!widget) return nullptr;
        representable_->updateWidget(*widget, context.environment);
        if (context.host) context.host->current[key] = widget;
        return widget;
    }

private:
    std::shared_ptr<const Representable> representable_;
};

// Modifiers that change what the content reads and add no widget of their own.
class EnvironmentNode final : public Modifier<EnvironmentNode> {
public:
    EnvironmentNode(View content, std::function<void(Environment&)> write, const char* name)
        : Modifier(std::move(content)), write_(std::move(write)), name_(name) {}
    const char* name() const override { return name_; }
    QWidget* build(BuildContext& context) const override {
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
    QWidget* build(BuildContext& context) const override { return buildContent(context, ""); }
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
        if (context.host && object_) context.host->observed.push_back(object_);
        return buildContent(context, "");
    }

private:
    std::shared_ptr<ObservableObject> object_;
};

class AnyViewNode final : public Modifier<AnyViewNode> {
public:
    using Modifier::Modifier;
    const char* name() const override { return "AnyView"; }
    QWidget* build(BuildContext& context) const override { return buildContent(context, ""); }
};

// Modifiers that put the content into a container of their own.
class FrameNode final : public Modifier<FrameNode> {
public:
    FrameNode(View content, FrameLimits horizontal, FrameLimits vertical, Alignment alignment)
        : Modifier(std::move(content)), horizontal_(horizontal), vertical_(vertical), alignment_(alignment) {}
    const char* name() const override { return "frame"; }
    QWidget* build(BuildContext& context) const override {
        FrameLayout* layout = nullptr;
        QWidget* container = makeFrameContainer(layout);
        layout->setLimits(horizontal_, vertical_);
        BuildContext inner = context;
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
    QWidget* build(BuildContext& context) const override {
        BuildContext inner = context;
        inner.stackAxis.reset();
        QWidget* widget = buildContent(inner, "");
        if (!widget) return nullptr;
        FrameLayout* layout = nullptr;
        QWidget* container = makeFrameContainer(layout);
        layout->setFixed(horizontal_, vertical_);
        layout->add(widget, Alignment::center());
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
    QWidget* build(BuildContext& context) const override {
        BuildContext inner = context;
        inner.stackAxis.reset();
        QWidget* content = buildContent(inner, "");
        if (!content) return nullptr;
        FrameLayout* layout = nullptr;
        QWidget* container = makeFrameContainer(layout);
        QWidget* decoration = buildChild(decoration_, inner, overlay_ ? "overlay" : "background");
        if (!overlay_ && decoration) layout->add(decoration, alignment_);
        layout->add(content, Alignment::center());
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
        QWidget* widget = buildContent(context, "");
        if (!widget) return nullptr;
        QWidget* container = makeWrapper(widget);
        ui::Layer& layer = ui::Layer::of(*container);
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
        if (widget) widget->setAccessibleName(QString::fromStdString(label_));
        return widget;
    }

private:
    std::string label_;
};

}  // namespace

std::vector<Child> ModifierNode::contentChildren(const std::string& prefix, bool& single) const {
    std::vector<Child> inner;
    content_.node()->children(prefix, inner);
    single = inner.size() == 1 && inner.front().view.node() == content_.node();
    return inner;
}

void ModifierNode::children(const std::string& prefix, std::vector<Child>& out) const {
    bool single = false;
    std::vector<Child> inner = contentChildren(prefix, single);
    if (single) {
        out.push_back({inner.front().id, View(shared_from_this())});
        return;
    }
    for (Child& child : inner) out.push_back({child.id, View(around(std::move(child.view)))});
}

QWidget* ModifierNode::buildContent(BuildContext& context, const std::string& component) const {
    bool single = false;
    const std::vector<Child> inner = contentChildren("", single);
    if (single) return buildChild(content_, context, component);
    BuildContext nested = context;
    if (!component.empty()) nested.path += "/" + component;
    return declarative::buildContent(inner, nested);
}

QWidget* buildChild(const View& view, const BuildContext& context, const std::string& component) {
    BuildContext inner = context;
    if (!component.empty()) inner.path += "/" + component;
    return view.node()->build(inner);
}

QWidget* buildContent(const std::vector<Child>& children, const BuildContext& context) {
    if (children.empty()) return nullptr;
    if (children.size() == 1) return buildChild(children.front().view, context, children.front().id);
    return buildStack(Qt::Vertical, children, 1, std::nullopt, context);
}

// View

View::View() : node_(emptyNode()) {}

const char* View::name() const { return node_->name(); }

const View* View::content() const { return node_->content(); }

std::vector<Child> View::children() const {
    std::vector<Child> out;
    node_->children("", out);
    return out;
}

View View::frame(std::optional<double> width, std::optional<double> height, Alignment alignment) const {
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
            if (int(edges) & int(VerticalEdges::top)) traits.separatorTop = visibility;
            if (int(edges) & int(VerticalEdges::bottom)) traits.separatorBottom = visibility;
        },
        "listRowSeparator"));
}

View View::listRowInsets(std::optional<EdgeInsets> insets) const {
    return View(std::make_shared<RowTraitNode>(*this, [insets](RowTraits& traits) { traits.insets = insets; }, "listRowInsets"));
}

View View::observing(std::shared_ptr<ObservableObject> object) const {
    return View(std::make_shared<ObservingNode>(*this, std::move(object)));
}

// Values

Color::Color(Paint paint) : View(std::make_shared<ColorNode>(paint)), paint_(std::move(paint)) {}

Color::Color(const QColor& color) : Color(ui::FixedColor::make(color)) {}

Color Color::clear() { return Color(QColor(Qt::transparent)); }

namespace {

std::shared_ptr<const Text::State> textState(std::string string, bool localized) {
    auto state = std::make_shared<Text::State>();
    state->string = std::move(string);
    state->localized = localized;
    return state;
}

}  // namespace

Text::Text(std::string verbatim) : Text(textState(std::move(verbatim), false)) {}

Text::Text(LocalizedStringKey key) : Text(textState(std::move(key.key), true)) {}

Text::Text(std::shared_ptr<const State> state) : View(std::make_shared<TextNode>(state)), state_(std::move(state)) {}

Text Text::with(const std::function<void(State&)>& change) const {
    auto state = std::make_shared<State>(*state_);
    change(*state);
    return Text(std::shared_ptr<const State>(std::move(state)));
}

Text Text::font(std::optional<Font> font) const {
    return with([&](State& s) { s.font = font; });
}

Text Text::fontWeight(std::optional<FontWeight> weight) const {
    return with([&](State& s) { s.weight = weight; });
}

Text Text::bold(bool isActive) const {
    return with([&](State& s) { s.bold = isActive; });
}

Text Text::foregroundColor(Paint color) const {
    return with([&](State& s) {
        s.foreground = color;
        s.foregroundIsStyle = false;
    });
}

Text Text::foregroundStyle(Paint style) const {
    return with([&](State& s) {
        s.foreground = style;
        s.foregroundIsStyle = true;
    });
}

std::string Text::displayedString() const { return TextNode::displayed(*state_); }

QFont Text::resolvedFont(const Environment& environment) const {
    const State& s = *state_;
    return TextNode::resolvedFont(s.font ? s.font : environment.font, s.weight ? s.weight : environment.fontWeight,
                                  s.bold.value_or(environment.bold));
}

Spacer::Spacer(std::optional<double> minLength) : View(std::make_shared<SpacerNode>(minLength)), minLength_(minLength) {}

// Containers

View Group(std::vector<View> views) { return View(std::make_shared<GroupNode>(std::move(views))); }

View HStack(std::vector<View> views, VerticalAlignment alignment, std::optional<double> spacing) {
    return View(std::make_shared<StackNode>(Qt::Horizontal, std::move(views), int(alignment), spacing));
}

View VStack(std::vector<View> views, HorizontalAlignment alignment, std::optional<double> spacing) {
    return View(std::make_shared<StackNode>(Qt::Vertical, std::move(views), int(alignment), spacing));
}

View ZStack(std::vector<View> views, Alignment alignment) {
    return View(std::make_shared<ZStackNode>(std::move(views), alignment));
}

View List(View content) { return View(std::make_shared<ListNode>(std::move(content))); }

View ForEach(std::vector<Child> children, const std::function<View(const Child&)>& make) {
    for (Child& child : children) child.view = make(child);
    return View(std::make_shared<ForEachNode>(std::move(children)));
}

View ForEach(const View& content, const std::function<View(const Child&)>& make) { return ForEach(content.children(), make); }

View AnyView(View view) { return View(std::make_shared<AnyViewNode>(std::move(view))); }

View conditional(bool condition, View whenTrue, View whenFalse) {
    return View(std::make_shared<ConditionalNode>(condition, std::move(whenTrue), std::move(whenFalse)));
}

View computed(std::function<View()> body) { return View(std::make_shared<ComputedNode>(std::move(body))); }

View stroke(RoundedRectangle shape, Paint color, double lineWidth) {
    return View(std::make_shared<StrokeNode>(shape, std::move(color), lineWidth));
}

View ViewThatFits(AxisSet axes, View content) { return View(std::make_shared<ViewThatFitsNode>(axes, std::move(content))); }

View representable(std::shared_ptr<const Representable> representable) {
    return View(std::make_shared<RepresentableNode>(std::move(representable)));
}

}  // namespace vx::declarative
