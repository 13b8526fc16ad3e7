#pragma once

#include <QGraphicsEffect>
#include <QPointer>
#include <memory>

#include "ui/RoundedRect.hpp"

class QWidget;

namespace vx::ui {

class PaletteColor;

// What a layer-backed view draws around its own drawing: a fill under the view and its
// children, a border inside its bounds over them, both following the corner radius, and,
// when it masks to its bounds, everything clipped to that rounded rectangle with smooth
// edges. Colours are resolved by the widget's palette whenever it paints. The widget owns
// its layer (it is the widget's graphics effect). Use on the main thread.
class Layer final : public QGraphicsEffect {
public:
    // The widget's layer, made now if it has none (replacing any other graphics effect).
    static Layer& of(QWidget& widget);
    // The widget's layer, or null.
    static Layer* find(const QWidget& widget);
    // Takes the widget's layer away, if it has one.
    static void remove(QWidget& widget);

    const std::shared_ptr<const PaletteColor>& backgroundColor() const noexcept { return background_; }
    void setBackgroundColor(std::shared_ptr<const PaletteColor> color);
    const std::shared_ptr<const PaletteColor>& borderColor() const noexcept { return border_; }
    void setBorderColor(std::shared_ptr<const PaletteColor> color);
    // 0 until set: a border colour alone draws nothing.
    double borderWidth() const noexcept { return borderWidth_; }
    void setBorderWidth(double width);
    double cornerRadius() const noexcept { return cornerRadius_; }
    void setCornerRadius(double radius);
    // Circular until set.
    CornerCurve cornerCurve() const noexcept { return cornerCurve_; }
    void setCornerCurve(CornerCurve curve);
    bool masksToBounds() const noexcept { return masksToBounds_; }
    void setMasksToBounds(bool masks);

protected:
    void draw(QPainter* painter) override;

private:
    explicit Layer(QWidget& widget);

    QPointer<QWidget> widget_;
    std::shared_ptr<const PaletteColor> background_;
    std::shared_ptr<const PaletteColor> border_;
    double borderWidth_ = 0;
    double cornerRadius_ = 0;
    CornerCurve cornerCurve_ = CornerCurve::circular;
    bool masksToBounds_ = false;
};

}  // namespace vx::ui
