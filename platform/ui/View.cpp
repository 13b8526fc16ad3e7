/*
 * Holds what constraint layout reads of a widget: whether its frame is kept, its hugging and
 * compression-resistance priorities per orientation, and its intrinsic size taken from sizeHint().
 * Each setter stores the value and then reports the change to a single observer shared by the
 * whole process. Layers are looked up, made or removed through Layer rather than stored here.
 */
#include "ui/View.hpp"

#include "ui/Layer.hpp"

namespace vx::ui {

namespace {

View::LayoutObserver& observer() {
    // A function-local static, built on first use and shared by every view.
    static View::LayoutObserver held;
    return held;
}

// Horizontal maps to slot 0 and vertical to slot 1 of the two-element priority arrays.
std::size_t index(Orientation orientation) { return orientation == Orientation::horizontal ? 0 : 1; }

}  // namespace

View::View(QWidget* parent) : QWidget(parent) {}

View::~View() = default;

bool View::wantsLayer() const noexcept { return layer() != nullptr; }

void View::setWantsLayer(bool wants) {
    if (wants)
        Layer::of(*this);
    else
        Layer::remove(*this);
}

Layer* View::layer() const noexcept { return Layer::find(*this); }

void View::setTranslatesAutoresizingMaskIntoConstraints(bool translates) {
    // Only this setter skips an unchanged value; the priority setters notify even when the
    // priority is the same.
    if (translatesMask_ == translates) return;
    translatesMask_ = translates;
    notify(LayoutChange::translatesAutoresizingMask);
}

LayoutPriority View::contentHuggingPriority(Orientation orientation) const noexcept { return hugging_[index(orientation)]; }

void View::setContentHuggingPriority(LayoutPriority priority, Orientation orientation) {
    hugging_[index(orientation)] = priority;
    notify(LayoutChange::contentHugging);
}

LayoutPriority View::contentCompressionResistancePriority(Orientation orientation) const noexcept {
    return resistance_[index(orientation)];
}

void View::setContentCompressionResistancePriority(LayoutPriority priority, Orientation orientation) {
    resistance_[index(orientation)] = priority;
    notify(LayoutChange::compressionResistance);
}

QSizeF View::intrinsicContentSize() const {
    const QSize hint = sizeHint();
    // Any negative side of the hint (Qt's invalid size) becomes noIntrinsicMetric.
    return {hint.width() >= 0 ? double(hint.width()) : noIntrinsicMetric,
            hint.height() >= 0 ? double(hint.height()) : noIntrinsicMetric};
}

void View::invalidateIntrinsicContentSize() {
    // Qt layouts are told first, then the constraint observer.
    updateGeometry();
    notify(LayoutChange::intrinsicContentSize);
}

void View::setLayoutObserver(LayoutObserver held) { observer() = std::move(held); }

void View::notify(LayoutChange change) {
    // With no observer set, changes are dropped.
    if (observer()) observer()(*this, change);
}

}  // namespace vx::ui
