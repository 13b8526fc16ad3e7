/*
 * Reads bundle names from the info dictionaries through textValue, and falls back to an empty
 * string when no text entry exists.
 */
#include "Util/Extensions/Ext+Bundle.hpp"

namespace vx {

std::string name(const Bundle& bundle) { return textValue(bundle.infoDictionary(), "CFBundleName").value_or(""); }

std::string displayName(const Bundle& bundle) {
    if (auto localized = textValue(bundle.localizedInfoDictionary(), "CFBundleDisplayName")) {
        return *localized;
    }
    return textValue(bundle.infoDictionary(), "CFBundleDisplayName").value_or("");
}

}  // namespace vx
