#pragma once

#include "ui/ProgressIndicator.hpp"

namespace vx {

// A small spinner, 22 x 22, spinning from the moment it exists and gone whenever stopped,
// in an appearance chosen for the background it sits on. A screen reader finds a busy
// indicator named by the catalogue's "Loading" (app.loading), in the user's language.
class VXProgressIndicator : public ui::ProgressIndicator {
public:
    // light: for dark backgrounds (the dark appearance, light ticks); dark: for light ones (the
    // light appearance, dark ticks); default: whatever the spinner inherits.
    enum class SpinnerAppearance { default_ = 0, light = 1, dark = 2 };

    explicit VXProgressIndicator(SpinnerAppearance appearance, QWidget* parent = nullptr);
};

}  // namespace vx
