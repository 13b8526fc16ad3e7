#pragma once

#include <functional>
#include <optional>
#include <string>

#include "reflection/AnyValue.hpp"

// A value's structure as indented text, and the difference between two values in that form.
//
//   State(
//     count: 2,
//     tags: [
//       [0]: 7
//     ]
//   )
//
// A value is shown by the first that applies: the caller's hook; its dump description; a leaf's
// debug description (a text quoted), else its description (numbers, booleans); an empty optional as "nil", a
// present one as its value; otherwise by its children, one per line, two spaces deeper, with ","
// after every child but the last: `Name(` (record or object) with `label: value`, `Name.case(` (a
// case with associated values, shown as a tuple's elements, a single one alone), `(` (tuple; its
// positional elements without label), `[` (collection: `[i]: value`; set: sorted, no label;
// dictionary: `key: value` sorted by the key's dump). Without children: `Name()`, `Name.case`, `()`,
// `[]`, `[:]`. An object that is already on the path from the root shows as `Name(<cycle>)`.
namespace vx::dump {

// Gives a value's text before anything is asked of the value itself; none passes it on. It is how a
// caller shows texts, whose own dump descriptions the reflection layer leaves to it.
using DescriptionHook = std::function<std::optional<std::string>(const reflection::AnyValue&)>;

// The value's dump, every line indented by `indent` spaces, without a final line break.
std::string dump(const reflection::AnyValue& value, int indent = 0, const DescriptionHook& hook = {});

// Nothing when the two are equal; otherwise the new value's dump (indent 0) with a two-character
// mark before each line: "  " unchanged; for a child that changed its old lines marked "- " and then
// its new lines marked "+ "; a child present on one side only, marked alone. Children pair by label,
// index or key; a leaf compares with its type's == where it has one, else by its dump.
std::optional<std::string> diff(const reflection::AnyValue& before, const reflection::AnyValue& after,
                                const DescriptionHook& hook = {});

}  // namespace vx::dump
