#pragma once

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/PaletteColor.hpp"
#include "ui/RoundedRect.hpp"

class QFont;
class QWidget;

namespace vx::declarative {

class Node;
class ObservableObject;

inline constexpr double infinity = std::numeric_limits<double>::infinity();

enum class HorizontalAlignment { leading, center, trailing };
enum class VerticalAlignment { top, center, bottom };

struct Alignment {
    HorizontalAlignment horizontal = HorizontalAlignment::center;
    VerticalAlignment vertical = VerticalAlignment::center;

    static constexpr Alignment center() { return {}; }
    static constexpr Alignment leading() { return {HorizontalAlignment::leading, VerticalAlignment::center}; }
    static constexpr Alignment trailing() { return {HorizontalAlignment::trailing, VerticalAlignment::center}; }
    static constexpr Alignment top() { return {HorizontalAlignment::center, VerticalAlignment::top}; }
    static constexpr Alignment bottom() { return {HorizontalAlignment::center, VerticalAlignment::bottom}; }
    static constexpr Alignment topLeading() { return {HorizontalAlignment::leading, VerticalAlignment::top}; }

    friend bool operator==(const Alignment&, const Alignment&) = default;
};

// The axes along which something applies.
struct AxisSet {
    bool horizontal = false;
    bool vertical = false;

    static constexpr AxisSet horizontalOnly() { return {true, false}; }
    static constexpr AxisSet verticalOnly() { return {false, true}; }
    static constexpr AxisSet both() { return {true, true}; }
};

struct EdgeInsets {
    double top = 0;
    double leading = 0;
    double bottom = 0;
    double trailing = 0;

    friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

enum class TextAlignment { leading, center, trailing };
enum class Visibility { automatic, visible, hidden };
// The edges of a list row a separator setting applies to.
enum class VerticalEdges { top = 1, bottom = 2, all = 3 };
enum class ListStyle { automatic, plain };

// A system font by text style; absent design and weight take the style's own.
enum class TextStyle { largeTitle, title, title2, title3, headline, subheadline, body, callout, footnote, caption, caption2 };
enum class FontDesign { default_, serif, rounded, monospaced };
enum class FontWeight { ultraLight, thin, light, regular, medium, semibold, bold, heavy, black };

struct Font {
    TextStyle style = TextStyle::body;
    std::optional<FontDesign> design;
    std::optional<FontWeight> weight;

    static Font system(TextStyle style, std::optional<FontDesign> design = std::nullopt,
                       std::optional<FontWeight> weight = std::nullopt) {
        return {style, design, weight};
    }

    friend bool operator==(const Font&, const Font&) = default;
};

// What a link opened from inside the content comes to: handled or discarded by the action,
// or left to the default opener (defaultOpenURL), with the link's own URL or another one.
struct OpenURLResult {
    enum class Kind { handled, discarded, systemAction };
    Kind kind = Kind::systemAction;
    // For systemAction: the URL to open instead of the link's.
    std::optional<std::string> url;

    static OpenURLResult handled() { return {Kind::handled, std::nullopt}; }
    static OpenURLResult discarded() { return {Kind::discarded, std::nullopt}; }
    static OpenURLResult systemAction(std::optional<std::string> url = std::nullopt) { return {Kind::systemAction, std::move(url)}; }

    friend bool operator==(const OpenURLResult&, const OpenURLResult&) = default;
};
using OpenURLAction = std::function<OpenURLResult(const std::string& url)>;

// A key equivalent as the buttons take it ("\x1b" Escape, "\r" Return, or one character),
// with Qt's modifier bits.
struct KeyboardShortcut {
    std::string key;
    int modifiers = 0;

