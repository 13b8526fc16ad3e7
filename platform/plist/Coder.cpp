/*
 * Converts typed values to a plist Value tree and back. Encoders write into EncodingNodes held by
 * an EncodingStorage: each Encoder claims its node as a value, array or dictionary, containers add
 * child nodes and hand out Encoders for them, and EncodingStorage::finish folds the tree into a
 * Value. Decoders and their containers point into the caller's Value, which must outlive them, and
 * extend a CodingPath for error messages. The string "$null" marks an absent value in both
 * directions.
 */
#include "plist/Coder.hpp"

#include <cxxabi.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace vx::plist {

namespace {

// A real string with this text reads as absent, so String decoding rejects it.
constexpr std::string_view nullString = "$null";

// Describes the value for typeMismatch messages; "$null" is named as null before its string kind
// is looked at.
std::string foundDescription(const Value& value) {
    if (const std::string* text = value.ifString(); text != nullptr && *text == nullString) {
        return "null";
    }
    switch (value.kind()) {
    case Kind::boolean: return "a boolean";
    case Kind::integer: return "an integer";
    case Kind::real: return "a real";
    case Kind::string: return "a string";
    case Kind::data: return "data";
    case Kind::date: return "a date";
    case Kind::array: return "an array";
    case Kind::dictionary: return "a dictionary";
    }
    return "a value";
}

// A copy with key added, so each child gets its own path and the parent's stays untouched.
CodingPath appended(const CodingPath& path, CodingKey key) {
    CodingPath out;
    out.reserve(path.size() + 1);
    out = path;
    out.push_back(std::move(key));
    return out;
}

CodingKey keyOf(std::string_view key) { return CodingKey{std::string(key), std::nullopt}; }

} // namespace

// __cxa_demangle returns a malloc'd buffer, hence std::free; on failure the raw typeid name is
// returned.
std::string detail::demangle(const char* name) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return status == 0 && readable ? std::string(readable.get()) : std::string(name);
}

std::string payloadKey(std::size_t index) { return "_" + std::to_string(index); }

// Consumes the tree, moving values and keys out of the nodes, so a node is finished only once.
// Children are folded recursively in element and entry order.
Value detail::EncodingStorage::finish(EncodingNode& node) {
    switch (node.form) {
    case EncodingNode::Form::value: return std::move(node.value);
    case EncodingNode::Form::array: {
        Array array;
        array.reserve(node.elements.size());
        for (EncodingNode* element : node.elements) {
            array.push_back(finish(*element));
        }
        return Value(std::move(array));
    }
    // A node nothing was written to becomes an empty dictionary, which gives a case without
    // payloads its {caseName: {}}.
    case EncodingNode::Form::empty:
    case EncodingNode::Form::dictionary: {
        Dictionary dictionary;
        dictionary.reserve(node.entries.size());
        for (auto& [key, element] : node.entries) {
            dictionary.set(std::move(key), finish(*element));
        }
        return Value(std::move(dictionary));
    }
    }
    return Value();
}

Encoder::Encoder(detail::EncodingStorage& storage, detail::EncodingNode& node, CodingPath path)
    : storage_(&storage), node_(&node), path_(std::move(path)) {}

// An empty node takes the form. Asking again for the same dictionary or array form is allowed so
// containers can be fetched again; a second single value or any change of form throws.
void Encoder::claim(detail::EncodingNode::Form form, const char* what) {
    if (node_->form == detail::EncodingNode::Form::empty) {
        node_->form = form;
    } else if (node_->form != form || form == detail::EncodingNode::Form::value) {
        throw EncodingError("Value", path_, std::string("Attempt to encode ") + what +
                                                " where a value was already encoded at this path.");
    }
}

KeyedEncodingContainer Encoder::container() {
    claim(detail::EncodingNode::Form::dictionary, "a dictionary");
    return KeyedEncodingContainer(*storage_, *node_, path_);
}

UnkeyedEncodingContainer Encoder::unkeyedContainer() {
    claim(detail::EncodingNode::Form::array, "an array");
    return UnkeyedEncodingContainer(*storage_, *node_, path_);
}

SingleValueEncodingContainer Encoder::singleValueContainer() { return SingleValueEncodingContainer(*this); }

void Encoder::encodeValue(Value value) {
    claim(detail::EncodingNode::Form::value, "a single value");
    node_->value = std::move(value);
}

// Claims a dictionary here first, so a case cannot be written where a value or array already is.
KeyedEncodingContainer Encoder::caseContainer(std::string_view caseName) {
    return container().nestedContainer(caseName);
}

// Always makes a fresh node. An existing key is repointed at it, keeping its position, and the old
// node stays in storage unreachable, so finish skips it.
Encoder KeyedEncodingContainer::encoderFor(std::string_view key) {
    detail::EncodingNode& child = storage_->make();
    auto& entries = node_->entries;
    auto existing = std::find_if(entries.begin(), entries.end(), [&](const auto& entry) { return entry.first == key; });
    if (existing != entries.end()) {
        existing->second = &child;
    } else {
        entries.emplace_back(std::string(key), &child);
    }
    return Encoder(*storage_, child, appended(path_, keyOf(key)));
}

