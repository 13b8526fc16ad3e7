#pragma once

#include <functional>
#include <utility>

namespace vx::declarative {

// A value that lives elsewhere, read and written through a getter and a setter, so a view
// can change state it does not own. It does not keep that state alive: whoever holds a binding
// past the owner's life (a queued write) must make sure the owner is still there.
template <class T>
class Binding {
public:
    Binding(std::function<T()> get, std::function<void(T)> set) : get_(std::move(get)), set_(std::move(set)) {}

    T get() const { return get_(); }
    void set(T value) const { set_(std::move(value)); }

private:
    std::function<T()> get_;
    std::function<void(T)> set_;
};

}  // namespace vx::declarative
