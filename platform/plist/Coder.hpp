#pragma once

// Coded values without reflection. A type opts in with one trait:
//
//   template <> struct vx::plist::Coding<Point> {
//       static void encode(const Point& p, Encoder& encoder) {
//           auto c = encoder.container();
//           c.encode(p.x, "x");
//           c.encode(p.y, "y");
//       }
//       static Point decode(Decoder& decoder) {
//           auto c = decoder.container();
//           return Point{c.decode<int>("x"), c.decode<int>("y")};
//       }
//       static std::string typeName() { return "Point"; } // optional, for error messages
//   };
//
// Enumerations with payloads take one key naming the case, whose value is the case's own dictionary;
// unlabelled payloads sit under "_0", "_1", ...: {"alwaysUse": {"_0": {"quit": {}}}}. Encoder::encodeCase
// and Decoder::decodeCase write and read that form.

#include <chrono>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "plist/CodingError.hpp"
#include "plist/Value.hpp"

namespace vx::plist {

template <class T>
struct Coding;

class Encoder;
class Decoder;

template <class T>
concept Codable = requires(const T& value, Encoder& encoder, Decoder& decoder) {
    Coding<T>::encode(value, encoder);
    { Coding<T>::decode(decoder) } -> std::same_as<T>;
};

namespace detail {

std::string demangle(const char* name);

// The encoder's working tree: nodes never move, so a nested container stays valid while its parent grows.
struct EncodingNode {
    enum class Form : std::uint8_t { empty, value, array, dictionary };
    Form form = Form::empty;
    Value value;
    std::vector<EncodingNode*> elements;
    std::vector<std::pair<std::string, EncodingNode*>> entries;
};

class EncodingStorage {
public:
    EncodingNode& make() { return nodes_.emplace_back(); }
    // Nodes that hold nothing become empty dictionaries.
    static Value finish(EncodingNode& node);

private:
    std::deque<EncodingNode> nodes_;
};

template <class T>
inline constexpr bool isOptional = false;
template <class T>
inline constexpr bool isOptional<std::optional<T>> = true;

} // namespace detail

// The name of T in error messages: Coding<T>::typeName() when given.
template <class T>
std::string typeName() {
    if constexpr (requires { { Coding<T>::typeName() } -> std::convertible_to<std::string>; }) {
        return Coding<T>::typeName();
    } else {
        return detail::demangle(typeid(T).name());
    }
}

// "_0", "_1", ...: the keys of a case's unlabelled payloads.
std::string payloadKey(std::size_t index);

class KeyedEncodingContainer;
class UnkeyedEncodingContainer;
class SingleValueEncodingContainer;

class Encoder {
public:
    Encoder(detail::EncodingStorage& storage, detail::EncodingNode& node, CodingPath path);

    const CodingPath& codingPath() const { return path_; }

    // A dictionary here; asking again gives the same dictionary.
    KeyedEncodingContainer container();
    // An array here; asking again gives the same array.
    UnkeyedEncodingContainer unkeyedContainer();
    SingleValueEncodingContainer singleValueContainer();

    // The value here is exactly `value`.
    void encodeValue(Value value);

    // {caseName: {}} here, giving the case's own dictionary for labelled payloads.
    KeyedEncodingContainer caseContainer(std::string_view caseName);
    // {caseName: {"_0": payload0, "_1": payload1, ...}} here.
    template <class... Payload>
    void encodeCase(std::string_view caseName, const Payload&... payloads);

private:
    friend class KeyedEncodingContainer;
    friend class UnkeyedEncodingContainer;
    friend class SingleValueEncodingContainer;

    void claim(detail::EncodingNode::Form form, const char* what);

    detail::EncodingStorage* storage_;
    detail::EncodingNode* node_;
    CodingPath path_;
};

class KeyedEncodingContainer {
public:
    const CodingPath& codingPath() const { return path_; }

    // An absent optional is left out.
    template <class T>
    void encode(const T& value, std::string_view key) {
        if constexpr (detail::isOptional<T>) {
            if (value) {
                encode(*value, key);
            }
        } else {
            Encoder child = encoderFor(key);
            Coding<T>::encode(value, child);
        }
    }
    template <class T>
    void encodeIfPresent(const std::optional<T>& value, std::string_view key) {
        encode(value, key);
    }

