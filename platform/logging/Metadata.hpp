#pragma once

#include <charconv>
#include <cstddef>
#include <concepts>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace vx::logging {

class MetadataValue;

// A record's or a handler's metadata: text keys to values, kept sorted by key.
using Metadata = std::map<std::string, MetadataValue, std::less<>>;

// A value that describes itself as text when a handler writes it out.
class StringConvertible {
public:
    virtual ~StringConvertible() = default;
    virtual std::string description() const = 0;
};

// One metadata value: a text, a value convertible to text (kept apart from a text, and
// converted only when written), a nested dictionary or a list.
class MetadataValue {
public:
    using List = std::vector<MetadataValue>;
    enum class Kind { string, stringConvertible, dictionary, list };

    MetadataValue(std::string text);
    MetadataValue(const char* text);
    MetadataValue(std::string_view text);
    MetadataValue(std::shared_ptr<const StringConvertible> value);  // throws std::invalid_argument when null
    MetadataValue(Metadata dictionary);
    MetadataValue(List list);

    // A number, or any value with `std::string description() const`, as a convertible value.
    template <class T>
        requires std::is_arithmetic_v<T> || requires(const T& value) {
            { value.description() } -> std::convertible_to<std::string>;
        }
    static MetadataValue convertible(T value);

    Kind kind() const noexcept { return static_cast<Kind>(value_.index()); }
    // The held value of that kind, or null.
    const std::string* string() const noexcept;
    const StringConvertible* stringConvertible() const noexcept;
    const Metadata* dictionary() const noexcept;
    const List* list() const noexcept;

    // A text as it is; a convertible value's description; a dictionary as
    // ["key": value, ...] and a list as [value, ...], nested values as their descriptions.
    std::string description() const;

    // Same kind and same content; convertible values compare by their descriptions.
    friend bool operator==(const MetadataValue& a, const MetadataValue& b);

private:
    // Dictionaries and lists sit behind shared, immutable storage: the value type is
    // incomplete here, and copying a record's metadata stays cheap.
    std::variant<std::string, std::shared_ptr<const StringConvertible>, std::shared_ptr<const Metadata>,
                 std::shared_ptr<const List>>
        value_;
};

// An estimate of the memory a dictionary or value holds beyond the object itself: its entries, their
// texts, nested dictionaries and lists (counted wherever they are shared). A convertible value counts
// as a small object: its description is made only when it is written.
std::size_t footprint(const Metadata& metadata) noexcept;
std::size_t footprint(const MetadataValue& value) noexcept;
// What a text holds beyond the object itself: nothing while it fits in place.
std::size_t footprint(const std::string& text) noexcept;

// Whether a convertible value sits anywhere in `metadata`, nested ones included: what it holds until it
// is described is beyond any estimate.
bool holdsConvertible(const Metadata& metadata) noexcept;
// `metadata` with every convertible value, nested ones included, replaced by its description as a text.
Metadata describingConvertibles(const Metadata& metadata);

// A dictionary's entry under `key`, or none.
std::optional<MetadataValue> entry(const Metadata& metadata, std::string_view key);
// Sets the entry under `key`; nothing removes it.
void setEntry(Metadata& metadata, const std::string& key, std::optional<MetadataValue> value);

// Gives metadata at the moment a record is written, e.g. the current task's identifiers.
class MetadataProvider {
public:
    explicit MetadataProvider(std::function<Metadata()> provide) : provide_(std::move(provide)) {}
    Metadata get() const { return provide_ ? provide_() : Metadata{}; }

private:
    std::function<Metadata()> provide_;
};

namespace detail {

template <class T>
class ConvertibleValue final : public StringConvertible {
public:
    explicit ConvertibleValue(T value) : value_(std::move(value)) {}
    std::string description() const override {
        if constexpr (std::is_same_v<T, bool>) {
            return value_ ? "true" : "false";
        } else if constexpr (std::is_arithmetic_v<T>) {
            char buffer[64];
            auto result = std::to_chars(buffer, buffer + sizeof buffer, value_);
            return std::string(buffer, result.ptr);
        } else {
            return value_.description();
        }
    }

private:
    T value_;
};

}  // namespace detail

template <class T>
    requires std::is_arithmetic_v<T> || requires(const T& value) {
        { value.description() } -> std::convertible_to<std::string>;
    }
MetadataValue MetadataValue::convertible(T value) {
    return MetadataValue(std::shared_ptr<const StringConvertible>(std::make_shared<detail::ConvertibleValue<T>>(std::move(value))));
}

}  // namespace vx::logging
