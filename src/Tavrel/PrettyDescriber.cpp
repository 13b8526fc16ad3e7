/*
 * Turns a reflected value into readable text by recursion. describeValue starts a Walk, describe
 * guards each step against depth and cycles, and describeReflected picks a path from the mirror's
 * display style: enum, dictionary, collection, set, tuple, optional or object. The formatter then
 * lays out the child texts, which are already described. Strings, URLs and dates become text
 * directly in leaf. Any PrettyDescriberError thrown while describing is caught in describe,
 * written to standard output with a structural dump of the value, and replaced in place by its
 * short description, so the rest of the output still appears.
 */
#include "Tavrel/PrettyDescriber.hpp"

#include <algorithm>
#include <cstdio>
#include <vector>

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>

#include "url/URL.hpp"

namespace vx {

namespace {

// Where users of the printer report its faults.
constexpr std::string_view issueTrackerAddress = "https://vorta.example/tavrel/issues";

// Describing and the error dump stop here: shared objects may form cycles, and a very deep
// value would overflow the stack.
constexpr int maxDepth = 256;

constexpr std::string_view separatorLine = "---------------------------------------------------------";

// Tracks the current path: its depth and the objects on it.
class PathStep {
public:
    // A step is entered only below maxDepth and only when the value's object identity, if it has
    // one, is not already on the path. Otherwise entered() stays false and nothing is changed, so
    // the destructor has nothing to undo. A value with a null identity is never seen as a cycle;
    // only the depth limit stops it. For example, at depth 256 every further step is refused.
    PathStep(int& depth, std::vector<const void*>& objects, const AnyValue& value)
        : depth_(depth), objects_(objects), object_(value.objectIdentity()) {
        if (depth_ >= maxDepth ||
            (object_ != nullptr && std::find(objects_.begin(), objects_.end(), object_) != objects_.end())) {
            return;
        }
        entered_ = true;
        ++depth_;
        if (object_ != nullptr) {
            objects_.push_back(object_);
        }
    }
    // Steps are nested scopes and unwind in reverse order, so the last object on the list is
    // always this step's own.
    ~PathStep() {
        if (entered_) {
            --depth_;
            if (object_ != nullptr) {
                objects_.pop_back();
            }
        }
    }
    // A copy would lower the depth and pop an object a second time, so copying is deleted.
    PathStep(const PathStep&) = delete;
    PathStep& operator=(const PathStep&) = delete;
    bool entered() const { return entered_; }

private:
    // These are references to the caller's counters, so every nested step shares one path.
    int& depth_;
    std::vector<const void*>& objects_;
    const void* object_;
    bool entered_ = false;
};

// Adds a double quote on each side and leaves the inside as it is.
std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Writes the error report's dump, one line per value and two more spaces per level. Leaves print
// as "- label: text"; values with children print a heading line followed by their children. It
// reflects through the value's own reflect, not the mirror provider. It keeps its own depth and
// object list, so a repeated or too-deep value prints as "...".
void dump(const AnyValue& value, const std::optional<std::string>& label, std::size_t indent, int& depth,
          std::vector<const void*>& objects, std::string& out) {
    std::string prefix(indent, ' ');
    std::string name = label ? *label + ": " : std::string();
    PathStep step(depth, objects, value);
    if (!step.entered()) {
        out += prefix + "- " + name + "...\n";
        return;
    }
    Mirror mirror = value.reflect();
    // Without children the value is a leaf: strings are quoted, and anything else uses its
    // standard text.
    if (mirror.children.empty()) {
        const std::string* text = value.as<std::string>();
        out += prefix + "- " + name + (text != nullptr ? quoted(*text) : value.standardText()) + "\n";
        return;
    }
    std::string heading = mirror.subjectType;
    // An enum case is appended to the type name: subject type "Shape" with case "circle" gives the
    // heading "Shape.circle".
    if (std::optional<std::string> caseName = value.caseName()) {
        heading += "." + *caseName;
    }
    out += prefix + "\u25bf " + name + heading + "\n";
    for (const auto& child : mirror.children) {
        dump(child.value, child.label, indent + 2, depth, objects, out);
    }
}

// Debug output adds a zone offset to the pattern. If ICU cannot build the formatter, the result is
// an empty string. A null zone leaves the formatter's default zone in place.
std::string dateText(std::chrono::system_clock::time_point date, const icu::TimeZone* zone, bool debug) {
    UErrorCode status = U_ZERO_ERROR;
    // A fixed locale: the process's own calendar and digits would change what the pattern means.
    icu::SimpleDateFormat format(icu::UnicodeString(debug ? "yyyy-MM-dd HH:mm:ss ZZZZZ" : "yyyy-MM-dd HH:mm:ss"),
                                 icu::Locale("en_US_POSIX"), status);
    if (U_FAILURE(status)) {
        return {};
    }
    if (zone != nullptr) {
        format.setTimeZone(*zone);
    }
    // ICU takes milliseconds since the Unix epoch as a double, and system_clock counts from that
    // epoch; 1.5 s after the epoch becomes 1500.0.
    double milliseconds =
        std::chrono::duration<double, std::milli>(date.time_since_epoch()).count();
    icu::UnicodeString formatted;
    format.format(milliseconds, formatted);
    std::string text;
    formatted.toUTF8String(text);
    return text;
}

}  // namespace

// This short text is what stands in the output in place of the failed part; failedExtractKeyValue
// and unknownError both give the unknown-error text.
std::string PrettyDescriberError::description() const {
    return kind_ == Kind::notSupported ? "<< not supported >>" : "<< unknown error >>";
}

// The dump starts from a fresh depth and object list, independent of the walk that failed.
std::string PrettyDescriberError::errorDescription() const {
    std::string text;
    switch (kind_) {
    case Kind::notSupported:
        text = "Not supported:\n";
        break;
    case Kind::failedExtractKeyValue:
        text = "Extract key or value is failed:\n";
        break;
    case Kind::unknownError:
        text = "Unknown error:\n";
        break;
    }
    // Both counters start empty so that the dump's own depth and cycle limits begin at the top of
    // the value.
    int depth = 0;
    std::vector<const void*> objects;
    dump(value_, std::nullopt, 0, depth, objects, text);
    return text;
}

const char* PrettyDescriberError::what() const noexcept {
    return kind_ == Kind::notSupported ? "<< not supported >>" : "<< unknown error >>";
}

// The error text is framed by separator lines, with a heading above and the issue address below.
void reportDescribingError(const PrettyDescriberError& error) {
    std::string report = "\n";
    report += separatorLine;
    report += "\nFatal error in Tavrel.\n";
    report += separatorLine;
    report += "\n";
    report += error.errorDescription();
    report += "\nPlease report issue from below:\n";
    report += issueTrackerAddress;
    report += "\n";
    report += separatorLine;
    report += "\n\n";
    // One locked write, so reports from several threads never interleave.
    std::fwrite(report.data(), 1, report.size(), stdout);
    std::fflush(stdout);
}

// State for one describeValue call: the debug flag and the path guard shared by every describe
// made from it. Separate calls never share this state.
struct PrettyDescriber::Walk {
    bool debug = false;
    int depth = 0;
    std::vector<const void*> objects;
};

// formatter and mirrorProvider are later dereferenced without a check, so they must not be null; a
// null timeZone is passed on to dateText, which allows it.
PrettyDescriber::PrettyDescriber(std::shared_ptr<const PrettyFormatterProtocol> formatter,
                                 std::shared_ptr<const icu::TimeZone> timeZone,
                                 std::shared_ptr<const MirrorProvider> mirrorProvider)
    : formatter(std::move(formatter)), timeZone(std::move(timeZone)), mirrorProvider(std::move(mirrorProvider)) {}

std::string PrettyDescriber::describeValue(const AnyValue& value, bool debug) const {
    Walk walk;
    walk.debug = debug;
    return describe(value, walk);
}

// Every recursive step goes through here. A refused step (too deep, or an object already on the
// path) throws notSupported. Any PrettyDescriberError from below is reported and replaced by its
// description, so one failing child shows "<< not supported >>" or "<< unknown error >>" while its
// siblings still print.
std::string PrettyDescriber::describe(const AnyValue& value, Walk& walk) const {
    PathStep step(walk.depth, walk.objects, value);
    try {
        if (!step.entered()) {
            throw PrettyDescriberError::notSupported(value);
        }
        return describeReflected(value, mirrorProvider->reflect(value), walk);
    } catch (const PrettyDescriberError& error) {
        reportDescribingError(error);
        return error.description();
    }
}

std::string PrettyDescriber::describeReflected(const AnyValue& value, const Mirror& mirror, Walk& walk) const {
    // A mirror without a display style is treated as a structure.
    switch (mirror.displayStyle.value_or(DisplayStyle::structure)) {
    case DisplayStyle::enumeration:
        return describeEnum(value, mirror, walk);
    case DisplayStyle::tuple: {
        PrettyFormatterProtocol::Elements elements;
        for (const auto& child : mirror.children) {
            // A label that starts with a dot is dropped and only the value shows; an empty label
            // still counts as a label. For example, ".0" prints only the value, while "x" prints
            // "x: value".
            bool labelled = child.label && (child.label->empty() || child.label->front() != '.');
            elements.emplace_back(labelled ? child.label : std::nullopt, describe(child.value, walk));
        }
        return formatter->formatTuple(elements);
    }
    case DisplayStyle::optional:
        if (mirror.children.empty()) {
            return "nil";
        }
        // Outside debug mode the wrapped value prints bare; in debug mode it is wrapped as
        // Optional(...).
        if (!walk.debug) {
            return describe(mirror.children.front().value, walk);
        }
        return "Optional(" + describe(mirror.children.front().value, walk) + ")";
    case DisplayStyle::collection: {
        std::vector<std::string> items;
        items.reserve(mirror.children.size());
        for (const auto& child : mirror.children) {
            items.push_back(describe(child.value, walk));
        }
        return formatter->formatCollection(items);
    }
    case DisplayStyle::dictionary:
        return describeDictionary(value, mirror, walk);
    case DisplayStyle::set: {
        std::vector<std::string> items;
        items.reserve(mirror.children.size());
        for (const auto& child : mirror.children) {
            items.push_back(describe(child.value, walk));
        }
        // Items are sorted after they are described, so the output does not depend on the order in
        // which the set stores them.
        std::string text = formatter->formatCollection(canonicallySorted(std::move(items)));
        return walk.debug ? "Set(" + text + ")" : text;
    }
    case DisplayStyle::structure:
    case DisplayStyle::classObject:
        break;
    }
    // This check comes before leaf, so the redaction marker wins over any description the value
    // has.
    if (value.as<RedactedValue>() != nullptr) {
        return "[REDACTED]";
    }
    // leaf handles strings, URLs, dates and values with a description; fields are laid out only
    // when leaf returns nothing.
    if (std::optional<std::string> text = leaf(value, walk.debug)) {
        return *text;
    }
    // Outside debug mode, a value with one child prints as that child's leaf text: a wrapper whose
    // only child is the string id prints as "id" with quotes.
    if (!walk.debug && mirror.children.size() == 1) {
        if (std::optional<std::string> text = leaf(mirror.children.front().value, false)) {
            return *text;
        }
    }
    PrettyFormatterProtocol::Pairs fields;
    fields.reserve(mirror.children.size());
    for (const auto& child : mirror.children) {
        // A child without a label is shown under "-".
        fields.emplace_back(child.label.value_or("-"), describe(child.value, walk));
    }
    return formatter->formatObject(mirror.subjectType, fields);
}

// A case without a payload prints as ".case", or as "Type.case" in debug mode. With a payload, the
// case name is the standard text before the first '(' and the payload is described through the
// walk. Text without '(' throws unknownError, which describe replaces.
std::string PrettyDescriber::describeEnum(const AnyValue& value, const Mirror& mirror, Walk& walk) const {
    std::string standard = value.standardText();
    if (mirror.children.empty()) {
        return walk.debug ? mirror.subjectType + "." + standard : "." + standard;
    }
    std::string::size_type open = standard.find('(');
    if (standard.empty() || open == std::string::npos) {
        throw PrettyDescriberError::unknownError(value);
    }
    std::string caseName = standard.substr(0, open);
    std::string payload = describe(mirror.children.front().value, walk);
    // The payload's own outer parentheses are removed, so a tuple payload "(1, 2)" gives ".pair(1,
    // 2)" and not ".pair((1, 2))".
    if (payload.size() >= 2 && payload.front() == '(' && payload.back() == ')') {
        payload = payload.substr(1, payload.size() - 2);
    }
    std::string text = "." + caseName + "(" + payload + ")";
    return walk.debug ? mirror.subjectType + text : text;
}

// Each child is reflected into an entry whose first two children are the key and the value. An
// entry with fewer than two throws failedExtractKeyValue for the whole dictionary. All entries are
// extracted before any is described, so a bad entry stops the dictionary before any key is
// described. The formatter decides the order of the pairs.
std::string PrettyDescriber::describeDictionary(const AnyValue& value, const Mirror& mirror, Walk& walk) const {
    std::vector<std::pair<AnyValue, AnyValue>> entries;
    entries.reserve(mirror.children.size());
    for (const auto& child : mirror.children) {
        Mirror entry = mirrorProvider->reflect(child.value);
        if (entry.children.size() < 2) {
            throw PrettyDescriberError::failedExtractKeyValue(value);
        }
        entries.emplace_back(entry.children[0].value, entry.children[1].value);
    }
    PrettyFormatterProtocol::Pairs pairs;
    pairs.reserve(entries.size());
    for (const auto& [key, entryValue] : entries) {
        std::string keyText = describe(key, walk);
        pairs.emplace_back(std::move(keyText), describe(entryValue, walk));
    }
    return formatter->formatDictionary(pairs);
}

// Returns nullopt only when the value has no debugDescription and no description. In debug mode,
// URLs and dates are wrapped with their type name.
std::optional<std::string> PrettyDescriber::leaf(const AnyValue& value, bool debug) const {
    if (const std::string* text = value.as<std::string>()) {
        return quoted(*text);
    }
    if (const URL* url = value.as<URL>()) {
        return debug ? "URL(" + quoted(url->absoluteString()) + ")" : url->absoluteString();
    }
    if (const auto* date = value.as<std::chrono::system_clock::time_point>()) {
        std::string text = dateText(*date, timeZone.get(), debug);
        return debug ? "Date(" + quoted(text) + ")" : text;
    }
    // Tries the description that matches the mode first, then falls back to the other one.
    std::optional<std::string> first = debug ? value.debugDescription() : value.description();
    return first ? first : (debug ? value.description() : value.debugDescription());
}

// A new formatter object is built from the choice on every call.
PrettyDescriber makeDescriber(const PrettyFormatter& formatter, std::shared_ptr<const icu::TimeZone> timeZone,
                              std::shared_ptr<const MirrorProvider> mirrorProvider) {
    return PrettyDescriber(formatter.makeFormatter(), std::move(timeZone), std::move(mirrorProvider));
}

}  // namespace vx