    KeyedEncodingContainer nestedContainer(std::string_view key);
    UnkeyedEncodingContainer nestedUnkeyedContainer(std::string_view key);
    // An encoder for the value under `key`, replacing what was there.
    Encoder encoderFor(std::string_view key);

private:
    friend class Encoder;
    friend class UnkeyedEncodingContainer;
    KeyedEncodingContainer(detail::EncodingStorage& storage, detail::EncodingNode& node, CodingPath path)
        : storage_(&storage), node_(&node), path_(std::move(path)) {}

    detail::EncodingStorage* storage_;
    detail::EncodingNode* node_;
    CodingPath path_;
};

class UnkeyedEncodingContainer {
public:
    const CodingPath& codingPath() const { return path_; }
    std::size_t count() const { return node_->elements.size(); }

    template <class T>
    void encode(const T& value) {
        Encoder child = appendEncoder();
        Coding<T>::encode(value, child);
    }
    // An absent element as the platform writes it: the string "$null".
    void encodeNil();

    KeyedEncodingContainer nestedContainer();
    UnkeyedEncodingContainer nestedUnkeyedContainer();
    Encoder appendEncoder();

private:
    friend class Encoder;
    friend class KeyedEncodingContainer;
    UnkeyedEncodingContainer(detail::EncodingStorage& storage, detail::EncodingNode& node, CodingPath path)
        : storage_(&storage), node_(&node), path_(std::move(path)) {}

    detail::EncodingStorage* storage_;
    detail::EncodingNode* node_;
    CodingPath path_;
};

class SingleValueEncodingContainer {
public:
    const CodingPath& codingPath() const { return encoder_.codingPath(); }
    template <class T>
    void encode(const T& value) {
        Coding<T>::encode(value, encoder_);
    }
    void encodeNil();

private:
    friend class Encoder;
    explicit SingleValueEncodingContainer(Encoder encoder) : encoder_(std::move(encoder)) {}
    Encoder encoder_;
};

template <class... Payload>
void Encoder::encodeCase(std::string_view caseName, const Payload&... payloads) {
    KeyedEncodingContainer own = caseContainer(caseName);
    std::size_t index = 0;
    (own.encode(payloads, payloadKey(index++)), ...);
}

class KeyedDecodingContainer;
class UnkeyedDecodingContainer;
class SingleValueDecodingContainer;
struct DecodedCase;

class Decoder {
public:
    Decoder(const Value& value, CodingPath path);

    const CodingPath& codingPath() const { return path_; }
    const Value& value() const { return *value_; }

    // typeMismatch unless the value is a dictionary.
    KeyedDecodingContainer container() const;
    // typeMismatch unless the value is an array.
    UnkeyedDecodingContainer unkeyedContainer() const;
    SingleValueDecodingContainer singleValueContainer() const;

    template <class T>
    T decode() {
        return Coding<T>::decode(*this);
    }
    // True for the platform's "$null".
    bool decodeNil() const;

    // The one key among `caseNames` present in the dictionary here (other keys are ignored) and the case's
    // own dictionary. Not exactly one: typeMismatch for T, "Invalid number of keys found, expected one.".
    template <class T>
    DecodedCase decodeCase(std::initializer_list<std::string_view> caseNames) const;
    template <class T>
    DecodedCase decodeCase(std::span<const std::string_view> caseNames) const;

    // typeMismatch for `type`: "Expected to decode <type> but found <what is here> instead.";
    // valueNotFound when "$null" is here.
    [[noreturn]] void mismatch(const std::string& type) const;

private:
    DecodedCase decodeCaseNamed(const std::string& type, std::span<const std::string_view> caseNames) const;

    const Value* value_;
    CodingPath path_;
};

class KeyedDecodingContainer {
public:
    const CodingPath& codingPath() const { return path_; }
    std::vector<std::string> allKeys() const;
    bool contains(std::string_view key) const { return dictionary_->contains(key); }

    // keyNotFound when the key is missing, unless T is an optional.
    template <class T>
    T decode(std::string_view key) const {
        if constexpr (detail::isOptional<T>) {
            return decodeIfPresent<typename T::value_type>(key);
        } else {
            Decoder child = decoderFor(key);
            return Coding<T>::decode(child);
        }
    }
    // None for a missing key and for "$null".
    template <class T>
    std::optional<T> decodeIfPresent(std::string_view key) const {
        if (!contains(key)) {
            return std::nullopt;
        }
        Decoder child = decoderFor(key);
        if (child.decodeNil()) {
            return std::nullopt;
        }
        return Coding<T>::decode(child);
    }