KeyedEncodingContainer KeyedEncodingContainer::nestedContainer(std::string_view key) {
    return encoderFor(key).container();
}

UnkeyedEncodingContainer KeyedEncodingContainer::nestedUnkeyedContainer(std::string_view key) {
    return encoderFor(key).unkeyedContainer();
}

// The index is the count before appending: with 3 elements the new one's path ends in "Index 3".
Encoder UnkeyedEncodingContainer::appendEncoder() {
    detail::EncodingNode& child = storage_->make();
    const int index = static_cast<int>(node_->elements.size());
    node_->elements.push_back(&child);
    return Encoder(*storage_, child, appended(path_, CodingKey::index(index)));
}

// The absent slot still occupies an element.
void UnkeyedEncodingContainer::encodeNil() { appendEncoder().encodeValue(Value(std::string(nullString))); }

KeyedEncodingContainer UnkeyedEncodingContainer::nestedContainer() { return appendEncoder().container(); }

UnkeyedEncodingContainer UnkeyedEncodingContainer::nestedUnkeyedContainer() {
    return appendEncoder().unkeyedContainer();
}

void SingleValueEncodingContainer::encodeNil() { encoder_.encodeValue(Value(std::string(nullString))); }

Decoder::Decoder(const Value& value, CodingPath path) : value_(&value), path_(std::move(path)) {}

// Tests "$null" first so an absent value reads as valueNotFound rather than a mismatch. Both
// branches throw, so callers such as container() never go on with a null pointer.
void Decoder::mismatch(const std::string& type) const {
    if (decodeNil()) {
        throw DecodingError::valueNotFound(type, path_, "Expected " + type + " value but found null instead.");
    }
    throw DecodingError::typeMismatch(type, path_,
                                      "Expected to decode " + type + " but found " + foundDescription(*value_) +
                                          " instead.");
}

KeyedDecodingContainer Decoder::container() const {
    const Dictionary* dictionary = value_->ifDictionary();
    if (dictionary == nullptr) {
        mismatch("Dictionary<String, Any>");
    }
    return KeyedDecodingContainer(*dictionary, path_);
}

UnkeyedDecodingContainer Decoder::unkeyedContainer() const {
    const Array* array = value_->ifArray();
    if (array == nullptr) {
        mismatch("Array<Any>");
    }
    return UnkeyedDecodingContainer(*array, path_);
}

SingleValueDecodingContainer Decoder::singleValueContainer() const { return SingleValueDecodingContainer(*this); }

bool Decoder::decodeNil() const {
    const std::string* text = value_->ifString();
    return text != nullptr && *text == nullString;
}

// Counts which of caseNames are keys here; other keys are ignored. Names {"a", "b"} against {"a":
// {}, "x": 1} give index 0, while {"a": {}, "b": {}} or {"x": 1} throw. The case's value must be a
// dictionary, or nestedContainer throws.
DecodedCase Decoder::decodeCaseNamed(const std::string& type, std::span<const std::string_view> caseNames) const {
    const KeyedDecodingContainer cases = container();
    std::optional<std::size_t> found;
    std::size_t present = 0;
    std::size_t index = 0;
    for (std::string_view name : caseNames) {
        if (cases.contains(name)) {
            ++present;
            found = index;
        }
        ++index;
    }
    if (present != 1) {
        throw DecodingError::typeMismatch(type, path_, "Invalid number of keys found, expected one.");
    }
    const std::string_view name = caseNames[*found];
    return DecodedCase{*found, std::string(name), cases.nestedContainer(name)};
}

// In the dictionary's iteration order; a copy, so callers may decode while looping over it.
std::vector<std::string> KeyedDecodingContainer::allKeys() const {
    std::vector<std::string> keys;
    keys.reserve(dictionary_->size());
    for (const auto& entry : *dictionary_) {
        keys.push_back(entry.first);
    }
    return keys;
}

// The keyNotFound path is this container's, without the missing key; a found value's decoder gets
// the key appended.
Decoder KeyedDecodingContainer::decoderFor(std::string_view key) const {
    const Value* value = dictionary_->find(key);
    if (value == nullptr) {
        throw DecodingError::keyNotFound(keyOf(key), path_,
                                         "No value associated with key \"" + std::string(key) + "\".");
    }
    return Decoder(*value, appended(path_, keyOf(key)));
}

KeyedDecodingContainer KeyedDecodingContainer::nestedContainer(std::string_view key) const {
    return decoderFor(key).container();
}

UnkeyedDecodingContainer KeyedDecodingContainer::nestedUnkeyedContainer(std::string_view key) const {
    return decoderFor(key).unkeyedContainer();
}

