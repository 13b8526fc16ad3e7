#pragma once

#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <concepts>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "reflection/PrintingHooks.hpp"
#include "reflection/TypeName.hpp"

namespace vx::reflection {

// How a value's children are to be read.
enum class DisplayStyle { structure, classObject, enumeration, tuple, optional, collection, dictionary, set };

struct Reflection;

// Any value, type-erased: one shared immutable copy of it (or, for a child, a view into
// its parent's copy), with what printers ask of it recorded at erasure.
class AnyValue {
public:
    template <class T>
        requires(!std::same_as<std::remove_cvref_t<T>, AnyValue>)
    AnyValue(const T& value);  // NOLINT: any value converts

    // A child that lives inside `owner`'s value: shares the owner instead of copying.
    template <class T>
    static AnyValue aliasing(const std::shared_ptr<const void>& owner, const T& member);

    // The value's reflection: its custom one when its type gives one, else its structure.
    Reflection reflect() const;

    // The description hooks it offers (numbers, booleans, texts and containers offer one).
    std::optional<std::string> description() const;
    std::optional<std::string> debugDescription() const;
    // Its description, else its debug description, else the default rendering.
    std::string standardText() const;
    // An enumeration case's name; none for other values.
    std::optional<std::string> caseName() const;

    // The names of the properties to hide, when the type models `Redacted`.
    std::optional<std::set<std::string>> redactedNames() const;

    // The value dumper's description of it (CustomDumpStringConvertible), when its type gives one.
    // Never for texts: their dump descriptions belong to whoever dumps (see the dump layer), so that
    // what a text's erasure records cannot depend on which headers a translation unit included.
    std::optional<std::string> dumpDescription() const { return model_->ownDumpDescription(); }

    // Whether the two hold equal values, by the type's ==: none when the types differ or the type has
    // no == of its own (containers, optionals, pairs and tuples are compared by their children).
    std::optional<bool> equals(const AnyValue& other) const {
        return model_->type() == other.model_->type() ? model_->equals(other.model_->address()) : std::nullopt;
    }

    const std::type_info& type() const { return model_->type(); }
    template <class U>
    const U* as() const {
        return model_->type() == typeid(U) ? static_cast<const U*>(model_->address()) : nullptr;
    }
    // The object's address when the value is an object held by std::shared_ptr; else null.
    const void* objectIdentity() const { return model_->isObject ? model_->address() : nullptr; }

private:
    struct Concept {
        virtual ~Concept() = default;
        virtual Reflection reflect() const = 0;
        virtual std::optional<std::string> ownDescription() const = 0;
        virtual std::optional<std::string> ownDebugDescription() const = 0;
        virtual std::optional<std::string> caseName() const = 0;
        virtual std::optional<std::set<std::string>> redactedNames() const = 0;
        virtual std::optional<std::string> ownDumpDescription() const = 0;
        // `other` is a value of the same type.
        virtual std::optional<bool> equals(const void* other) const = 0;
        virtual const std::type_info& type() const = 0;
        virtual const void* address() const = 0;
        bool isObject = false;
        bool isContainer = false;
        bool isOptional = false;
    };
    template <class T>
    struct Model;

    explicit AnyValue(std::shared_ptr<const Concept> model) : model_(std::move(model)) {}
    template <class T>
    static AnyValue erase(std::shared_ptr<const T> value);

