#pragma once

#include <QRectF>
#include <memory>
#include <type_traits>
#include <vector>

#include "ui/Button.hpp"
#include "ui/View.hpp"
#include "ui/ViewController.hpp"

class QWidget;

namespace vx {

class AppearanceColor;

// The layer-backed appearance of any widget, shared by every view type below. Reading gives
// none (or 0) while the widget has no layer; setting makes the layer first.
std::shared_ptr<const AppearanceColor> layerBackgroundColor(const QWidget& view);
void setLayerBackgroundColor(QWidget& view, std::shared_ptr<const AppearanceColor> color);
std::shared_ptr<const AppearanceColor> layerBorderColor(const QWidget& view);
// The layer's border width is left as it is.
void setLayerBorderColor(QWidget& view, std::shared_ptr<const AppearanceColor> color);
double layerCornerRadius(const QWidget& view);
// Masks the layer to its bounds and rounds it by the radius's absolute value.
void setLayerCornerRadius(QWidget& view, double radius);

// A view whose background colour lives in its layer.
template <class Self>
class HasBgColor {
public:
    std::shared_ptr<const AppearanceColor> bgColor() const { return layerBackgroundColor(self()); }
    void setBgColor(std::shared_ptr<const AppearanceColor> color) { setLayerBackgroundColor(self(), std::move(color)); }

private:
    const QWidget& self() const { return static_cast<const Self&>(*this); }
    QWidget& self() { return static_cast<Self&>(*this); }
};

// A view whose border colour lives in its layer.
template <class Self>
class HasBorderColor {
public:
    std::shared_ptr<const AppearanceColor> borderColor() const { return layerBorderColor(self()); }
    void setBorderColor(std::shared_ptr<const AppearanceColor> color) { setLayerBorderColor(self(), std::move(color)); }

private:
    const QWidget& self() const { return static_cast<const Self&>(*this); }
    QWidget& self() { return static_cast<Self&>(*this); }
};

// A view whose corner radius lives in its layer.
template <class Self>
class HasCornerRadius {
public:
    double cornerRadius() const { return layerCornerRadius(self()); }
    void setCornerRadius(double radius) { setLayerCornerRadius(self(), radius); }

private:
    const QWidget& self() const { return static_cast<const Self&>(*this); }
    QWidget& self() { return static_cast<Self&>(*this); }
};

// The base of the views made in code. A constructor cannot reach a subclass's override, so
// views are made in two steps: make<T>() constructs, then runs setup() once on the whole
// view. Subclasses keep their constructors protected, so make<T>() is the only way in.
class VXView : public ui::View, public HasBgColor<VXView>, public HasBorderColor<VXView>, public HasCornerRadius<VXView> {
public:
    // A T with the zero frame, or with `frame`, its setup() done.
    template <class T = VXView>
    static std::unique_ptr<T> make(const QRectF& frame = {}) {
        static_assert(std::is_base_of_v<VXView, T>, "make() makes VXViews");
        std::unique_ptr<T> view(new Made<T>());
        view->setGeometry(frame.toRect());
        static_cast<VXView&>(*view).setup();
        return view;
    }

    // An instance of T with the zero frame, each view of `subviews` added to it in order and
    // switched to constraint layout.
    template <class T = VXView>
    static std::unique_ptr<T> make(const std::vector<QWidget*>& subviews) {
        auto view = make<T>();
        addSubviews(*view, subviews);
        return view;
    }

protected:
    VXView();
    // Runs once, at the end of make(), on the finished view. Does nothing here.
    virtual void setup();

private:
    // Reaches T's protected constructor for make().
    template <class T>
    struct Made final : T {
        Made() = default;
    };
};

// A button with the layer-backed appearance.
class VXButton : public ui::Button, public HasBgColor<VXButton>, public HasBorderColor<VXButton>, public HasCornerRadius<VXButton> {
public:
    explicit VXButton(QWidget* parent = nullptr);
    explicit VXButton(const QRectF& frame, QWidget* parent = nullptr);
};

// A controller whose view is a V (a VXView is made through make<V>()), handed out typed.
template <class V>
class VXViewController : public ui::ViewController {
public:
    VXViewController() = default;

    // The view, loaded on first access.
    V* typedView() { return static_cast<V*>(view()); }

protected:
    QWidget* loadView() override {
        if constexpr (std::is_base_of_v<VXView, V>)
            return VXView::make<V>().release();
        else
            return new V();
    }
};

// Switches the view to constraint layout; returns it, for chaining.
template <class T>
T& usingAutoLayout(T& view) {
    view.setTranslatesAutoresizingMaskIntoConstraints(false);
    return view;
}

// Adds each view to `parent` in order, switched to constraint layout. A view that is no
// ui::View has nothing to switch.
void addSubviews(QWidget& parent, const std::vector<QWidget*>& subviews);

// Makes the view hug its content as tightly as required, across and down.
void hugContent(ui::View& view);

}  // namespace vx
