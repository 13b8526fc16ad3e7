#pragma once

#include <chrono>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "data/Data.hpp"

namespace vx::plist {

class Value;

using Data = vx::Data;
using Array = std::vector<Value>;

// A point in time as the file holds it: seconds since 2001-01-01T00:00:00Z, kept bit for bit.
struct Date {
    double secondsSinceReferenceDate = 0.0;

    // Whole microseconds survive the round trip exactly within about 136 years of 2001.
    static Date fromTimePoint(std::chrono::system_clock::time_point time);
    // Rounded to the nearest microsecond; none for NaN and for instants the clock cannot hold.
    std::optional<std::chrono::system_clock::time_point> timePoint() const;
};

// Unique string keys in insertion order: a new key goes to the end, a replaced one keeps its place.
// Large dictionaries keep a hash index so that reading a big file stays linear.
class Dictionary {
public:
    using Entry = std::pair<std::string, Value>;
    using const_iterator = std::vector<Entry>::const_iterator;

    Dictionary() = default;
    Dictionary(std::initializer_list<Entry> entries);

    std::size_t size() const;
    bool empty() const;
    const_iterator begin() const;
    const_iterator end() const;
    const std::vector<Entry>& entries() const { return entries_; }

    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    bool contains(std::string_view key) const { return find(key) != nullptr; }

    // Replaces the value of an existing key in place, else appends.
    Value& set(std::string key, Value value);
    bool erase(std::string_view key);
    void reserve(std::size_t count);

    // Same keys with equal values, whatever their order.
    friend bool operator==(const Dictionary& lhs, const Dictionary& rhs);

private:
    std::optional<std::size_t> indexOf(std::string_view key) const;
    void rebuildIndex();
    void indexEntry(std::size_t entry);

    std::vector<Entry> entries_;
    std::vector<std::uint32_t> slots_; // entry + 1, 0 for a free slot; empty while the dictionary is small
};

enum class Kind : std::uint8_t { boolean, integer, real, string, data, date, array, dictionary };

std::string_view kindName(Kind kind);

// One property-list value. Integers are int64, and uint64 only above INT64_MAX, so each number has one form.
// Equality is structural; reals and dates compare by their bits, so NaN equals itself and -0.0 differs from 0.0.
class Value {
public:
    Value() : storage_(false) {}
    Value(bool value) : storage_(value) {}
    template <std::integral I>
        requires(!std::same_as<I, bool>)
    Value(I value) : storage_(fromInteger(value)) {}
    Value(double value) : storage_(value) {}
    Value(float value) : storage_(static_cast<double>(value)) {}
    Value(std::string value) : storage_(std::move(value)) {}
    Value(std::string_view value) : storage_(std::string(value)) {}
    Value(const char* value) : storage_(std::string(value)) {}
    Value(Data value) : storage_(std::move(value)) {}
    Value(Date value) : storage_(value) {}
    Value(Array value) : storage_(std::move(value)) {}
    Value(Dictionary value) : storage_(std::move(value)) {}

    Kind kind() const;

    const bool* ifBool() const { return std::get_if<bool>(&storage_); }
    const double* ifReal() const { return std::get_if<double>(&storage_); }
    const std::string* ifString() const { return std::get_if<std::string>(&storage_); }
    const Data* ifData() const { return std::get_if<Data>(&storage_); }
    const Date* ifDate() const { return std::get_if<Date>(&storage_); }
    const Array* ifArray() const { return std::get_if<Array>(&storage_); }
    Array* ifArray() { return std::get_if<Array>(&storage_); }
    const Dictionary* ifDictionary() const { return std::get_if<Dictionary>(&storage_); }
    Dictionary* ifDictionary() { return std::get_if<Dictionary>(&storage_); }

    // Integers: the signed form for values up to INT64_MAX, the unsigned form only above it.
    const std::int64_t* ifSigned() const { return std::get_if<std::int64_t>(&storage_); }
    const std::uint64_t* ifUnsigned() const { return std::get_if<std::uint64_t>(&storage_); }

    friend bool operator==(const Value& lhs, const Value& rhs);

private:
    using Storage = std::variant<bool, std::int64_t, std::uint64_t, double, std::string, Data, Date, Array, Dictionary>;

    template <class I>
    static Storage fromInteger(I value) {
        if constexpr (std::is_signed_v<I>) {
            return Storage(std::in_place_type<std::int64_t>, static_cast<std::int64_t>(value));
        } else if (static_cast<std::uint64_t>(value) > static_cast<std::uint64_t>(INT64_MAX)) {
            return Storage(std::in_place_type<std::uint64_t>, static_cast<std::uint64_t>(value));
        } else {
            return Storage(std::in_place_type<std::int64_t>, static_cast<std::int64_t>(value));
        }
    }

    Storage storage_;
};

bool operator==(const Date& lhs, const Date& rhs);

inline std::size_t Dictionary::size() const { return entries_.size(); }
inline bool Dictionary::empty() const { return entries_.empty(); }
inline Dictionary::const_iterator Dictionary::begin() const { return entries_.begin(); }
inline Dictionary::const_iterator Dictionary::end() const { return entries_.end(); }

} // namespace vx::plist
