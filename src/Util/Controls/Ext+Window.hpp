#pragma once

#include <functional>
#include <memory>
#include <source_location>
#include <type_traits>
#include <utility>

#include "Util/Extensions/Ext+MainActor.hpp"
#include "combine/AnyPublisher.hpp"
#include "dispatch/DispatchQueue.hpp"
#include "dispatch/Runtime.hpp"
#include "notifications/NotificationCenter.hpp"
#include "tasks/Task.hpp"
#include "ui/FeatureLevel.hpp"

namespace vx::ui {
class Window;
}

namespace vx {

// Runs a main-actor block synchronously, for callers that are on the main actor already.
// At feature level 14 the check is being on the main thread; below, running on the main
// queue. A failed check ends the process with a message naming the caller.
template <class Body>
decltype(auto) runAssumingMainActor(Body&& body, std::source_location where = std::source_location::current()) {
    if (ui::featureLevel() >= 14) return MainActor::assumeIsolatedOnMainThread(std::forward<Body>(body), where);
    if (!dispatch::DispatchQueue::isMain()) detail::failOffMainThread("runAssumingMainActor", where);
    return std::forward<Body>(body)();
}

// Runs a main-actor block from any thread: at once on the main thread (through
// runAssumingMainActor), otherwise later on the main actor without waiting for it.
template <class Body>
void runOnMainActor(Body&& body) {
    if (dispatch::isMainThread()) {
        (void)runAssumingMainActor(std::forward<Body>(body));
        return;
    }
    MainActor::runAsSoonAsPossible(std::forward<Body>(body));
}

// What the window code shares about windows: their two watched events, the waits for
// them and one window style. Every function works on the window given and on the
// default notification center.
namespace NSWindow {

enum class KeyOrClose { resignedKey, willClose };

// The one named style: a transparent, title-less title bar over full-size content
// without any standard button (the content brings its own close button).
struct Style {
    bool moveableByBackground = false;
    static Style closeBtnOnly(bool moveableByBackground) { return Style{moveableByBackground}; }
    friend bool operator==(const Style&, const Style&) = default;
};

using Action = std::function<void()>;

notifications::NotificationPublisher didResignKeyPublisher(const std::shared_ptr<ui::Window>& window);
notifications::NotificationPublisher willClosePublisher(const std::shared_ptr<ui::Window>& window);
// The window's resign-key and will-close notifications in the order they are posted; it
// never fails or completes. Values go out on the posting thread.
combine::AnyPublisher<KeyOrClose, combine::Never> keyOrClosePublisher(const std::shared_ptr<ui::Window>& window);

// Waits on the main actor for the window's next will-close and then runs `action` there.
// Cancelled first, it runs `action` through runOnMainActor when `runOnCancel` holds, and
// nothing otherwise. Whichever of the close and the cancellation comes first decides:
// the action runs at most once.
tasks::Task<> waitForClose(std::shared_ptr<ui::Window> window, Action action, bool runOnCancel);
// The same, ended by the first of the window's resign-key and will-close.
tasks::Task<> waitForResignKeyOrClose(std::shared_ptr<ui::Window> window, Action action, bool runOnCancel);

// Gives the window the style (main thread).
void apply(ui::Window& window, Style style);

}  // namespace NSWindow

}  // namespace vx
