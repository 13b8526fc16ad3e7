/*
 * A plain-style list over the backported content, with row separators hidden and zero row insets.
 */
#include "Util/Controls/PlainList.hpp"

#include "Util/Controls/Backport.hpp"

namespace vx {

using namespace declarative;

PlainList::PlainList(View content)
    : View(List(backport(content).listRowSeparatorHidden().listRowInsets(EdgeInsets{0, 0, 0, 0})).listStyle(ListStyle::plain)) {}

}  // namespace vx
