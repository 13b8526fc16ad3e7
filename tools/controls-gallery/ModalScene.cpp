/*
 * Presents a green controller over a white borderless parent through the live ModalPresenter and
 * waits until its window holds the application's modal session. It can save a grab of the parent
 * at that point, then records the box title, both centres and how the two windows relate. Next it
 * closes the modal window, waits for the presentation's publisher to complete, and records what is
 * left: boxes on the parent, a parent link, open sessions and the completion count. The result is
 * JSON member text without braces.
 */
#include "controls-gallery/ModalScene.hpp"

#include <QPixmap>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>

#include "Assets/AppearanceColor.hpp"
#include "Util/Controls/Dep+ModalPresenter.hpp"
#include "Util/Controls/Ext+NSView+VXView.hpp"
#include "ui/Application.hpp"
#include "ui/Box.hpp"
#include "ui/Window.hpp"

namespace vx::gallery {

namespace {

// A controller of a plain coloured VXView of the given size.
std::shared_ptr<VXViewController<VXView>> colouredController(QColor colour, int width, int height) {
    auto controller = std::make_shared<VXViewController<VXView>>();
    VXView* view = controller->typedView();
    // The same colour is passed as both arguments of AppearanceColor.
    view->setBgColor(std::make_shared<AppearanceColor>(colour, colour));
    view->resize(width, height);
    return controller;
}

int boxCount(const ui::Window& window) {
    int boxes = 0;
    // Counts only the window's direct children that are ui::Box; boxes nested deeper are not
    // counted.
    for (QObject* child : window.children()) boxes += dynamic_cast<ui::Box*>(child) != nullptr;
    return boxes;
}

const ui::Box* firstBox(const ui::Window& window) {
    for (QObject* child : window.children())
        if (auto* box = dynamic_cast<ui::Box*>(child)) return box;
    return nullptr;
}

std::string point(double x, double y) {
    // lround rounds halves away from zero, so 12.5 becomes 13 and -12.5 becomes -13.
    auto number = [](double v) { return std::to_string(std::lround(v)); };
    return "[" + number(x) + ", " + number(y) + "]";
}

std::string centreOf(const ui::Frame& frame) { return point(frame.x + frame.width / 2, frame.y - frame.height / 2); }

const char* flag(bool value) { return value ? "true" : "false"; }

}  // namespace

std::string modalScene(ui::Application& app, const std::string& png) {
    auto parent = ui::Window::make();
    parent->setStyleMask(ui::StyleMask::borderless);
    parent->setContentViewController(colouredController(Qt::white, 400, 300));
    parent->setTitle("Modal parent");  // after the controller, which titles the window with its own
    parent->setGeometry(100, 100, 400, 300);
    parent->show();

    auto controller = colouredController(Qt::green, 200, 100);
    int completions = 0;
    // completions counts the completion events that the presentation's publisher delivers to the
    // sink.
    auto completed = ModalPresenter::liveValue().presentControllerPub(controller, parent, QColor()) |
                     sinkCompletion([&](const combine::Completion<combine::Never>&) { ++completions; });
    // Waits up to five seconds. The modal window may still be missing afterwards, and the facts
    // then read null and false.
    app.runUntil([&] { return controller->window() && app.modalWindow() == controller->window(); },
                 std::chrono::seconds(5));
    const auto window = controller->window();
    if (!png.empty()) parent->grab().save(QString::fromStdString(png));

    const ui::Box* box = firstBox(*parent);
    std::string facts = "\"boxTitle\": \"" + (box ? box->title().toStdString() : std::string()) + "\"";
    facts += ", \"modalCentre\": " + (window ? centreOf(window->frame()) : std::string("null"));
    facts += ", \"parentCentre\": " + centreOf(parent->frame());
    // True only when the modal window's parent window is this very parent.
    facts += std::string(", \"childWindow\": ") + flag(window && window->parentWindow() == parent);
    facts += std::string(", \"sessionActive\": ") + flag(window && app.modalWindow() == window);

    if (window) window->close();
    // Waits up to two seconds for the publisher to complete; completions may still be 0 after it.
    app.runUntil([&] { return completions > 0; }, std::chrono::seconds(2));
    facts += ", \"afterClose\": {\"boxes\": " + std::to_string(boxCount(*parent));
    // After the close, this reports whether the modal window still has any parent window at all.
    facts += std::string(", \"childWindow\": ") + flag(window && window->parentWindow() != nullptr);
    facts += std::string(", \"sessionActive\": ") + flag(app.modalSessionCount() > 0);
    facts += ", \"completions\": " + std::to_string(completions) + "}";
    parent->close();
    return facts;
}

}  // namespace vx::gallery