    std::shared_ptr<const Concept> model_;
};

struct Child {
    std::optional<std::string> label;
    AnyValue value;
};

// The reflection record of one value.
struct Reflection {
    std::string subjectType;                  // the type name
    std::optional<DisplayStyle> displayStyle;  // none for a plain value
    std::vector<Child> children;
};

// A case of an enumeration: its name and associated values (labels may be absent).
struct EnumCase {
    std::string name;
    std::vector<Child> values;
};

// The elements of a tuple built at run time, e.g. an enumeration case's associated values.
struct TupleValue {
    std::vector<Child> elements;
    Reflection customReflection() const;
};

// Collects a record's fields as views into the record's shared copy.
class FieldSink {
public:
    explicit FieldSink(std::shared_ptr<const void> owner) : owner_(std::move(owner)) {}
    template <class U>
    void add(std::string_view label, const U& member) {
        children_.push_back(Child{std::string(label), AnyValue::aliasing(owner_, member)});
    }
    std::vector<Child> take() { return std::move(children_); }

private:
    std::shared_ptr<const void> owner_;
    std::vector<Child> children_;
};

namespace detail {

template <class T, template <class...> class Template>
inline constexpr bool isInstanceOf = false;
template <template <class...> class Template, class... Arguments>
inline constexpr bool isInstanceOf<Template<Arguments...>, Template> = true;

template <class T>
inline constexpr bool isStdArray = false;
template <class T, std::size_t N>
inline constexpr bool isStdArray<std::array<T, N>> = true;

template <class T>
inline constexpr bool isSequence = isInstanceOf<T, std::vector> || isInstanceOf<T, std::deque> ||
                                   isInstanceOf<T, std::list> || isStdArray<T>;
template <class T>
inline constexpr bool isSet = isInstanceOf<T, std::set> || isInstanceOf<T, std::unordered_set>;
template <class T>
inline constexpr bool isDictionary = isInstanceOf<T, std::map> || isInstanceOf<T, std::unordered_map>;

template <class T>
inline constexpr bool isText = std::same_as<T, std::string> || std::same_as<T, std::string_view> ||
                               std::same_as<T, std::u16string> || std::same_as<T, std::u16string_view>;

// Types compared by their own ==: not those compared child by child, whose == may not even compile
// for their element type.
template <class T>
inline constexpr bool comparesWhole = std::equality_comparable<T> && !isSequence<T> && !isSet<T> &&
                                      !isDictionary<T> && !isInstanceOf<T, std::optional> &&
                                      !isInstanceOf<T, std::pair> && !isInstanceOf<T, std::tuple>;

template <class T>
concept HasCustomReflection = requires(const T& value) {
    { value.customReflection() } -> std::same_as<Reflection>;
};
template <class T>
concept HasFields = requires(const T& value, FieldSink& sink) {
    value.vxReflectFields(sink);
    { T::vxDisplayStyle } -> std::convertible_to<DisplayStyle>;
};
template <class T>
concept HasMemberCase = requires(const T& value) {
    { value.reflectCase() } -> std::same_as<EnumCase>;
};
template <class T>
concept HasFreeCase = requires(const T& value) {
    { vxReflectCase(value) } -> std::same_as<EnumCase>;
};

template <class T>
EnumCase enumCase(const T& value) {
    if constexpr (HasMemberCase<T>) {
        return value.reflectCase();
    } else {
        return vxReflectCase(value);
    }
}

std::string numberText(long long value);
std::string numberText(unsigned long long value);
std::string numberText(double value);
std::string numberText(float value);
std::string quoted(std::string_view text);
AnyValue payloadOf(EnumCase&& enumCase);

template <class T>
Reflection reflectValue(const std::shared_ptr<const T>& self) {
    const T& value = *self;
    std::string name = typeName<T>();
    if constexpr (HasCustomReflection<T>) {
        return value.customReflection();
    } else if constexpr (CustomLeafReflectable<T>) {
        return Reflection{typeName<std::string>(), std::nullopt, {}};
    } else if constexpr (HasFields<T>) {
        FieldSink sink(self);
        value.vxReflectFields(sink);
        return Reflection{std::move(name), T::vxDisplayStyle, sink.take()};
    } else if constexpr (HasMemberCase<T> || HasFreeCase<T>) {
        EnumCase current = enumCase(value);
        if (current.values.empty()) {
            return Reflection{std::move(name), DisplayStyle::enumeration, {}};
        }
        std::string label = current.name;
        return Reflection{std::move(name), DisplayStyle::enumeration,
                          {Child{std::move(label), payloadOf(std::move(current))}}};
    } else if constexpr (isInstanceOf<T, std::optional>) {
        Reflection record{std::move(name), DisplayStyle::optional, {}};
        if (value.has_value()) {
            record.children.push_back(Child{std::nullopt, AnyValue::aliasing(self, *value)});
        }
        return record;
    } else if constexpr (isSequence<T> || isSet<T> || isDictionary<T>) {
        DisplayStyle style = isSequence<T> ? DisplayStyle::collection
                             : isSet<T>    ? DisplayStyle::set
                                           : DisplayStyle::dictionary;
        Reflection record{std::move(name), style, {}};
        for (const auto& element : value) {
            record.children.push_back(Child{std::nullopt, AnyValue::aliasing(self, element)});
        }
        return record;
    } else if constexpr (isInstanceOf<T, std::pair> || isInstanceOf<T, std::tuple>) {
        Reflection record{std::move(name), DisplayStyle::tuple, {}};
        std::apply(
            [&](const auto&... elements) {
                std::size_t position = 0;
                (record.children.push_back(
                     Child{"." + std::to_string(position++), AnyValue::aliasing(self, elements)}),
                 ...);
            },
            value);
        return record;
    } else {
        return Reflection{std::move(name), std::nullopt, {}};
    }
}

}  // namespace detail

template <class T>
struct AnyValue::Model final : Concept {
    explicit Model(std::shared_ptr<const T> held) : value(std::move(held)) {
        isContainer = detail::isSequence<T> || detail::isSet<T> || detail::isDictionary<T>;
        isOptional = detail::isInstanceOf<T, std::optional>;
    }

