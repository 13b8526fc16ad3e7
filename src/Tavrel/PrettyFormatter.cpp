/*
 * Lays out texts that are already described in three ways: on one line joined by ", ", one entry
 * per indented line, or indented lines keeping only the first maxLength entries of collections,
 * dictionaries and tuples. Each formatter first turns its input into entry strings ("label:
 * value", with tuple labels optional) and sorts dictionary entries canonically. It then wraps the
 * entries in brackets, parentheses or the type name. PrettyFormatter holds the choice as a
 * variant, and makeFormatter builds the matching object.
 */
#include "Tavrel/PrettyFormatter.hpp"

#include <algorithm>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace vx {

namespace {

// Negative sizes are clamped before the casts to size_t; cast directly, a negative value would
// wrap to a huge count.
std::ptrdiff_t atLeastZero(std::ptrdiff_t value) { return std::max<std::ptrdiff_t>(value, 0); }

// The reserve counts one separator per part, one more than is needed, so appending never
// reallocates.
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::size_t size = 0;
    for (const std::string& part : parts) {
        size += part.size() + separator.size();
    }
    std::string text;
    text.reserve(size);
    for (std::size_t index = 0; index < parts.size(); ++index) {
        if (index != 0) {
            text += separator;
        }
        text += parts[index];
    }
    return text;
}

// Returns the NFC form, or the input unchanged if ICU reports a failure.
std::string canonical(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) {
        return text;
    }
    icu::UnicodeString normalized = nfc->normalize(icu::UnicodeString::fromUTF8(text), status);
    if (U_FAILURE(status)) {
        return text;
    }
    std::string result;
    normalized.toUTF8String(result);
    return result;
}

// Whole "key: value" strings are sorted, so the separator takes part in the order: ':' sorts after
// ' ', which puts "a b: 1" before "a: 2".
std::vector<std::string> sortedEntries(const PrettyFormatterProtocol::Pairs& pairs) {
    std::vector<std::string> entries;
    entries.reserve(pairs.size());
    for (const auto& [key, value] : pairs) {
        entries.push_back(key + ": " + value);
    }
    return canonicallySorted(std::move(entries));
}

std::vector<std::string> tupleEntries(const PrettyFormatterProtocol::Elements& elements) {
    std::vector<std::string> entries;
    entries.reserve(elements.size());
    for (const auto& [label, value] : elements) {
        entries.push_back(label ? *label + ": " + value : value);
    }
    return entries;
}

std::vector<std::string> fieldEntries(const PrettyFormatterProtocol::Pairs& fields) {
    std::vector<std::string> entries;
    entries.reserve(fields.size());
    for (const auto& [label, value] : fields) {
        entries.push_back(label + ": " + value);
    }
    return entries;
}

// limit must not be negative, because it is cast to size_t; the constructors clamp it. With five
// entries and a limit of three, the first three are kept.
std::vector<std::string> firstEntries(std::vector<std::string> entries, std::ptrdiff_t limit) {
    if (entries.size() > static_cast<std::size_t>(limit)) {
        entries.resize(static_cast<std::size_t>(limit));
    }
    return entries;
}

// The entries are joined with ",\n" and then indented as one text, so a nested multiline entry
// gains one more level each time it is wrapped. For example, entries "1" and "2" with indent 2
// give "[\n  1,\n  2\n]".
std::string multilineBlock(std::string_view open, const std::vector<std::string>& entries, std::string_view close,
                           std::ptrdiff_t indent) {
    std::string body = indentText(joined(entries, ",\n"), indent);
    std::string text;
    text.reserve(open.size() + body.size() + close.size() + 2);
    text += open;
    text += "\n";
    text += body;
    text += "\n";
    text += close;
    return text;
}

// An object with exactly one field stays on one line, as "Type(a: 1)"; any other number of fields
// is laid out as a block.
std::string multilineObject(std::string_view typeName, const PrettyFormatterProtocol::Pairs& fields,
                            std::ptrdiff_t indent) {
    std::vector<std::string> entries = fieldEntries(fields);
    if (entries.size() == 1) {
        return std::string(typeName) + "(" + entries.front() + ")";
    }
    return multilineBlock(std::string(typeName) + "(", entries, ")", indent);
}

}  // namespace

