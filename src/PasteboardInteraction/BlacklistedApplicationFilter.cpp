/*
 * Implements the blocked-application filter around one shared set of identifiers that the driver
 * subscription overwrites through a weak reference. The constructors and
 * replaceBlockedApplications build the set with blockedBundleIdentifiers, so it includes the
 * built-ins. setBlacklistedBundleIdentifier stores a given set as it is. passes and the static
 * isAllowed apply one rule: an item without an identifier passes, otherwise it passes only when
 * its identifier is not in the set.
 */
#include "PasteboardInteraction/BlacklistedApplicationFilter.hpp"

#include <utility>

#include "combine/Sink.hpp"

namespace vx {

Pasteboard::BlacklistedApplicationFilter::BlacklistedApplicationFilter()
    : blacklistedBundleIdentifier_(std::make_shared<BundleIdentifiers>(blockedBundleIdentifiers({}))) {}

Pasteboard::BlacklistedApplicationFilter::BlacklistedApplicationFilter(const BlockedApplications& blockedApplications)
    : BlacklistedApplicationFilter() {
    // Only a weak reference goes into the sink, so the subscription never keeps the set alive; the
    // completion is ignored because it cannot fail.
    std::weak_ptr<BundleIdentifiers> weakIdentifiers = blacklistedBundleIdentifier_;
    retain_ = combine::sinkTo(
        blockedApplications, [](const combine::Completion<combine::Never>&) {},
        [weakIdentifiers](const std::vector<std::string>& list) {
            if (auto identifiers = weakIdentifiers.lock()) *identifiers = blockedBundleIdentifiers(list);
        });
}

// Stored as given: the built-in identifiers are not added here.
void Pasteboard::BlacklistedApplicationFilter::setBlacklistedBundleIdentifier(BundleIdentifiers identifiers) {
    *blacklistedBundleIdentifier_ = std::move(identifiers);
}

void Pasteboard::BlacklistedApplicationFilter::replaceBlockedApplications(
    const std::vector<std::string>& blockedApplications) {
    *blacklistedBundleIdentifier_ = blockedBundleIdentifiers(blockedApplications);
}

bool Pasteboard::BlacklistedApplicationFilter::passes(const PasteboardExtractor::Item& item) const {
    const auto& identifier = item.application.bundleIdentifier;
    return !identifier || !blacklistedBundleIdentifier_->contains(*identifier);
}

Pasteboard::BlacklistedApplicationFilter::BundleIdentifiers
Pasteboard::BlacklistedApplicationFilter::blockedBundleIdentifiers(const std::vector<std::string>& blockedApplications) {
    // Duplicates collapse: a list {"a", "a"} gives "a" plus the two built-ins, three entries.
    BundleIdentifiers identifiers(blockedApplications.begin(), blockedApplications.end());
    for (std::string_view builtIn : builtInBundleIdentifiers) {
        identifiers.emplace(builtIn);
    }
    return identifiers;
}

bool Pasteboard::BlacklistedApplicationFilter::isAllowed(const std::optional<std::string>& bundleIdentifier,
                                                         const std::vector<std::string>& blockedApplications) {
    // Rebuilds the whole set on every call.
    return !bundleIdentifier || !blockedBundleIdentifiers(blockedApplications).contains(*bundleIdentifier);
}

}  // namespace vx
