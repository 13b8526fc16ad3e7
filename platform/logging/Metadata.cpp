/*
 * Implements MetadataValue as a variant whose index is read as its Kind, so the enum's order must
 * match the order of the alternatives. Dictionaries and lists sit behind shared immutable
 * pointers. Recursive helpers walk values and dictionaries: description renders nested values,
 * footprint adds up estimated heap bytes, holdsConvertible searches for a convertible at any
 * depth, and describingConvertibles rebuilds only the branches that hold one.
 */
#include "logging/Metadata.hpp"

#include <algorithm>
#include <stdexcept>

namespace vx::logging {

MetadataValue::MetadataValue(std::string text) : value_(std::move(text)) {}
MetadataValue::MetadataValue(const char* text) : value_(std::string(text)) {}
MetadataValue::MetadataValue(std::string_view text) : value_(std::string(text)) {}
MetadataValue::MetadataValue(std::shared_ptr<const StringConvertible> value) : value_(std::move(value)) {
    // Alternative 1 is the convertible pointer. Refusing null here lets stringConvertible's
    // callers and description dereference it without a check.
    if (!std::get<1>(value_)) throw std::invalid_argument("MetadataValue: a convertible value must not be null");
}
MetadataValue::MetadataValue(Metadata dictionary)
    : value_(std::make_shared<const Metadata>(std::move(dictionary))) {}
MetadataValue::MetadataValue(List list) : value_(std::make_shared<const List>(std::move(list))) {}

const std::string* MetadataValue::string() const noexcept { return std::get_if<std::string>(&value_); }

const StringConvertible* MetadataValue::stringConvertible() const noexcept {
    auto* held = std::get_if<std::shared_ptr<const StringConvertible>>(&value_);
    return held ? held->get() : nullptr;
}

const Metadata* MetadataValue::dictionary() const noexcept {
    auto* held = std::get_if<std::shared_ptr<const Metadata>>(&value_);
    return held ? held->get() : nullptr;
}

const MetadataValue::List* MetadataValue::list() const noexcept {
    auto* held = std::get_if<std::shared_ptr<const List>>(&value_);
    return held ? held->get() : nullptr;
}

namespace {

std::string quoted(const std::string& text) { return '"' + text + '"'; }

}  // namespace

std::string MetadataValue::description() const {
    if (const auto* text = string()) return *text;
    if (const auto* convertible = stringConvertible()) return convertible->description();
    if (const auto* entries = dictionary()) {
        // An empty dictionary gives "[:]", while an empty list falls to the loop below and gives
        // "[]".
        if (entries->empty()) return "[:]";
        std::string out = "[";
        for (const auto& [key, value] : *entries) {
            // A size above 1 means an entry already follows "[", so separators go only between
            // entries. Every value is quoted, nested ones too: {"a": "x"} gives ["a": "x"], and a
            // list value gives "[...]" inside quotes.
            if (out.size() > 1) out += ", ";
            out += quoted(key) + ": " + quoted(value.description());
        }
        return out + "]";
    }
    // Only the list kind is left at this point.
    std::string out = "[";
    for (const MetadataValue& value : *list()) {
        if (out.size() > 1) out += ", ";
        out += quoted(value.description());
    }
    return out + "]";
}

bool operator==(const MetadataValue& a, const MetadataValue& b) {
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
        case MetadataValue::Kind::string: return *a.string() == *b.string();
        // For example, convertible(1) and convertible(1.0) both describe as "1" and compare equal.
        // The text "1" differs from both because its kind differs.
        case MetadataValue::Kind::stringConvertible: return a.description() == b.description();
        case MetadataValue::Kind::dictionary: return *a.dictionary() == *b.dictionary();
        case MetadataValue::Kind::list: return *a.list() == *b.list();
    }
    return false;
}

std::size_t footprint(const std::string& text) noexcept {
    // A text that fits in the in-place buffer has the same capacity as an empty string and counts
    // 0. A heap buffer counts its capacity plus one byte for the terminator.
    return text.capacity() > std::string().capacity() ? text.capacity() + 1 : 0;
}

std::size_t footprint(const MetadataValue& value) noexcept {
    // A node of its own (a control block and the object) for everything but a text; 64 bytes for a
    // convertible's object, whose size is unknown here.
    constexpr std::size_t shared = 48;
    switch (value.kind()) {
        case MetadataValue::Kind::string: return footprint(*value.string());
        case MetadataValue::Kind::stringConvertible: return shared + 64;
        case MetadataValue::Kind::dictionary: return shared + sizeof(Metadata) + footprint(*value.dictionary());
        case MetadataValue::Kind::list: {
            // Reserved but unused slots are counted too, since they are allocated.
            std::size_t bytes = shared + sizeof(MetadataValue::List) + value.list()->capacity() * sizeof(MetadataValue);
            for (const MetadataValue& item : *value.list()) bytes += footprint(item);
            return bytes;
        }
    }
    return 0;
}

std::size_t footprint(const Metadata& metadata) noexcept {
    // Each entry is a tree node: its links and colour, the key and the value.
    constexpr std::size_t node = 32 + sizeof(Metadata::value_type);
    std::size_t bytes = 0;
    for (const auto& [key, value] : metadata) bytes += node + footprint(key) + footprint(value);
    return bytes;
}

namespace {

bool holdsConvertible(const MetadataValue& value) noexcept {
    switch (value.kind()) {
        case MetadataValue::Kind::string: return false;
        case MetadataValue::Kind::stringConvertible: return true;
        case MetadataValue::Kind::dictionary: return holdsConvertible(*value.dictionary());
        case MetadataValue::Kind::list: {
            const auto& list = *value.list();
            return std::any_of(list.begin(), list.end(), [](const MetadataValue& item) { return holdsConvertible(item); });
        }
    }
    return false;
}

MetadataValue describingConvertibles(const MetadataValue& value) {
    // A branch with no convertible is returned as it is, and its copy shares the existing
    // dictionary or list storage instead of rebuilding it.
    if (!holdsConvertible(value)) return value;
    switch (value.kind()) {
        case MetadataValue::Kind::dictionary: return describingConvertibles(*value.dictionary());
        case MetadataValue::Kind::list: {
            MetadataValue::List list;
            list.reserve(value.list()->size());
            for (const MetadataValue& item : *value.list()) list.push_back(describingConvertibles(item));
            return list;
        }
        // Only the convertible kind gets here, because a text holds no convertible and returned
        // above. Its description becomes a plain text value.
        default: return value.description();
    }
}

}  // namespace

bool holdsConvertible(const Metadata& metadata) noexcept {
    return std::any_of(metadata.begin(), metadata.end(), [](const auto& entry) { return holdsConvertible(entry.second); });
}

Metadata describingConvertibles(const Metadata& metadata) {
    Metadata described;
    // The source is sorted by the same comparator, so each key belongs at the end and the hint
    // makes each insertion cheap.
    for (const auto& [key, value] : metadata) described.emplace_hint(described.end(), key, describingConvertibles(value));
    return described;
}

std::optional<MetadataValue> entry(const Metadata& metadata, std::string_view key) {
    // The transparent std::less<> lets find take the string_view directly, without building a
    // std::string.
    const auto found = metadata.find(key);
    if (found == metadata.end()) return std::nullopt;
    return found->second;
}

void setEntry(Metadata& metadata, const std::string& key, std::optional<MetadataValue> value) {
    if (value) {
        // An existing entry under the key is replaced.
        metadata.insert_or_assign(key, std::move(*value));
    } else {
        // Erasing a key that is not present does nothing.
        metadata.erase(key);
    }
}

}  // namespace vx::logging