// Does not advance: callers bump index_ only after a successful decode, so a failure leaves the
// position on the failing element. At the end the error names the slot past the last, "Index 2"
// for two elements.
Decoder UnkeyedDecodingContainer::nextDecoder(const std::string& type) const {
    if (isAtEnd()) {
        throw DecodingError::valueNotFound(type, appended(path_, CodingKey::index(static_cast<int>(index_))),
                                           "Unkeyed container is at end.");
    }
    return Decoder((*array_)[index_], appended(path_, CodingKey::index(static_cast<int>(index_))));
}

// Any element other than "$null" stays current so it can be decoded normally.
bool UnkeyedDecodingContainer::decodeNil() {
    if (isAtEnd()) {
        throw DecodingError::valueNotFound("Any?", appended(path_, CodingKey::index(static_cast<int>(index_))),
                                           "Unkeyed container is at end.");
    }
    const std::string* text = (*array_)[index_].ifString();
    if (text != nullptr && *text == nullString) {
        ++index_;
        return true;
    }
    return false;
}

// Advances only once the element proved to be a dictionary; nestedUnkeyedContainer does likewise
// for arrays.
KeyedDecodingContainer UnkeyedDecodingContainer::nestedContainer() {
    KeyedDecodingContainer nested = nextDecoder("Dictionary<String, Any>").container();
    ++index_;
    return nested;
}

UnkeyedDecodingContainer UnkeyedDecodingContainer::nestedUnkeyedContainer() {
    UnkeyedDecodingContainer nested = nextDecoder("Array<Any>").unkeyedContainer();
    ++index_;
    return nested;
}

// Int128 holds every int64 and uint64, so callers range-check any integer type against it. Reals
// count only when finite and whole: 2.0 gives 2; 2.5, infinity and NaN give none.
std::optional<detail::Int128> detail::exactInteger(const Value& value) {
    if (const std::int64_t* number = value.ifSigned()) {
        return *number;
    }
    if (const std::uint64_t* large = value.ifUnsigned()) {
        return static_cast<detail::Int128>(*large);
    }
    if (const double* real = value.ifReal()) {
        // Within ±2^64 the conversion is exact, and beyond it no integer type holds the number anyway.
        if (std::isfinite(*real) && std::trunc(*real) == *real && std::fabs(*real) < 0x1p64) {
            return static_cast<detail::Int128>(*real);
        }
    }
    return std::nullopt;
}

// None only for non-numbers, which lets callers tell a number that does not fit from a value of
// the wrong kind.
std::optional<long double> detail::numberValue(const Value& value) {
    if (const std::int64_t* number = value.ifSigned()) {
        return static_cast<long double>(*number);
    }
    if (const std::uint64_t* large = value.ifUnsigned()) {
        return static_cast<long double>(*large);
    }
    if (const double* real = value.ifReal()) {
        return static_cast<long double>(*real);
    }
    return std::nullopt;
}

// Expects a number, so anything neither signed nor unsigned is read as a real; %.17g prints enough
// significant digits to identify that double uniquely.
void detail::numberDoesNotFit(const Decoder& decoder, const std::string& type) {
    std::string number;
    if (const std::int64_t* value = decoder.value().ifSigned()) {
        number = std::to_string(*value);
    } else if (const std::uint64_t* large = decoder.value().ifUnsigned()) {
        number = std::to_string(*large);
    } else {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.17g", *decoder.value().ifReal());
        number = buffer;
    }
    throw DecodingError::dataCorrupted(decoder.codingPath(),
                                       "Parsed property list number <" + number + "> does not fit in " + type + ".");
}

bool Coding<bool>::decode(Decoder& decoder) {
    const bool* value = decoder.value().ifBool();
    if (value == nullptr) {
        decoder.mismatch(typeName());
    }
    return *value;
}

// A string reading "$null" passes the first test; the second sends it to mismatch, which reports
// valueNotFound.
std::string Coding<std::string>::decode(Decoder& decoder) {
    const std::string* value = decoder.value().ifString();
    if (value == nullptr) {
        decoder.mismatch(typeName());
    }
    if (decoder.decodeNil()) {
        decoder.mismatch(typeName());
    }
    return *value;
}

Data Coding<Data>::decode(Decoder& decoder) {
    const Data* value = decoder.value().ifData();
    if (value == nullptr) {
        decoder.mismatch(typeName());
    }
    return *value;
}

void Coding<std::chrono::system_clock::time_point>::encode(std::chrono::system_clock::time_point value,
                                                          Encoder& encoder) {
    encoder.encodeValue(Value(Date::fromTimePoint(value)));
}

// A date of the right kind that the system clock cannot hold counts as corrupted data, not a
// mismatch.
std::chrono::system_clock::time_point Coding<std::chrono::system_clock::time_point>::decode(Decoder& decoder) {
    const Date* value = decoder.value().ifDate();
    if (value == nullptr) {
        decoder.mismatch(typeName());
    }
    const std::optional<std::chrono::system_clock::time_point> time = value->timePoint();
    if (!time) {
        throw DecodingError::dataCorrupted(decoder.codingPath(), "Date outside the range of the system clock.");
    }
    return *time;
}

} // namespace vx::plist
