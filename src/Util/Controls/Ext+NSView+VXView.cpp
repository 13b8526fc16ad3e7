/*
 * Reads and writes a widget's layer-backed background, border and corner radius, and backs the
 * VXView and VXButton mixins. Readers use Layer::find and never create a layer; setters use
 * Layer::of. It also adds subviews under constraint layout and sets content hugging.
 */
#include "Util/Controls/Ext+NSView+VXView.hpp"

#include <cmath>

#include "Assets/AppearanceColor.hpp"
#include "ui/Layer.hpp"

namespace vx {

namespace {

std::shared_ptr<const AppearanceColor> asAppearanceColor(const std::shared_ptr<const ui::PaletteColor>& color) {
    // A layer colour of any other PaletteColor type reads as null, just like a missing layer.
    return std::dynamic_pointer_cast<const AppearanceColor>(color);
}

}  // namespace

std::shared_ptr<const AppearanceColor> layerBackgroundColor(const QWidget& view) {
    const ui::Layer* layer = ui::Layer::find(view);
    return layer ? asAppearanceColor(layer->backgroundColor()) : nullptr;
}

void setLayerBackgroundColor(QWidget& view, std::shared_ptr<const AppearanceColor> color) {
    ui::Layer::of(view).setBackgroundColor(std::move(color));
}

std::shared_ptr<const AppearanceColor> layerBorderColor(const QWidget& view) {
    const ui::Layer* layer = ui::Layer::find(view);
    return layer ? asAppearanceColor(layer->borderColor()) : nullptr;
}

void setLayerBorderColor(QWidget& view, std::shared_ptr<const AppearanceColor> color) {
    ui::Layer::of(view).setBorderColor(std::move(color));
}

double layerCornerRadius(const QWidget& view) {
    const ui::Layer* layer = ui::Layer::find(view);
    return layer ? layer->cornerRadius() : 0;
}

void setLayerCornerRadius(QWidget& view, double radius) {
    ui::Layer& layer = ui::Layer::of(view);
    layer.setMasksToBounds(true);
    // Masking to bounds lets the rounding clip the content; a radius of -8 is stored as 8.
    layer.setCornerRadius(std::abs(radius));
}

VXView::VXView() = default;

void VXView::setup() {}

VXButton::VXButton(QWidget* parent) : ui::Button(parent) {}

// The frame is rounded to whole pixels by toRect.
VXButton::VXButton(const QRectF& frame, QWidget* parent) : ui::Button(parent) { setGeometry(frame.toRect()); }

void addSubviews(QWidget& parent, const std::vector<QWidget*>& subviews) {
    for (QWidget* subview : subviews) {
        if (auto* view = dynamic_cast<ui::View*>(subview)) view->setTranslatesAutoresizingMaskIntoConstraints(false);
        // Qt hides a widget that changes parent; a subview shows with its parent unless it was hidden.
        const bool hidden = subview->isHidden() && subview->testAttribute(Qt::WA_WState_ExplicitShowHide);
        subview->setParent(&parent);
        if (!hidden) subview->show();
    }
}

void hugContent(ui::View& view) {
    // Both axes get required hugging, so the view does not grow past its content in either
    // direction.
    view.setContentHuggingPriority(ui::LayoutPriorities::required, ui::Orientation::horizontal);
    view.setContentHuggingPriority(ui::LayoutPriorities::required, ui::Orientation::vertical);
}

}  // namespace vx
