#include "PasteboardInteraction/Pasteboard.hpp"

#include <stdexcept>
#include <utility>
#include <vector>

#include "PasteboardInteraction/BlacklistedApplicationFilter.hpp"
#include "PasteboardInteraction/DisableObserving.hpp"
#include "PasteboardInteraction/InvertingFilter.hpp"
#include "PasteboardInteraction/MailFilter.hpp"
#include "PasteboardInteraction/NSPasteBoardDotOrgFilter.hpp"
#include "PasteboardInteraction/NumberFilter.hpp"
#include "PasteboardInteraction/ObserverFilterGroup.hpp"
#include "PasteboardInteraction/URLFilter.hpp"

namespace vx {

Pasteboard::Pasteboard(const Driver<std::vector<std::string>>& blockedApplications)
    : Pasteboard(std::make_shared<BlacklistedApplicationFilter>(blockedApplications)) {}

Pasteboard::Pasteboard(std::shared_ptr<BlacklistedApplicationFilter> blacklistedApplicationFilter)
    : disableAppFilter(std::make_shared<DisableObserving>()) {
    if (!blacklistedApplicationFilter) {
        throw std::invalid_argument("Pasteboard needs a blocked-application filter");
    }
    std::vector<std::shared_ptr<PasteboardExtractorFilter>> members{
        disableAppFilter,
        std::make_shared<NSPasteBoardDotOrgFilter>(),
        std::move(blacklistedApplicationFilter),
        std::make_shared<InvertingFilter>(std::make_shared<URLFilter>()),
        std::make_shared<InvertingFilter>(std::make_shared<NumberFilter>()),
        std::make_shared<InvertingFilter>(std::make_shared<MailFilter>()),
    };
    filter = std::make_shared<ObserverFilterGroup>(std::move(members), ObserverFilterGroup::Condition::all);
}

}  // namespace vx
