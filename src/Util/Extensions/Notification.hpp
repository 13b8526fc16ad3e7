#pragma once

#include <string>

#include "Util/Extensions/Tagged.hpp"

namespace vx {

// What the notification center posts; only its name exists so far.
struct Notification {
    struct NameTag;
    using Name = Tagged<NameTag, std::string>;
};

// "TranslatorViewModel.didTranslate", made once on first use (from any thread).
const Notification::Name& didTranslate();

}  // namespace vx
