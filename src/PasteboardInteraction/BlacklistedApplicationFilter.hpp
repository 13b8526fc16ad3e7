#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "PasteboardInteraction/Pasteboard.hpp"
#include "PasteboardInteraction/PasteboardExtractorFilter.hpp"

namespace vx {

// Rejects copies made in blocked applications: the given list plus the desktop application
// itself and the file manager. Identifiers are freedesktop application ids on Linux, compared
// exactly. The set is replaced and read on the main thread only, so it has no lock.
class Pasteboard::BlacklistedApplicationFilter final : public PasteboardExtractorFilter {
public:
    using BundleIdentifiers = std::unordered_set<std::string>;

    // Always blocked, whatever the list says.
    static constexpr std::array<std::string_view, 2> builtInBundleIdentifiers{"com.morvane.VortaCopyTranslator",
                                                                              "com.apple.finder"};

    // Starts with the built-in identifiers only.
    BlacklistedApplicationFilter();

    std::string name() const override { return "BlacklistedApplicationFilter"; }

    const BundleIdentifiers& blacklistedBundleIdentifier() const noexcept { return blacklistedBundleIdentifier_; }
    void setBlacklistedBundleIdentifier(BundleIdentifiers identifiers);

    // What every newly arrived blocked list does: the set becomes the list plus the built-ins.
    void replaceBlockedApplications(const std::vector<std::string>& blockedApplications);

    // An application without an identifier passes.
    bool passes(const PasteboardExtractor::Item& item) const override;

    // The same two rules on a given list, without an instance.
    static BundleIdentifiers blockedBundleIdentifiers(const std::vector<std::string>& blockedApplications);
    static bool isAllowed(const std::optional<std::string>& bundleIdentifier,
                          const std::vector<std::string>& blockedApplications);

private:
    BundleIdentifiers blacklistedBundleIdentifier_;
    // The subscription to the stream of blocked lists (`retain`) joins here with the
    // stream-taking constructor.
};

}  // namespace vx
