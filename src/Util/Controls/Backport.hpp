#pragma once

#include <optional>

#include "declarative/View.hpp"

namespace vx {

// Modifiers that newer systems have, with one call site each: at a new enough featureLevel
// the newer modifier, below it the nearest older one or the view unchanged. The level is
// read when the modifier is applied.
class Backport {
public:
    explicit Backport(declarative::View content) : content_(std::move(content)) {}
    const declarative::View& content() const noexcept { return content_; }

    // 13 and up: separators hidden on all edges of the rows; below: the content as it is.
    declarative::View listRowSeparatorHidden() const;
    // 14 and up: the foreground style; below: the foreground colour.
    declarative::View foregroundStyle(declarative::Paint color) const;
    // The content clipped to a rectangle with continuous corners of `radius`, antialiased.
    declarative::View continuousCornerRadius(double radius) const;

    // The first candidate (child of the content) that fits along the axes; below 13 always
    // the last one.
    class ViewThatFits : public declarative::View {
    public:
        ViewThatFits(declarative::AxisSet in, declarative::View content);
        declarative::AxisSet axis() const noexcept { return axis_; }

    private:
        declarative::AxisSet axis_;
    };

private:
    declarative::View content_;
};

// A view's backport wrapper.
inline Backport backport(const declarative::View& view) { return Backport(view); }

// 13 and up: bold(isActive); below: bold() when true, the text unchanged when false.
declarative::Text backportBold(const declarative::Text& text, bool isActive);
// 14 and up: the foreground style; below: the foreground colour.
declarative::Text backportForegroundStyle(const declarative::Text& text, declarative::Paint color);

// A system font of the style, design and weight, and a colour when one is given.
declarative::Text styled(const declarative::Text& text, declarative::TextStyle style,
                         std::optional<declarative::FontDesign> design = std::nullopt,
                         std::optional<declarative::FontWeight> weight = std::nullopt, declarative::Paint color = nullptr);
declarative::View styled(const declarative::View& view, declarative::TextStyle style,
                         std::optional<declarative::FontDesign> design = std::nullopt, declarative::Paint color = nullptr);

}  // namespace vx
