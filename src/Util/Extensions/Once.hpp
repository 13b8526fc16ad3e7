#pragma once

#include <utility>

namespace vx {

// Runs a function until it has once returned normally; a throwing run leaves the
// Once ready to try again. Takes no lock: calls must not overlap (callers serialise
// them on one thread or queue), and the function must not call run() on its own Once.
class Once {
public:
    Once() noexcept = default;
    Once(const Once&) = delete;
    Once& operator=(const Once&) = delete;

    bool already() const noexcept { return already_; }
    void setAlready(bool value) noexcept { already_ = value; }

    template <class F>
    void run(F&& body) {
        if (already_) return;
        std::forward<F>(body)();
        already_ = true;  // only after a normal return
    }

private:
    bool already_ = false;
};

}  // namespace vx
