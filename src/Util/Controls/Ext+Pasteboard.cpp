#include "Util/Controls/Ext+Pasteboard.hpp"

namespace vx {

void writeString(pasteboard::Pasteboard& pasteboard, const std::string& text,
                 const std::vector<pasteboard::Type>& furtherTypes) {
    const std::vector<std::string> objects{text};
    std::vector<pasteboard::Type> types{pasteboard::Type(pasteboard::plainTextType)};
    types.insert(types.end(), furtherTypes.begin(), furtherTypes.end());
    // As with the system's own, the results are not looked at: a failed write shows as a
    // pasteboard without the text.
    pasteboard.clearContents();
    pasteboard.declareTypes(types);
    pasteboard.writeObjects(objects);
}

}  // namespace vx
