#pragma once

#include <memory>
#include <string>
#include <vector>

#include "PasteboardInteraction/PasteboardExtractorFilter.hpp"

namespace vx {

// Util/Combine/Driver.hpp; declared only, so that a filter's header does not carry the publishers.
template <class O>
class Driver;

// The helper's filter chain. An item is accepted when observing is not disabled, no pasteboard
// item carries an ignored marker type, the source application is not blocked, and the trimmed
// text is not wholly a link, a number or an e-mail address.
class Pasteboard {
public:
    class DisableObserving;
    class NSPasteBoardDotOrgFilter;
    class BlacklistedApplicationFilter;
    class InvertingFilter;
    class ObserverFilterGroup;
    class URLFilter;
    class NumberFilter;
    class MailFilter;

    // The helper's chain; the blocked-application filter follows `blockedApplications`.
    explicit Pasteboard(const Driver<std::vector<std::string>>& blockedApplications);
    // Assembles the chain around a blocked-application filter that its owner keeps up to date.
    explicit Pasteboard(std::shared_ptr<BlacklistedApplicationFilter> blacklistedApplicationFilter);

    // Also the chain's first member, so disabling it rejects every copy.
    std::shared_ptr<DisableObserving> disableAppFilter;
    // The whole chain.
    std::shared_ptr<PasteboardExtractorFilter> filter;
};

}  // namespace vx
