#pragma once

#include <QRectF>
#include <QSizeF>
#include <any>
#include <functional>
#include <typeinfo>

#include "declarative/View.hpp"

namespace vx::declarative {

// Where a frame is measured: in the view itself, or in its window.
enum class CoordinateSpace { local, global };

// What a geometry reader's content learns of the room it was given.
class GeometryProxy {
public:
    GeometryProxy(QSizeF size, QRectF global) : size_(size), global_(global) {}
    QSizeF size() const noexcept { return size_; }
    QRectF frame(CoordinateSpace space) const { return space == CoordinateSpace::global ? global_ : QRectF(QPointF(), size_); }

    friend bool operator==(const GeometryProxy&, const GeometryProxy&) = default;

private:
    QSizeF size_;
    QRectF global_;
};

// Takes all the room it is offered and builds its content, top-leading, from that room: again
// whenever its size or place in the window changes.
View GeometryReader(std::function<View(const GeometryProxy&)> content);

// A preference key K has a Value, `static Value defaultValue()` and
// `static void reduce(Value& value, const std::function<Value()>& nextValue)`. Views below an
// observer report values; the observer sees the first one reported (in tree order) reduced
// with each later one, or the default when none is.
struct PreferenceKeyOps {
    const std::type_info* key;
    std::function<std::any()> defaultValue;
    std::function<void(std::any& value, const std::function<std::any()>& next)> reduce;
    std::function<bool(const std::any&, const std::any&)> equal;

    template <class K>
    static PreferenceKeyOps of() {
        using V = typename K::Value;
        return {&typeid(K), [] { return std::any(K::defaultValue()); },
                [](std::any& value, const std::function<std::any()>& next) {
                    K::reduce(*std::any_cast<V>(&value), [&] { return std::any_cast<V>(next()); });
                },
                [](const std::any& a, const std::any& b) { return std::any_cast<const V&>(a) == std::any_cast<const V&>(b); }};
    }
};

View preference(const View& content, PreferenceKeyOps key, std::any value);
View onPreferenceChange(const View& content, PreferenceKeyOps key, std::function<void(const std::any&)> action);

// The view reports `value` under K.
template <class K>
View preference(const View& content, typename K::Value value) {
    return preference(content, PreferenceKeyOps::of<K>(), std::any(std::move(value)));
}

// Calls `action` with K's value below the view each time it changes (compared with ==).
template <class K>
View onPreferenceChange(const View& content, std::function<void(const typename K::Value&)> action) {
    return onPreferenceChange(content, PreferenceKeyOps::of<K>(),
                              [action = std::move(action)](const std::any& value) { action(std::any_cast<const typename K::Value&>(value)); });
}

}  // namespace vx::declarative
