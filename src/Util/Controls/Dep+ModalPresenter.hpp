#pragma once

#include <QColor>
#include <functional>
#include <memory>

#include "Util/Combine/Completable.hpp"
#include "dependencies/DependencyProperty.hpp"
#include "tasks/Task.hpp"

namespace vx {

namespace ui {
class ViewController;
class Window;
}  // namespace ui

// Shows a window modally over another: the application's code asks the container for
// `modalPresenter` instead of running modal sessions itself, so tests can replace it. The live
// value covers the parent with a background box, centres the modal window on it, makes it a
// child window of the parent and runs a modal session until the window closes. The endpoints
// differ in how the caller learns that the session ended. The synchronous ones are called on
// the main thread and return before the session starts.
struct ModalPresenter {
    using Controller = std::shared_ptr<ui::ViewController>;
    using WindowPtr = std::shared_ptr<ui::Window>;
    // The colour is not read: the box always takes the catalogue's modal background.
    using PresentControllerAsync = std::function<tasks::Task<>(Controller, WindowPtr parent, QColor colour)>;
    using PresentController = std::function<void(Controller, WindowPtr parent, QColor colour)>;
    using PresentControllerPub =
        std::function<Publishers::Completable<combine::Never>(Controller, WindowPtr parent, QColor colour)>;
    using PresentWindow = std::function<void(WindowPtr window, WindowPtr parent)>;

    // An endpoint left out is unimplemented (see testValue()).
    explicit ModalPresenter(PresentControllerAsync presentControllerAsync = unimplementedPresentControllerAsync(),
                            PresentController presentController = unimplementedPresentController(),
                            PresentControllerPub presentControllerPub = unimplementedPresentControllerPub(),
                            PresentWindow presentWindow = unimplementedPresentWindow())
        : presentControllerAsync(std::move(presentControllerAsync)),
          presentController(std::move(presentController)),
          presentControllerPub(std::move(presentControllerPub)),
          presentWindow(std::move(presentWindow)) {}

    // From any task; returns once the modal window has closed (or the task was cancelled,
    // which closes it).
    PresentControllerAsync presentControllerAsync;
    PresentController presentController;
    // Completes when the modal window has closed; never fails.
    PresentControllerPub presentControllerPub;
    // Presents the window as it is, its style untouched.
    PresentWindow presentWindow;

    static ModalPresenter liveValue();
    // The live value.
    static ModalPresenter previewValue();
    // Every endpoint unimplemented: the three without a result report
    // "Unimplemented: '<endpoint>'" and do nothing else; presentControllerPub reports nothing
    // and completes at once.
    static ModalPresenter testValue();

    static PresentControllerAsync unimplementedPresentControllerAsync();
    static PresentController unimplementedPresentController();
    static PresentControllerPub unimplementedPresentControllerPub();
    static PresentWindow unimplementedPresentWindow();
};

inline constexpr deps::DependencyProperty<ModalPresenter> modalPresenter{};

}  // namespace vx