// Each text is normalised once; UTF-8 byte order is scalar order.
std::vector<std::string> canonicallySorted(std::vector<std::string> texts) {
    // The sort key is the NFC form, but the original text is what is returned. The sort is stable,
    // so texts with equal keys, such as a precomposed and a decomposed é, keep their input order.
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(texts.size());
    for (std::string& text : texts) {
        std::string order = canonical(text);
        keyed.emplace_back(std::move(order), std::move(text));
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& lhs, const auto& rhs) { return lhs.first < rhs.first; });
    texts.clear();
    for (auto& item : keyed) {
        texts.push_back(std::move(item.second));
    }
    return texts;
}

std::string indentText(std::string_view text, std::ptrdiff_t size) {
    std::string padding(static_cast<std::size_t>(atLeastZero(size)), ' ');
    std::string result;
    std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    result.reserve(text.size() + lines * padding.size());
    std::size_t start = 0;
    // The loop uses <= so that the segment after the last newline is processed. An empty segment,
    // including the one after a trailing newline, is skipped, so "a\n\nb" indented by 2 gives "
    // a\n  b".
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        if (end > start) {
            // A newline is added only between kept lines, so the result has no leading or trailing
            // newline.
            if (!result.empty()) {
                result += '\n';
            }
            result += padding;
            result.append(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return result;
}

std::string SinglelineFormatter::formatCollection(const std::vector<std::string>& items) const {
    return "[" + joined(items, ", ") + "]";
}
std::string SinglelineFormatter::formatDictionary(const Pairs& pairs) const {
    return "[" + joined(sortedEntries(pairs), ", ") + "]";
}
std::string SinglelineFormatter::formatTuple(const Elements& elements) const {
    return "(" + joined(tupleEntries(elements), ", ") + ")";
}
std::string SinglelineFormatter::formatObject(std::string_view typeName, const Pairs& fields) const {
    return std::string(typeName) + "(" + joined(fieldEntries(fields), ", ") + ")";
}

// The size is clamped once here, so every layout call can cast it to size_t.
MultilineFormatter::MultilineFormatter(std::ptrdiff_t indentSize) : indentSize_(atLeastZero(indentSize)) {}

std::string MultilineFormatter::formatCollection(const std::vector<std::string>& items) const {
    return multilineBlock("[", items, "]", indentSize_);
}
std::string MultilineFormatter::formatDictionary(const Pairs& pairs) const {
    return multilineBlock("[", sortedEntries(pairs), "]", indentSize_);
}
std::string MultilineFormatter::formatTuple(const Elements& elements) const {
    return multilineBlock("(", tupleEntries(elements), ")", indentSize_);
}
std::string MultilineFormatter::formatObject(std::string_view typeName, const Pairs& fields) const {
    return multilineObject(typeName, fields, indentSize_);
}

LimitedMultilineFormatter::LimitedMultilineFormatter(std::ptrdiff_t indentSize, std::ptrdiff_t maxLength)
    : indentSize_(atLeastZero(indentSize)), maxLength_(atLeastZero(maxLength)) {}

std::string LimitedMultilineFormatter::formatCollection(const std::vector<std::string>& items) const {
    return multilineBlock("[", firstEntries(items, maxLength_), "]", indentSize_);
}
std::string LimitedMultilineFormatter::formatDictionary(const Pairs& pairs) const {
    // Entries are cut after sorting, so the dictionary entries kept are the first in canonical
    // order.
    return multilineBlock("[", firstEntries(sortedEntries(pairs), maxLength_), "]", indentSize_);
}
std::string LimitedMultilineFormatter::formatTuple(const Elements& elements) const {
    return multilineBlock("(", firstEntries(tupleEntries(elements), maxLength_), ")", indentSize_);
}
std::string LimitedMultilineFormatter::formatObject(std::string_view typeName, const Pairs& fields) const {
    // Objects are not cut, unlike the other three layouts.
    return multilineObject(typeName, fields, indentSize_);
}

std::shared_ptr<const PrettyFormatterProtocol> PrettyFormatter::makeFormatter() const {
    struct Maker {
        std::shared_ptr<const PrettyFormatterProtocol> operator()(const Multiline& choice) const {
            return std::make_shared<MultilineFormatter>(choice.indent);
        }
        std::shared_ptr<const PrettyFormatterProtocol> operator()(const LimitedMultiline& choice) const {
            return std::make_shared<LimitedMultilineFormatter>(choice.indent, choice.maxLength);
        }
        std::shared_ptr<const PrettyFormatterProtocol> operator()(const Singleline&) const {
            return std::make_shared<SinglelineFormatter>();
        }
    };
    // std::visit picks the Maker overload that matches the alternative currently held.
    return std::visit(Maker{}, value_);
}

}  // namespace vx
