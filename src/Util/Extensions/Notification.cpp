/*
 * Builds the didTranslate notification name once, in a function-local static, and returns a
 * reference to it.
 */
#include "Util/Extensions/Notification.hpp"

namespace vx {

const Notification::Name& didTranslate() {
    static const Notification::Name name("TranslatorViewModel.didTranslate");
    return name;
}

}  // namespace vx
