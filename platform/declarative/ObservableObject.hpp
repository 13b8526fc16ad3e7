#pragma once

#include <variant>

#include "combine/PassthroughSubject.hpp"

namespace vx::declarative {

// An object views observe: it announces each change before it happens, and the hosting
// views that show content observing it build that content again.
class ObservableObject {
public:
    virtual ~ObservableObject() = default;

    const combine::PassthroughSubject<std::monostate>& objectWillChange() const noexcept { return objectWillChange_; }

private:
    combine::PassthroughSubject<std::monostate> objectWillChange_;
};

}  // namespace vx::declarative