    KeyedDecodingContainer nestedContainer(std::string_view key) const;
    UnkeyedDecodingContainer nestedUnkeyedContainer(std::string_view key) const;
    // keyNotFound when the key is missing.
    Decoder decoderFor(std::string_view key) const;

private:
    friend class Decoder;
    friend class UnkeyedDecodingContainer;
    KeyedDecodingContainer(const Dictionary& dictionary, CodingPath path)
        : dictionary_(&dictionary), path_(std::move(path)) {}

    const Dictionary* dictionary_;
    CodingPath path_;
};

class UnkeyedDecodingContainer {
public:
    const CodingPath& codingPath() const { return path_; }
    std::size_t count() const { return array_->size(); }
    bool isAtEnd() const { return index_ >= array_->size(); }
    std::size_t currentIndex() const { return index_; }

    // valueNotFound at the end.
    template <class T>
    T decode() {
        Decoder child = nextDecoder(typeName<T>());
        T value = Coding<T>::decode(child);
        ++index_;
        return value;
    }
    // Moves on past a "$null" and says whether there was one.
    bool decodeNil();

    KeyedDecodingContainer nestedContainer();
    UnkeyedDecodingContainer nestedUnkeyedContainer();

private:
    friend class Decoder;
    friend class KeyedDecodingContainer;
    UnkeyedDecodingContainer(const Array& array, CodingPath path) : array_(&array), path_(std::move(path)) {}
    Decoder nextDecoder(const std::string& type) const;

