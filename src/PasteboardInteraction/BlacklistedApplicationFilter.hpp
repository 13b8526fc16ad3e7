#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "PasteboardInteraction/Pasteboard.hpp"
#include "PasteboardInteraction/PasteboardExtractorFilter.hpp"
#include "Util/Combine/Driver.hpp"
#include "combine/AnyCancellable.hpp"

namespace vx {

// Rejects copies made in blocked applications: the given list plus the desktop application
// itself and the file manager. Identifiers are freedesktop application ids on Linux, compared
// exactly. The set is replaced and read on the main thread only, so it has no lock.
class Pasteboard::BlacklistedApplicationFilter final : public PasteboardExtractorFilter {
public:
    using BundleIdentifiers = std::unordered_set<std::string>;
    // The blocked lists, delivered on the main thread.
    using BlockedApplications = Driver<std::vector<std::string>>;

    // Always blocked, whatever the list says.
    static constexpr std::array<std::string_view, 2> builtInBundleIdentifiers{"com.morvane.VortaCopyTranslator",
                                                                              "com.apple.finder"};

    // Starts with the built-in identifiers only.
    BlacklistedApplicationFilter();
    // Starts with the built-in identifiers, then takes every list the driver delivers. Built on
    // the main thread, it holds the driver's current list before the constructor returns.
    explicit BlacklistedApplicationFilter(const BlockedApplications& blockedApplications);

    // A filter is one object that its subscription updates; copies would share its set.
    BlacklistedApplicationFilter(const BlacklistedApplicationFilter&) = delete;
    BlacklistedApplicationFilter& operator=(const BlacklistedApplicationFilter&) = delete;

    std::string name() const override { return "BlacklistedApplicationFilter"; }

    const BundleIdentifiers& blacklistedBundleIdentifier() const noexcept { return *blacklistedBundleIdentifier_; }
    void setBlacklistedBundleIdentifier(BundleIdentifiers identifiers);

    // The subscription to the driver; releasing it stops further lists.
    const std::optional<combine::AnyCancellable>& retain() const noexcept { return retain_; }
    void setRetain(std::optional<combine::AnyCancellable> retain) { retain_ = std::move(retain); }

    // What every newly arrived blocked list does: the set becomes the list plus the built-ins.
    void replaceBlockedApplications(const std::vector<std::string>& blockedApplications);

    // An application without an identifier passes.
    bool passes(const PasteboardExtractor::Item& item) const override;

    // The same two rules on a given list, without an instance.
    static BundleIdentifiers blockedBundleIdentifiers(const std::vector<std::string>& blockedApplications);
    static bool isAllowed(const std::optional<std::string>& bundleIdentifier,
                          const std::vector<std::string>& blockedApplications);

private:
    // Shared with the subscription only weakly, so a list arriving after the filter is gone
    // is dropped.
    std::shared_ptr<BundleIdentifiers> blacklistedBundleIdentifier_;
    std::optional<combine::AnyCancellable> retain_;
};

}  // namespace vx
