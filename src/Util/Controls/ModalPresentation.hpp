#pragma once

// The objects behind the live modal presenter (Dep+ModalPresenter). Main thread unless said.

#include <QPointer>
#include <functional>
#include <memory>

#include "Util/Combine/CancelBag.hpp"
#include "Util/Combine/Completable.hpp"

namespace vx {

namespace notifications {
class NotificationCenter;
}
namespace ui {
class Application;
class Box;
class Window;
}  // namespace ui

// The flags of one stream-based presentation. Read and written on the main thread only.
struct PresentationFlags {
    bool finished = false;
    bool cancelled = false;
};

struct PublisherPresentationArguments {
    std::shared_ptr<ui::Window> modalWindow;
    std::shared_ptr<ui::Window> parent;
    ui::Application* application = nullptr;
    std::shared_ptr<notifications::NotificationCenter> notificationCenter;
    std::function<bool()> finished;
    std::function<void()> setFinished;
    std::function<void()> completion;
    // Holds the internal subscription and the close subscription; the close handler replaces it.
    std::shared_ptr<CancelBag> cancelBag;
    // Read before the presentation starts: a presentation cancelled meanwhile shows nothing.
    std::function<bool()> cancelled;
    // The background box while the window is shown.
    QPointer<ui::Box> box;
};

struct PresentationObject {
    // The stream-based presentation of `window` over `parent` (none: no box, no centring, no
    // child window). The returned Completable is shared and already subscribed: the
    // presentation starts whether or not the caller subscribes. A subscription made after the
    // presentation ended completes at once and presents nothing.
    static Publishers::Completable<combine::Never> present(std::shared_ptr<ui::Window> window,
                                                           std::shared_ptr<ui::Window> parent);
    static void presentWithArguments(const std::shared_ptr<PublisherPresentationArguments>& arguments);
    // The stream's cancel action: closes the window once, unless the presentation has ended.
    // Any thread: off the main thread it hands the check and the close to the main queue, so
    // the flags and the window are touched on the main thread only.
    static std::function<void()> cancelAction(std::shared_ptr<PresentationFlags> flags,
                                              std::shared_ptr<ui::Window> window);
};

struct ModalObject {
    struct ModalArguments {
        std::shared_ptr<ui::Window> window;
        std::shared_ptr<ui::Window> parent;
        // Set once the presentation has been finished; a finished one is not started.
        std::shared_ptr<bool> finished;
        // Set once the session runs.
        std::shared_ptr<bool> started;
    };
    static void presentModalWithArguments(const ModalArguments& arguments);
};

// Covers the parent with the modal background box, titled "Modal Background Box" when
// `titled`; none without a parent.
ui::Box* addBackgroundBox(const std::shared_ptr<ui::Window>& parent, bool titled);
// Moves `window` so that its content's centre is on the parent frame's centre; a window
// without a content view stays where it is.
void centre(ui::Window& window, const ui::Window& parent);

}  // namespace vx
