#pragma once

#include <functional>
#include <vector>

#include "Util/Extensions/UnfairLock.hpp"

namespace vx {

// A one-shot flag with observers, for work that wants to learn that nobody waits for
// its result any more. Held in a std::shared_ptr; usable from any thread. Observers
// run outside the lock, so one may read, observe or cancel its own token.
class CancellationToken {
public:
    CancellationToken() = default;
    CancellationToken(const CancellationToken&) = delete;
    CancellationToken& operator=(const CancellationToken&) = delete;

    bool isCancelled() const;

    // The first call marks the token and runs every observer once, in the order
    // added, on the calling thread; later calls do nothing.
    void cancel();

    // Adds an observer of the cancellation. On a token already cancelled it runs at
    // once, on the calling thread, so work that registers its clean-up late still
    // learns of the cancellation.
    void onCancel(std::function<void()> observer);

private:
    // Takes the observers out of the token and runs them.
    void notify();

    mutable UnfairLock lock_;
    bool cancelled_ = false;
    std::vector<std::function<void()>> observers_;
};

}  // namespace vx
