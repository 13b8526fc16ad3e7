#pragma once

#include <QRectF>
#include <QSizeF>
#include <any>
#include <functional>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "declarative/View.hpp"

namespace vx::declarative {

// Where a frame is measured: in the view itself, in Qt's global (screen) coordinates, or in
// an enclosing view marked with coordinateSpace(name).
class CoordinateSpace {
public:
    enum class Kind { local, global, named };
    static const CoordinateSpace local;
    static const CoordinateSpace global;
    static CoordinateSpace named(std::string name) { return CoordinateSpace(Kind::named, std::move(name)); }

    Kind kind() const noexcept { return kind_; }
    const std::string& name() const noexcept { return name_; }

    friend bool operator==(const CoordinateSpace&, const CoordinateSpace&) = default;

private:
    CoordinateSpace(Kind kind, std::string name) : kind_(kind), name_(std::move(name)) {}
    Kind kind_;
    std::string name_;
};

inline const CoordinateSpace CoordinateSpace::local{Kind::local, {}};
inline const CoordinateSpace CoordinateSpace::global{Kind::global, {}};

// What a geometry reader's content learns of the room it was given.
class GeometryProxy {
public:
    // The reader's frame in an enclosing named space, nearest first.
    struct NamedFrame {
        std::string name;
        QRectF frame;
        friend bool operator==(const NamedFrame&, const NamedFrame&) = default;
    };

    GeometryProxy(QSizeF size, QRectF global, std::vector<NamedFrame> named = {})
        : size_(size), global_(global), named_(std::move(named)) {}
    QSizeF size() const noexcept { return size_; }
    // A name no enclosing view carries measures in global coordinates.
    QRectF frame(const CoordinateSpace& space) const;
    // Whether a content that read this proxy reads the same from `next`: the global frame only
    // counts once frame() was asked for it, so a move of the window alone changes nothing for a
    // content that reads its size or its frame in a named space.
    bool readsTheSameAs(const GeometryProxy& next) const {
        return size_ == next.size_ && named_ == next.named_ && (!readGlobal_ || global_ == next.global_);
    }

    friend bool operator==(const GeometryProxy& a, const GeometryProxy& b) {
        return a.size_ == b.size_ && a.global_ == b.global_ && a.named_ == b.named_;
    }

private:
    QSizeF size_;
    QRectF global_;
    std::vector<NamedFrame> named_;
    mutable bool readGlobal_ = false;
};

// Takes all the room it is offered and builds its content, top-leading, from that room: again
// whenever its size or its frame in an enclosing named space changes, and when its place on the
// screen changes if the content read its global frame.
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

// Marks the view as a coordinate space that geometry readers inside it can measure in by name.
View coordinateSpace(const View& content, std::string name);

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