    friend bool operator==(const KeyboardShortcut&, const KeyboardShortcut&) = default;
};

using Paint = std::shared_ptr<const ui::PaletteColor>;

// Values the content reads from where it sits; modifiers set them for everything inside.
struct Environment {
    std::optional<Font> font;
    std::optional<FontWeight> fontWeight;
    bool bold = false;
    // Set by foregroundColor or foregroundStyle, whichever is nearer to the text.
    Paint foreground;
    TextAlignment multilineTextAlignment = TextAlignment::leading;
    // A BCP 47 name; empty for the current locale.
    std::string locale;
    std::optional<std::string> typesettingLanguage;
    OpenURLAction openURL;
    ListStyle listStyle = ListStyle::automatic;
    std::optional<KeyboardShortcut> keyboardShortcut;
};

// A rounded rectangle as a clip shape or, stroked, as a view.
struct RoundedRectangle {
    double cornerRadius = 0;
    ui::CornerCurve style = ui::CornerCurve::circular;
};

class View;

// One child of a view's content, with the identity that tells it apart from its siblings.
struct Child;

// Frame limits along one axis; absent ones follow the content.
struct FrameLimits {
    std::optional<double> minimum;
    std::optional<double> ideal;
    std::optional<double> maximum;
};

// An immutable description of widgets, cheap to copy. Modifiers return new views around
// this one; nothing is built until a HostingView shows it.
class View {
public:
    // Shows nothing.
    View();
    explicit View(std::shared_ptr<const Node> node) : node_(std::move(node)) {}

    const std::shared_ptr<const Node>& node() const noexcept { return node_; }
    // What the outermost node is ("Text", "frame", "AnyView", ...).
    const char* name() const;
    // For a modifier or an erased view: the view it wraps; otherwise null.
    const View* content() const;
    // The views a container makes of this one, in order: a group or a ForEach gives its
    // elements, a conditional its chosen branch's, nothing gives none, any other view itself;
    // a modifier on several views applies to each.
    std::vector<Child> children() const;

    View frame(std::optional<double> width, std::optional<double> height, Alignment alignment = Alignment::center()) const;
    View frame(FrameLimits horizontal, FrameLimits vertical, Alignment alignment = Alignment::center()) const;
    View fixedSize(bool horizontal = true, bool vertical = true) const;
    View background(View view, Alignment alignment = Alignment::center()) const;
    View overlay(View view, Alignment alignment = Alignment::center()) const;
    // Clips to the shape with antialiased edges.
    View clipShape(RoundedRectangle shape) const;
    View opacity(double opacity) const;
    // Linux has no safe areas: the view as it is.
    View ignoresSafeArea() const { return *this; }

    View font(std::optional<Font> font) const;
    View fontWeight(std::optional<FontWeight> weight) const;
    View bold(bool isActive = true) const;
    View foregroundColor(Paint color) const;
    View foregroundStyle(Paint style) const;
    View multilineTextAlignment(TextAlignment alignment) const;
    View typesettingLanguage(std::string language, bool isEnabled = true) const;
    View listRowSeparator(Visibility visibility, VerticalEdges edges = VerticalEdges::all) const;
    View listRowInsets(std::optional<EdgeInsets> insets) const;
    View listStyle(ListStyle style) const;
    View keyboardShortcut(KeyboardShortcut shortcut) const;
    // What a screen reader calls the view (a list, a control that shows no text of its own).
    View accessibilityLabel(std::string label) const;
    // Sets one environment value for the content, e.g. environment(&Environment::locale, "ar").
    template <class T>
    View environment(T Environment::*key, T value) const {
        return environment([key, value = std::move(value)](Environment& e) { e.*key = value; }, "environment");
    }
    View environment(std::function<void(Environment&)> write, const char* name = "environment") const;

    // The content is rebuilt, once per main-queue turn, after the object announces a change.
    View observing(std::shared_ptr<ObservableObject> object) const;

private:
    std::shared_ptr<const Node> node_;
};

struct Child {
    std::string id;
    View view;
};

// A colour (the catalogue's or a fixed one) as a view: fills the space it is offered.
class Color : public View {
public:
    explicit Color(Paint paint);
    explicit Color(const QColor& color);
    static Color clear();

