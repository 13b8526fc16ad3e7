// Text: its widget, its links ("[label](url)") and its fonts.
#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QLocale>
#include <QRegularExpression>

#include "bundle/Bundle.hpp"
#include "declarative/Node.hpp"
#include "declarative/OpenURL.hpp"
#include "declarative/View.hpp"

namespace vx::declarative {

namespace {

// A label that measures its plain shown text and keeps the results until its font or contents rect
// changes.
class TextWidget final : public QLabel {
public:
    // `shown` is what is measured: the text without its link markup.
    TextWidget(const QString& shown, const QString& text) : QLabel(text), shown_(shown) {}
    // Unwrapped: a text asks for the room of its longest line.
    QSize sizeHint() const override {
        // The sizes are measured lazily, on the first request after a change.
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
        // One width and its height are cached; a call with another width replaces them, and
        // forget() resets the width to -1 so the next call recomputes.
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
        // The colour is resolved against the parent's palette, so a new parent may give it a
        // different colour.
        if (event->type() == QEvent::ParentChange) applyForeground();
        return QLabel::event(event);
    }
    void changeEvent(QEvent* event) override {
        // Font and contents-rect changes make the cached sizes stale.
        if (event->type() == QEvent::FontChange || event->type() == QEvent::ContentsRectChange) forget();
        if (event->type() == QEvent::PaletteChange) applyForeground();
        QLabel::changeEvent(event);
    }

private:
    void applyForeground() {
        if (!foreground_) return;
        const QColor colour = foreground_->resolve(parentWidget() ? parentWidget()->palette() : QApplication::palette());
        // Stops the loop that setPalette would start: it sends a PaletteChange, which calls this
        // again, and the second call finds the colour already set and returns.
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
    // The ideal size is the unwrapped text; the minimum is its widest word on one line, both plus
    // the contents margins and the label margin on each side.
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
        // The loop runs one past the end so the last word is measured; runs of spaces give empty
        // words, which the i > start test skips. In "big  world" the widest word is "world".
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
    // A label is anything without "]", and a URL is non-empty with no ")" or whitespace.
    static const QRegularExpression link(QStringLiteral(R"(\[([^\]]*)\]\(([^)\s]+)\))"));
    Links out;
    QString html;
    qsizetype at = 0;
    bool any = false;
    for (auto it = link.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QString before = text.mid(at, match.capturedStart() - at);
        out.shown += before + match.captured(1);
        // Each piece is escaped on its own, so markup characters in the text show as text instead
        // of being read as HTML.
        html += before.toHtmlEscaped() + QStringLiteral("<a href=\"") + match.captured(2).toHtmlEscaped() + QStringLiteral("\">") +
                match.captured(1).toHtmlEscaped() + QStringLiteral("</a>");
        at = match.capturedEnd();
        any = true;
    }
    // Without links the text is shown unchanged and html stays empty, which tells the caller to
    // use plain text.
    if (!any) return {text, {}};
    out.shown += text.mid(at);
    // "Read [more](page) now" gives shown "Read more now" and html "Read <a href="page">more</a>
    // now".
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
    // Any value outside the cases above falls back to the body size.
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
    // Any value outside the cases above falls back to the regular weight.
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
        // The label holds the rich text when there are links, but measures the shown text without
        // markup.
        auto* label = new TextWidget(links.shown, links.html.isEmpty() ? string : links.html);
        if (links.html.isEmpty()) {
            label->setTextFormat(Qt::PlainText);
        } else {
            label->setTextFormat(Qt::RichText);
            // Qt does not open links itself; each activation goes through openURL with the action
            // the environment held at build time.
            label->setOpenExternalLinks(false);
            label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
            QObject::connect(label, &QLabel::linkActivated, label, [open = env.openURL](const QString& url) { openURL(open, url.toStdString()); });
        }
        label->setWordWrap(true);
        // The text's own font, weight and bold, each on its own, take precedence over the
        // environment's.
        label->setFont(resolvedFont(s.font ? s.font : env.font, s.weight ? s.weight : env.fontWeight, s.bold.value_or(env.bold)));
        const Qt::Alignment horizontal = env.multilineTextAlignment == TextAlignment::center     ? Qt::AlignHCenter
                                         : env.multilineTextAlignment == TextAlignment::trailing ? Qt::AlignTrailing
                                                                                                 : Qt::AlignLeading;
        label->setAlignment(horizontal | Qt::AlignVCenter);
        // Maximum keeps the text from growing past its hint; height-for-width lets layouts ask how
        // tall the wrapped text is at a given width.
        QSizePolicy policy(QSizePolicy::Maximum, QSizePolicy::Maximum);
        policy.setHeightForWidth(true);
        label->setSizePolicy(policy);
        // An empty locale leaves the label's default.
        if (!env.locale.empty()) label->setLocale(QLocale(QString::fromStdString(env.locale)));
        // The text's own foreground wins over the environment's; when neither is set, no colour is
        // applied and the palette's stays.
        if (const Paint& paint = s.foreground ? s.foreground : env.foreground) label->setForeground(paint);
        return label;
    }

    static std::string displayed(const Text::State& s) {
        return s.localized ? Bundle::main().localizedString(s.string) : s.string;
    }

    // Starts from the application font; serif sets a hint and a generic family, monospaced swaps
    // in the system fixed font, and rounded and default keep the application font.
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
        // Weights are applied in rising priority: headline style, then the font's weight, then an
        // explicit weight, then bold. Headline with weight light and bold gives Bold, then Light,
        // then Bold.
        out.setWeight(f.style == TextStyle::headline ? QFont::Bold : QFont::Normal);
        if (f.weight) out.setWeight(qtWeight(*f.weight));
        if (weight) out.setWeight(qtWeight(*weight));
        // Bold only raises a weight: semibold becomes Bold, while heavy stays ExtraBold.
        if (bold && out.weight() < QFont::Bold) out.setWeight(QFont::Bold);
        return out;
    }

private:
    std::shared_ptr<const Text::State> state_;
};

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

// The state is copied before the change, so the original Text keeps its own and each modifier
// returns a new Text with its own node.
Text Text::with(const std::function<void(State&)>& change) const {
    auto state = std::make_shared<State>(*state_);
    change(*state);
    return Text(std::shared_ptr<const State>(std::move(state)));
}

Text Text::font(std::optional<Font> font) const {
    // The lambda captures by reference, which holds only because with calls it before returning.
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

// A localized key is looked up in the main bundle each time; verbatim text is returned as stored.
std::string Text::displayedString() const { return TextNode::displayed(*state_); }

// Resolves the font by the same precedence as building, with the environment filling in what the
// text does not set.
QFont Text::resolvedFont(const Environment& environment) const {
    const State& s = *state_;
    return TextNode::resolvedFont(s.font ? s.font : environment.font, s.weight ? s.weight : environment.fontWeight,
                                  s.bold.value_or(environment.bold));
}

}  // namespace vx::declarative