    Reflection reflect() const override { return detail::reflectValue(value); }

    std::optional<std::string> ownDescription() const override {
        const T& v = *value;
        if constexpr (CustomStringConvertible<T>) {
            return std::string(v.description());
        } else if constexpr (std::same_as<T, bool>) {
            return std::string(v ? "true" : "false");
        } else if constexpr (std::same_as<T, float>) {
            return detail::numberText(v);
        } else if constexpr (std::floating_point<T>) {
            return detail::numberText(static_cast<double>(v));
        } else if constexpr (std::signed_integral<T>) {
            return detail::numberText(static_cast<long long>(v));
        } else if constexpr (std::unsigned_integral<T>) {
            return detail::numberText(static_cast<unsigned long long>(v));
        } else if constexpr (std::same_as<T, std::string>) {
            return v;
        } else {
            return std::nullopt;
        }
    }

    std::optional<std::string> ownDebugDescription() const override {
        if constexpr (CustomDebugStringConvertible<T>) {
            return std::string(value->debugDescription());
        } else if constexpr (std::same_as<T, std::string>) {
            return detail::quoted(*value);
        } else {
            return std::nullopt;
        }
    }

    std::optional<std::string> caseName() const override {
        if constexpr (detail::HasMemberCase<T> || detail::HasFreeCase<T>) {
            return detail::enumCase(*value).name;
        } else {
            return std::nullopt;
        }
    }

    std::optional<std::set<std::string>> redactedNames() const override {
        if constexpr (Redacted<T>) {
            return std::set<std::string>(value->redacting());
        } else {
            return std::nullopt;
        }
    }

    std::optional<std::string> ownDumpDescription() const override {
        if constexpr (CustomDumpStringConvertible<T> && !detail::isText<T>) {
            return customDumpDescription(*value);
        } else {
            return std::nullopt;
        }
    }

    std::optional<bool> equals(const void* other) const override {
        if constexpr (detail::comparesWhole<T>) {
            return static_cast<bool>(*value == *static_cast<const T*>(other));
        } else {
            return std::nullopt;
        }
    }

    const std::type_info& type() const override { return typeid(T); }
    const void* address() const override { return value.get(); }

    std::shared_ptr<const T> value;
};

template <class T>
AnyValue AnyValue::erase(std::shared_ptr<const T> value) {
    if constexpr (detail::isInstanceOf<T, std::shared_ptr>) {
        using Object = typename T::element_type;
        if (*value == nullptr) {
            return AnyValue(std::optional<std::remove_const_t<Object>>());
        }
        auto model = std::make_shared<Model<std::remove_const_t<Object>>>(
            std::shared_ptr<const std::remove_const_t<Object>>(*value));
        model->isObject = true;
        return AnyValue(std::shared_ptr<const Concept>(std::move(model)));
    } else {
        return AnyValue(std::shared_ptr<const Concept>(std::make_shared<Model<T>>(std::move(value))));
    }
}

template <class T>
    requires(!std::same_as<std::remove_cvref_t<T>, AnyValue>)
AnyValue::AnyValue(const T& value) {
    using Stored = std::decay_t<T>;
    if constexpr (std::is_convertible_v<const T&, std::string_view> && !std::same_as<Stored, std::string>) {
        *this = erase(std::make_shared<const std::string>(std::string_view(value)));
    } else {
        *this = erase(std::make_shared<const Stored>(value));
    }
}

template <class T>
AnyValue AnyValue::aliasing(const std::shared_ptr<const void>& owner, const T& member) {
    if constexpr (std::same_as<T, AnyValue>) {
        return member;
    } else if constexpr (detail::isInstanceOf<T, std::shared_ptr> ||
                         (std::is_convertible_v<const T&, std::string_view> && !std::same_as<T, std::string>)) {
        return AnyValue(member);
    } else {
        return erase(std::shared_ptr<const T>(owner, &member));
    }
}

}  // namespace vx::reflection
