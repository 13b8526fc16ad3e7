#pragma once

#include "reflection/AnyValue.hpp"

// Declares a record's fields, in order, inside the type's body:
//     struct Point { int x; int y; VX_REFLECT(Point, x, y) };
// VX_REFLECT_CLASS does the same for a type shown as a class.
#define VX_REFLECT(Type, ...) VX_REFLECT_STYLED(Type, ::vx::reflection::DisplayStyle::structure, __VA_ARGS__)
#define VX_REFLECT_CLASS(Type, ...) \
    VX_REFLECT_STYLED(Type, ::vx::reflection::DisplayStyle::classObject, __VA_ARGS__)

// Declares the cases of a plain enumeration, at namespace scope beside it:
//     enum class Direction { north, south };  VX_REFLECT_ENUM(Direction, north, south)
// A payload enumeration instead gives a member `vx::reflection::EnumCase reflectCase() const`
// naming its current case and associated values.
#define VX_REFLECT_ENUM(Enum, ...)                                                            \
    [[maybe_unused]] inline ::vx::reflection::EnumCase vxReflectCase(Enum value) {          \
        switch (value) { VX_REFLECT_FOR_EACH_WITH(VX_REFLECT_ENUM_CASE, Enum, __VA_ARGS__) } \
        return ::vx::reflection::EnumCase{"", {}};                                          \
    }

#define VX_REFLECT_STYLED(Type, style, ...)                                        \
    static constexpr ::vx::reflection::DisplayStyle vxDisplayStyle = style;        \
    void vxReflectFields([[maybe_unused]] ::vx::reflection::FieldSink& sink) const { \
        VX_REFLECT_FOR_EACH(VX_REFLECT_FIELD __VA_OPT__(, ) __VA_ARGS__)           \
    }

#define VX_REFLECT_FIELD(field) sink.add(#field, this->field);
#define VX_REFLECT_ENUM_CASE(Enum, name) \
    case Enum::name:                     \
        return ::vx::reflection::EnumCase{#name, {}};

#define VX_REFLECT_PARENS ()
#define VX_REFLECT_EXPAND(...) VX_REFLECT_EXPAND3(VX_REFLECT_EXPAND3(VX_REFLECT_EXPAND3(__VA_ARGS__)))
#define VX_REFLECT_EXPAND3(...) VX_REFLECT_EXPAND2(VX_REFLECT_EXPAND2(VX_REFLECT_EXPAND2(__VA_ARGS__)))
#define VX_REFLECT_EXPAND2(...) VX_REFLECT_EXPAND1(VX_REFLECT_EXPAND1(VX_REFLECT_EXPAND1(__VA_ARGS__)))
#define VX_REFLECT_EXPAND1(...) __VA_ARGS__

#define VX_REFLECT_FOR_EACH(macro, ...) __VA_OPT__(VX_REFLECT_EXPAND(VX_REFLECT_FOR_EACH_STEP(macro, __VA_ARGS__)))
#define VX_REFLECT_FOR_EACH_STEP(macro, first, ...) \
    macro(first) __VA_OPT__(VX_REFLECT_FOR_EACH_AGAIN VX_REFLECT_PARENS(macro, __VA_ARGS__))
#define VX_REFLECT_FOR_EACH_AGAIN() VX_REFLECT_FOR_EACH_STEP

#define VX_REFLECT_FOR_EACH_WITH(macro, context, ...) \
    __VA_OPT__(VX_REFLECT_EXPAND(VX_REFLECT_FOR_EACH_WITH_STEP(macro, context, __VA_ARGS__)))
#define VX_REFLECT_FOR_EACH_WITH_STEP(macro, context, first, ...) \
    macro(context, first) __VA_OPT__(VX_REFLECT_FOR_EACH_WITH_AGAIN VX_REFLECT_PARENS(macro, context, __VA_ARGS__))
#define VX_REFLECT_FOR_EACH_WITH_AGAIN() VX_REFLECT_FOR_EACH_WITH_STEP