    const Paint& paint() const noexcept { return paint_; }

private:
    Paint paint_;
};

// Marks a string as a key of the main bundle's "Localizable" table.
struct LocalizedStringKey {
    std::string key;
};

// A text; its own modifiers return a Text. Without wrapping room its ideal size is its
// unwrapped size; offered less width it wraps.
class Text : public View {
public:
    // Shown as it is.
    explicit Text(std::string verbatim);
    // The key's entry in the main bundle, the key itself when there is none.
    explicit Text(LocalizedStringKey key);

    Text font(std::optional<Font> font) const;
    Text fontWeight(std::optional<FontWeight> weight) const;
    Text bold(bool isActive = true) const;
    Text foregroundColor(Paint color) const;
    Text foregroundStyle(Paint style) const;

    struct State {
        std::string string;
        bool localized = false;
        std::optional<Font> font;
        std::optional<FontWeight> weight;
        // Absent until bold() or bold(false).
        std::optional<bool> bold;
        Paint foreground;
        // Whether the colour came from foregroundStyle rather than foregroundColor.
        bool foregroundIsStyle = false;
    };
    const State& state() const noexcept { return *state_; }
    // The string shown: for a key, its entry.
    std::string displayedString() const;
    // The font it is drawn in, inside the given environment.
    QFont resolvedFont(const Environment& environment = {}) const;

private:
    explicit Text(std::shared_ptr<const State> state);
    Text with(const std::function<void(State&)>& change) const;

    std::shared_ptr<const State> state_;
};

// Takes the room it is offered along its stack's axis (both outside a stack), at least
// minLength (8 when absent).
class Spacer : public View {
public:
    explicit Spacer(std::optional<double> minLength = std::nullopt);
    std::optional<double> minLength() const noexcept { return minLength_; }

private:
    std::optional<double> minLength_;
};

// Several views as one content; its children are theirs.
View Group(std::vector<View> views);
View HStack(std::vector<View> views, VerticalAlignment alignment = VerticalAlignment::center,
            std::optional<double> spacing = std::nullopt);
View VStack(std::vector<View> views, HorizontalAlignment alignment = HorizontalAlignment::center,
            std::optional<double> spacing = std::nullopt);
View ZStack(std::vector<View> views, Alignment alignment = Alignment::center());
// A scrolling column of the content's children; the plain style draws 1-pixel separators in
// the palette's mid colour between rows that do not hide them, and the automatic style also
// insets rows.
View List(View content);
// A view for each child, keeping the child's identity.
View ForEach(std::vector<Child> children, const std::function<View(const Child&)>& make);
View ForEach(const View& content, const std::function<View(const Child&)>& make);
View AnyView(View view);
// One of two views: the branch taken is part of the identity of what is inside.
View conditional(bool condition, View whenTrue, View whenFalse = View());
// The first of the content's children whose preferred size fits the room along the axes;
// the last one when none does.
View ViewThatFits(AxisSet axes, View content);
// A view whose body is computed each time the content is built (again).
View computed(std::function<View()> body);
// A button that shows its label and runs its action (if any) when clicked, or when the
// environment's keyboard shortcut is pressed in its window, even while it is transparent.
View Button(View label, std::function<void()> action);
// A rounded rectangle's outline in a colour, inside the view's bounds.
View stroke(RoundedRectangle shape, Paint color, double lineWidth = 1);

// Makes and updates a widget for a view. A widget made once stays while its view keeps its
// place and kind across rebuilds; only update is called again.
class Representable {
public:
    virtual ~Representable() = default;
    virtual QWidget* makeWidget(const Environment& environment) const = 0;
    virtual void updateWidget(QWidget& widget, const Environment& environment) const {}
};
View representable(std::shared_ptr<const Representable> representable);

}  // namespace vx::declarative
