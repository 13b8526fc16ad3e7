/*
 * Chooses between a newer view or text modifier and the older one it replaces, based on
 * ui::featureLevel(), so callers write one call for every level. Level 13 gates separators,
 * ViewThatFits, bold(isActive) and weights inside Font::system. foregroundStyle switches at 14 for
 * text and plain views.
 */
#include "Util/Controls/Backport.hpp"

#include "ui/FeatureLevel.hpp"

namespace vx {

using namespace declarative;

namespace {

// Before 13: the content's children laid out as they are, each shown only when it is the
// last of them.
View lastChildOnly(const View& content) {
    const std::vector<Child> children = content.children();
    // With no children, `last` stays empty and no id matches it, so nothing shows; with children
    // a, b and c, only c is shown.
    const std::optional<std::string> last = children.empty() ? std::nullopt : std::optional(children.back().id);
    return ForEach(children, [&](const Child& child) { return conditional(child.id == last, child.view); });
}

}  // namespace

View Backport::listRowSeparatorHidden() const {
    if (ui::featureLevel() >= 13) return content_.listRowSeparator(Visibility::hidden, VerticalEdges::all);
    return content_;
}

View Backport::foregroundStyle(Paint color) const {
    if (ui::featureLevel() >= 14) return content_.foregroundStyle(std::move(color));
    return content_.foregroundColor(std::move(color));
}

View Backport::continuousCornerRadius(double radius) const {
    return content_.clipShape(RoundedRectangle{radius, ui::CornerCurve::continuous});
}

// Below level 13 no fitting happens and the last child stands in; axis_ keeps `in` either way.
Backport::ViewThatFits::ViewThatFits(AxisSet in, View content)
    : View(ui::featureLevel() >= 13 ? AnyView(declarative::ViewThatFits(in, content)) : lastChildOnly(content)), axis_(in) {}

Text backportBold(const Text& text, bool isActive) {
    if (ui::featureLevel() >= 13) return text.bold(isActive);
    // Before level 13 bold takes no flag, so isActive chooses between the bolded text and the
    // unchanged text.
    return isActive ? text.bold() : text;
}

Text backportForegroundStyle(const Text& text, Paint color) {
    if (ui::featureLevel() >= 14) return text.foregroundStyle(std::move(color));
    return text.foregroundColor(std::move(color));
}

Text styled(const Text& text, TextStyle style, std::optional<FontDesign> design, std::optional<FontWeight> weight, Paint color) {
    const int level = ui::featureLevel();
    // Before level 13 Font::system takes no weight, so the weight goes through fontWeight and a
    // missing design becomes the default.
    Text out = level >= 13 ? text.font(Font::system(style, design, weight))
                           : text.font(Font::system(style, design.value_or(FontDesign::default_))).fontWeight(weight);
    // An empty color keeps only the font change.
    if (!color) return out;
    return level >= 14 ? out.foregroundStyle(std::move(color)) : out.foregroundColor(std::move(color));
}

View styled(const View& view, TextStyle style, std::optional<FontDesign> design, Paint color) {
    const int level = ui::featureLevel();
    const View out = level >= 13 ? view.font(Font::system(style, design, std::nullopt))
                                 : view.font(Font::system(style, design.value_or(FontDesign::default_)));
    if (!color) return out;
    // Here views switch to foregroundStyle from level 13, not 14 as in the text overload.
    return level >= 13 ? AnyView(out.foregroundStyle(std::move(color))) : out.foregroundColor(std::move(color));
}

}  // namespace vx
