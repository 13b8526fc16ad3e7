/*
 * Runs every gallery scene that shows a window while one ScreenReader is alive, so each window is
 * read as it closes, and returns the reads in closing order. Two more presenter forms are shown
 * here: a titled controller with a Done button, and a window made before it is presented.
 */
#include <QColor>
#include <QCursor>
#include <QRect>
#include <chrono>
#include <functional>
#include <memory>

#include "Util/Controls/Dep+ModalPresenter.hpp"
#include "Util/Controls/Ext+NSView+VXView.hpp"
#include "controls-gallery/AccessibilityScene.hpp"
#include "controls-gallery/ModalScene.hpp"
#include "controls-gallery/PanelScene.hpp"
#include "controls-gallery/Scenes.hpp"
#include "controls-gallery/ViewScenes.hpp"
#include "ui/Application.hpp"
#include "ui/Window.hpp"

namespace vx::gallery {

namespace {

using namespace std::chrono_literals;

// Presents a modal through `present`, waits until its window (`shown`) holds the session, then closes it.
void presentAndClose(ui::Application& app, const std::function<void()>& present,
                     const std::function<std::shared_ptr<ui::Window>()>& shown) {
    present();
    // Waits up to five seconds for the window to hold the modal session, closes it, then waits up
    // to two seconds for every session to end, so the next presentation starts with none open.
    app.runUntil([&] { return shown() && app.modalWindow() == shown(); }, 5s);
    if (auto window = shown()) window->close();
    app.runUntil([&] { return app.modalSessionCount() == 0; }, 2s);
}

// The presenter's forms the other scenes do not show: a controller with a title, and a window made
// elsewhere.
void presenterForms(ui::Application& app) {
    auto parent = ui::Window::make();
    parent->setTitle("Presenter forms");
    parent->setGeometry(100, 100, 400, 300);
    parent->show();
    const ModalPresenter presenter = ModalPresenter::liveValue();

    auto controller = std::make_shared<VXViewController<VXView>>();
    controller->setTitle("Translation settings");
    controller->view()->resize(200, 100);
    // The button's Qt parent is the controller's view, which owns it from then on.
    auto* done = new VXButton(controller->view());
    done->setTitle("Done");
    done->setGeometry(QRect(100, 60, 80, 28));
    presentAndClose(app, [&] { presenter.presentController(controller, parent, QColor()); },
                    [&] { return controller->window(); });

    auto ready = ui::Window::make();
    ready->setTitle("Ready window");
    ready->resize(200, 100);
    presentAndClose(app, [&] { presenter.presentWindow(ready, parent); }, [&] { return ready; });
    parent->close();
}

}  // namespace

std::vector<AccessibleWindow> screenReaderScene(ui::Application& app) {
    // The reader must exist before the scenes run. Returning windows() copies the vector before
    // the reader is destroyed at the end of the function.
    ScreenReader reader;
    windowEventsScene(app);
    modalScene(app);
    // The pointer is passed where it already is, so only the panel's position changes.
    smartPanelScene(QCursor::pos(), QPoint(100, 100));
    for (const char* scene : {"close-button", "pin", "spinner-light", "spinner-dark", "spinner-stopped"}) viewScene(app, scene);
    accessibilityScene(app);
    presenterForms(app);
    return reader.windows();
}

}  // namespace vx::gallery
