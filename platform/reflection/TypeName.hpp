#pragma once

#include <chrono>
#include <deque>
#include <list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vx::reflection {

namespace detail {

// The compiler's own spelling of T, e.g. "ns::Outer::Box<int>".
template <class T>
constexpr std::string_view compilerName() {
    std::string_view text = __PRETTY_FUNCTION__;
    std::string_view::size_type start = text.find("T = ");
    if (start == std::string_view::npos) {
        return text;
    }
    start += 4;
    std::string_view::size_type end = text.find_first_of(";]", start);
    return text.substr(start, end - start);
}

// The plain name of a spelling: no template arguments, no namespace or enclosing class.
std::string plainName(std::string_view spelling);

std::string joinArguments(std::initializer_list<std::string> names);

}  // namespace detail

// A type's name as printers show it: its own plain name, with template arguments named the
// same way in angle brackets ("Point", "Box<int>", "Box<string>").
template <class T>
struct TypeName {
    static std::string get() { return detail::plainName(detail::compilerName<T>()); }
};

template <template <class...> class Template, class... Arguments>
struct TypeName<Template<Arguments...>> {
    static std::string get() {
        return detail::plainName(detail::compilerName<Template<Arguments...>>()) + "<" +
               detail::joinArguments({TypeName<Arguments>::get()...}) + ">";
    }
};

// Worked out once per type.
template <class T>
const std::string& typeName() {
    static const std::string name = TypeName<T>::get();
    return name;
}

// Standard types are named without their allocators, comparators and traits.
template <>
struct TypeName<std::string> {
    static std::string get() { return "string"; }
};
template <>
struct TypeName<std::chrono::system_clock::time_point> {
    static std::string get() { return "Date"; }
};
template <class T, class... Rest>
struct TypeName<std::vector<T, Rest...>> {
    static std::string get() { return "vector<" + typeName<T>() + ">"; }
};
template <class T, class... Rest>
struct TypeName<std::deque<T, Rest...>> {
    static std::string get() { return "deque<" + typeName<T>() + ">"; }
};
template <class T, class... Rest>
struct TypeName<std::list<T, Rest...>> {
    static std::string get() { return "list<" + typeName<T>() + ">"; }
};
template <class T, class... Rest>
struct TypeName<std::set<T, Rest...>> {
    static std::string get() { return "set<" + typeName<T>() + ">"; }
};
template <class T, class... Rest>
struct TypeName<std::unordered_set<T, Rest...>> {
    static std::string get() { return "unordered_set<" + typeName<T>() + ">"; }
};
template <class K, class V, class... Rest>
struct TypeName<std::map<K, V, Rest...>> {
    static std::string get() { return "map<" + typeName<K>() + ", " + typeName<V>() + ">"; }
};
template <class K, class V, class... Rest>
struct TypeName<std::unordered_map<K, V, Rest...>> {
    static std::string get() { return "unordered_map<" + typeName<K>() + ", " + typeName<V>() + ">"; }
};

}  // namespace vx::reflection
