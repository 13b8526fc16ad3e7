/*
 * Builds the default mirror of a value and, when the value reports a set of redacted names,
 * rebuilds its children in the same order: each labelled child is kept, dropped or swapped for the
 * redaction marker, as childPrinting decides for its label.
 */
#include "VortaLogging/RedactingMirrorProvider.hpp"

#include "Util/Extensions/Redacted.hpp"

namespace vx {

Mirror RedactingMirrorProvider::reflect(const AnyValue& value) const {
    Mirror standard = DefaultMirrorProvider().reflect(value);
    std::optional<std::set<std::string>> names = value.redactedNames();
    // Without a name set, the default mirror goes back unchanged.
    if (!names) {
        return standard;
    }
    Mirror redacted{standard.subjectType, standard.displayStyle, {}};
    redacted.children.reserve(standard.children.size());
    for (auto& child : standard.children) {
        // An unlabelled child has nothing to match against the names, so it is always kept.
        if (!child.label) {
            redacted.children.push_back(std::move(child));
            continue;
        }
        switch (childPrinting(*names, *child.label)) {
        case ChildPrinting::omitted:
            break;
        case ChildPrinting::redacted:
            redacted.children.push_back({std::move(child.label), AnyValue(PrettyDescriber::RedactedValue())});
            break;
        case ChildPrinting::asUsual:
            redacted.children.push_back(std::move(child));
            break;
        }
    }
    return redacted;
}

}  // namespace vx
