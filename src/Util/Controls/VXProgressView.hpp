#pragma once

#include "Util/Controls/VXProgressIndicator.hpp"
#include "declarative/View.hpp"

namespace vx {

// The spinner as a view: its indicator is made once, in the appearance the view has then; a
// later appearance does not reach an indicator already made.
class VXProgressView : public declarative::View {
public:
    explicit VXProgressView(VXProgressIndicator::SpinnerAppearance spinnerAppearance);
    VXProgressIndicator::SpinnerAppearance spinnerAppearance() const noexcept { return spinnerAppearance_; }

private:
    VXProgressIndicator::SpinnerAppearance spinnerAppearance_;
};

}  // namespace vx