    const Array* array_;
    CodingPath path_;
    std::size_t index_ = 0;
};

class SingleValueDecodingContainer {
public:
    const CodingPath& codingPath() const { return decoder_.codingPath(); }
    template <class T>
    T decode() {
        return Coding<T>::decode(decoder_);
    }
    bool decodeNil() const { return decoder_.decodeNil(); }

private:
    friend class Decoder;
    explicit SingleValueDecodingContainer(Decoder decoder) : decoder_(std::move(decoder)) {}
    Decoder decoder_;
};

struct DecodedCase {
    std::size_t index;             // the case's place in the list given to decodeCase
    std::string name;              // the case's key
    KeyedDecodingContainer payload; // the case's own dictionary
};

template <class T>
DecodedCase Decoder::decodeCase(std::initializer_list<std::string_view> caseNames) const {
    return decodeCaseNamed(typeName<T>(), std::span<const std::string_view>(caseNames.begin(), caseNames.size()));
}

template <class T>
DecodedCase Decoder::decodeCase(std::span<const std::string_view> caseNames) const {
    return decodeCaseNamed(typeName<T>(), caseNames);
}

// The value's tree, for tests and for stores that keep values rather than bytes.
template <Codable T>
Value encodeValue(const T& value) {
    detail::EncodingStorage storage;
    detail::EncodingNode& root = storage.make();
    Encoder encoder(storage, root, {});
    Coding<T>::encode(value, encoder);
    if (root.form == detail::EncodingNode::Form::empty) {
        throw EncodingError(typeName<T>(), {}, "Top-level " + typeName<T>() + " did not encode any values.");
    }
    return detail::EncodingStorage::finish(root);
}

template <Codable T>
T decodeValue(const Value& value) {
    Decoder decoder(value, {});
    return Coding<T>::decode(decoder);
}

namespace detail {

__extension__ typedef __int128 Int128;

// The exact integer a number stands for: integers, and reals without a fraction; none otherwise.
std::optional<Int128> exactInteger(const Value& value);
// The number as a long double (exact for every integer); none for what is not a number.
std::optional<long double> numberValue(const Value& value);
[[noreturn]] void numberDoesNotFit(const Decoder& decoder, const std::string& type);

} // namespace detail

// Built in: bool, integers of every width, float, double, std::string, Data, system_clock::time_point,
// std::optional, std::vector and std::set (arrays), std::map<std::string, V> (dictionaries).

template <>
struct Coding<bool> {
    static std::string typeName() { return "Bool"; }
    static void encode(bool value, Encoder& encoder) { encoder.encodeValue(Value(value)); }
    static bool decode(Decoder& decoder);
};

// A number decodes into any integer type that holds it exactly: 2.0 into an Int, not 2.5, not 70000 into a
// UInt16. A bool is not a number.
template <std::integral I>
    requires(!std::same_as<I, bool>)
struct Coding<I> {
    static std::string typeName() {
        return (std::is_signed_v<I> ? "Int" : "UInt") + std::to_string(8 * sizeof(I));
    }
    static void encode(I value, Encoder& encoder) { encoder.encodeValue(Value(value)); }
    static I decode(Decoder& decoder) {
        const std::optional<detail::Int128> exact = detail::exactInteger(decoder.value());
        if (!exact) {
            if (detail::numberValue(decoder.value())) {
                detail::numberDoesNotFit(decoder, typeName());
            }
            decoder.mismatch(typeName());
        }
        if (*exact < static_cast<detail::Int128>(std::numeric_limits<I>::min()) ||
            *exact > static_cast<detail::Int128>(std::numeric_limits<I>::max())) {
            detail::numberDoesNotFit(decoder, typeName());
        }
        return static_cast<I>(*exact);
    }
};

// Reals and integers alike, when the type holds the number exactly; NaN stays NaN.
template <std::floating_point F>
struct Coding<F> {
    static std::string typeName() { return sizeof(F) == sizeof(float) ? "Float" : "Double"; }
    static void encode(F value, Encoder& encoder) { encoder.encodeValue(Value(static_cast<double>(value))); }
    static F decode(Decoder& decoder) {
        const std::optional<long double> number = detail::numberValue(decoder.value());
        if (!number) {
            decoder.mismatch(typeName());
        }
        const F converted = static_cast<F>(*number);
        if (*number != *number) {
            return converted;
        }
        if (static_cast<long double>(converted) != *number) {
            detail::numberDoesNotFit(decoder, typeName());
        }
        return converted;
    }
};

template <>
struct Coding<std::string> {
    static std::string typeName() { return "String"; }
    static void encode(const std::string& value, Encoder& encoder) { encoder.encodeValue(Value(value)); }
    static std::string decode(Decoder& decoder);
};

template <>
struct Coding<Data> {
    static std::string typeName() { return "Data"; }
    static void encode(const Data& value, Encoder& encoder) { encoder.encodeValue(Value(value)); }
    static Data decode(Decoder& decoder);
};

template <>
struct Coding<std::chrono::system_clock::time_point> {
    static std::string typeName() { return "Date"; }
    static void encode(std::chrono::system_clock::time_point value, Encoder& encoder);
    static std::chrono::system_clock::time_point decode(Decoder& decoder);
};

// Absent: left out of a dictionary, "$null" elsewhere.
template <class T>
struct Coding<std::optional<T>> {
    static std::string typeName() { return "Optional<" + plist::typeName<T>() + ">"; }
    static void encode(const std::optional<T>& value, Encoder& encoder) {
        if (value) {
            Coding<T>::encode(*value, encoder);
        } else {
            encoder.singleValueContainer().encodeNil();
        }
    }
    static std::optional<T> decode(Decoder& decoder) {
        if (decoder.decodeNil()) {
            return std::nullopt;
        }
        return Coding<T>::decode(decoder);
    }
};

template <class T>
struct Coding<std::vector<T>> {
    static std::string typeName() { return "Array<" + plist::typeName<T>() + ">"; }
    static void encode(const std::vector<T>& values, Encoder& encoder) {
        UnkeyedEncodingContainer array = encoder.unkeyedContainer();
        for (const T& value : values) {
            array.encode(value);
        }
    }
    static std::vector<T> decode(Decoder& decoder) {
        UnkeyedDecodingContainer array = decoder.unkeyedContainer();
        std::vector<T> values;
        values.reserve(array.count());
        while (!array.isAtEnd()) {
            values.push_back(array.decode<T>());
        }
        return values;
    }
};

template <class T>
struct Coding<std::set<T>> {
    static std::string typeName() { return "Set<" + plist::typeName<T>() + ">"; }
    static void encode(const std::set<T>& values, Encoder& encoder) {
        UnkeyedEncodingContainer array = encoder.unkeyedContainer();
        for (const T& value : values) {
            array.encode(value);
        }
    }
    static std::set<T> decode(Decoder& decoder) {
        UnkeyedDecodingContainer array = decoder.unkeyedContainer();
        std::set<T> values;
        while (!array.isAtEnd()) {
            values.insert(array.decode<T>());
        }
        return values;
    }
};

template <class V>
struct Coding<std::map<std::string, V>> {
    static std::string typeName() { return "Dictionary<String, " + plist::typeName<V>() + ">"; }
    static void encode(const std::map<std::string, V>& values, Encoder& encoder) {
        KeyedEncodingContainer dictionary = encoder.container();
        for (const auto& [key, value] : values) {
            dictionary.encode(value, key);
        }
    }
    static std::map<std::string, V> decode(Decoder& decoder) {
        KeyedDecodingContainer dictionary = decoder.container();
        std::map<std::string, V> values;
        for (const std::string& key : dictionary.allKeys()) {
            values.emplace(key, dictionary.decode<V>(key));
        }
        return values;
    }
};

} // namespace vx::plist
