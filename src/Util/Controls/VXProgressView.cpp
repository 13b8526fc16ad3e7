/*
 * Wraps the spinner as a declarative view. The representable stores the appearance given at
 * construction and makes a new indicator in that appearance whenever the framework asks for a
 * widget.
 */
#include "Util/Controls/VXProgressView.hpp"

#include <memory>

namespace vx {

namespace {

class Indicator final : public declarative::Representable {
public:
    explicit Indicator(VXProgressIndicator::SpinnerAppearance appearance) : appearance_(appearance) {}
    QWidget* makeWidget(const declarative::Environment&) const override { return new VXProgressIndicator(appearance_); }

private:
    VXProgressIndicator::SpinnerAppearance appearance_;
};

}  // namespace

VXProgressView::VXProgressView(VXProgressIndicator::SpinnerAppearance spinnerAppearance)
    : View(declarative::representable(std::make_shared<Indicator>(spinnerAppearance))), spinnerAppearance_(spinnerAppearance) {}

}  // namespace vx
