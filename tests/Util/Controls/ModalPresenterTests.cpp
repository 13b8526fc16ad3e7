/*
 * Tests the live ModalPresenter and its test value, which reports every call as unimplemented and
 * shows nothing. A live presentation waits for the event loop, then runs a modal session for the
 * controller's or the given window. It covers the parent with a background box and attaches the
 * modal as a child window. Closing the modal ends that session, removes the box and detaches the
 * window, and each test checks this through expectEnded. The tests drive the synchronous,
 * publisher and async forms, nested modals, cancelling from worker threads, and what a screen
 * reader and a pixel grab can see. The fixture's TearDown stops any sessions a failing test leaves
 * open.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Assets/AppearanceColor.hpp"
#include "Assets/ColorAsset.hpp"
#include "Assets/Colors.hpp"
#include "StartHere.hpp"
#include "Util/Controls/ActionContainer.hpp"
#include "Util/Controls/Dep+ModalPresenter.hpp"
#include "Util/Controls/ModalPresentation.hpp"
#include "dependencies/IssueReporting.hpp"
#include "dispatch/DispatchQueue.hpp"
#include "ui/Application.hpp"
#include "ui/Box.hpp"
#include "ui/Button.hpp"
#include "ui/ViewController.hpp"
#include "ui/Window.hpp"

namespace vx {
namespace {

using testing::CloseCounter;
using testing::execUntil;
using testing::settle;
using testing::startHere;

// A controller whose view is a plain coloured rectangle.
class ColourController final : public ui::ViewController {
public:
    // The size becomes the modal window's size, 200×60 unless given otherwise.
    explicit ColourController(QColor colour, QSize size = {200, 60}) : colour_(colour), size_(size) {
        setTitle("Colour");
    }

protected:
    // A plain widget filled with the colour through its palette. autoFillBackground is what makes
    // Qt paint the Window role.
    QWidget* loadView() override {
        auto* view = new QWidget;
        QPalette palette = view->palette();
        palette.setColor(QPalette::Window, colour_);
        view->setPalette(palette);
        view->setAutoFillBackground(true);
        view->resize(size_);
        return view;
    }

private:
    QColor colour_;
    QSize size_;
};

// Only direct children of the window are searched, which is where the presenter's background box
// sits.
std::vector<ui::Box*> boxesOf(const ui::Window& window) {
    std::vector<ui::Box*> boxes;
    for (QObject* child : window.children())
        if (auto* box = dynamic_cast<ui::Box*>(child)) boxes.push_back(box);
    return boxes;
}

// The window's child widgets, bottom to top.
std::vector<QWidget*> subviewsOf(const ui::Window& window) {
    std::vector<QWidget*> views;
    for (QObject* child : window.children())
        if (child->isWidgetType()) views.push_back(static_cast<QWidget*>(child));
    return views;
}

// y minus half the height. The tests use it only to compare the modal's centre with its parent's.
QPointF centreOf(const ui::Frame& frame) { return {frame.x + frame.width / 2, frame.y - frame.height / 2}; }

class ModalPresenterTest : public ::testing::Test {
protected:
    void SetUp() override {
        app = &testing::qtApplication();
        // Each test gets a fresh borderless 400×90 parent with a white background.
        parent = ui::Window::make();
        controller = std::make_shared<ColourController>(Qt::green);
        parent->setStyleMask(ui::StyleMask::borderless);
        // Low enough that Qt fills it on this thread: its pooled fills of taller areas are
        // invisible to ThreadSanitizer (Qt is not instrumented) and reported as races.
        parent->setGeometry(100, 100, 400, 90);
        parent->setBackgroundColor(Qt::white);
        parent->show();
    }
    void TearDown() override {
        while (app->modalSessionCount() > 0) app->stopModal();
        parent->close();
    }

    // Runs the loop until a session for a window of `controller` runs; that window.
    std::shared_ptr<ui::Window> waitForSession(const std::shared_ptr<ui::ViewController>& controller) {
        // Needs both conditions: the controller has a window, and that window runs the
        // application's current modal session.
        EXPECT_TRUE(execUntil([&] { return controller->window() && app->modalWindow() == controller->window(); }));
        return controller->window();
    }

    // What a presentation over `parent` must have left once it ended.
    void expectEnded(const std::shared_ptr<ui::Window>& window) {
        // Every sign of the presentation must be gone: no session, no box, no child window, and
        // the modal detached and hidden.
        EXPECT_EQ(app->modalSessionCount(), 0u);
        EXPECT_TRUE(boxesOf(*parent).empty());
        EXPECT_TRUE(parent->childWindows().empty());
        EXPECT_EQ(window->parentWindow(), nullptr);
        EXPECT_FALSE(window->isVisible());
    }

    ui::Application* app = nullptr;
    // The real presenter, shared by every test except the first.
    ModalPresenter live = ModalPresenter::liveValue();
    std::shared_ptr<ui::Window> parent;
    std::shared_ptr<ui::ViewController> controller;
};

TEST_F(ModalPresenterTest, TheTestValueReportsAndShowsNothing) {
    deps::IssueCapture capture;
    // The dependency's default value in tests, as opposed to liveValue.
    const ModalPresenter test = modalPresenter();
    test.presentController(controller, parent, Qt::red);
    test.presentWindow(ui::Window::make(), parent);
    bool completed = false;
    auto handle = test.presentControllerPub(controller, parent, Qt::red) |
                  sinkCompletion([&](const combine::Completion<combine::Never>&) { completed = true; });
    // The publisher form completes at once, synchronously, and adds no issue, as the three
    // messages below show.
    EXPECT_TRUE(completed);
    auto done = std::make_shared<std::atomic<bool>>(false);
    startHere(test.presentControllerAsync(controller, parent, Qt::red), done);
    // The async form also finishes before startHere returns.
    EXPECT_TRUE(*done);
    settle();

    std::vector<std::string> messages;
    for (const auto& issue : capture.issues()) messages.push_back(issue.message);
    EXPECT_EQ(messages, (std::vector<std::string>{"Unimplemented: 'presentController'", "Unimplemented: 'presentWindow'",
                                                  "Unimplemented: 'presentControllerAsync'"}));
    EXPECT_EQ(app->modalSessionCount(), 0u);
    EXPECT_FALSE(controller->isViewLoaded());
    EXPECT_TRUE(boxesOf(*parent).empty());
}

// Box and window are checked as set up, and the teardown runs twice: once on close, and again on a
// repeated close notification.
TEST_F(ModalPresenterTest, PresentControllerShowsTheWindowOverABoxCentredAsAChildUntilItCloses) {
    const auto before = subviewsOf(*parent).size();
    live.presentController(controller, parent, Qt::red);
    // Nothing before the calling code has returned to the loop.
    EXPECT_EQ(app->modalSessionCount(), 0u);
    const auto window = waitForSession(controller);
    ASSERT_NE(window, nullptr);

    // One extra, topmost child: the box, over the whole parent.
    const auto boxes = boxesOf(*parent);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(subviewsOf(*parent).size(), before + 1);
    EXPECT_EQ(subviewsOf(*parent).back(), boxes[0]);
    // The synchronous form titles its box. The async form leaves the title empty, as its own test
    // shows.
    EXPECT_EQ(boxes[0]->title(), "Modal Background Box");
    EXPECT_EQ(boxes[0]->geometry(), parent->rect());

    EXPECT_EQ(window->size(), QSize(200, 60));
    EXPECT_EQ(window->title(), "Colour");
    EXPECT_TRUE(window->isMovableByWindowBackground());
    EXPECT_EQ(centreOf(window->frame()), centreOf(parent->frame()));
    EXPECT_EQ(window->parentWindow(), parent);
    EXPECT_TRUE(window->isVisible());
    // Pinned: it follows the parent's size.
    parent->resize(420, 80);
    EXPECT_TRUE(execUntil([&] { return boxes[0]->geometry() == parent->rect(); }));

    CloseCounter closes(window);
    window->close();
    expectEnded(window);
    EXPECT_EQ(*closes.count, 1);
    // A second close notification changes nothing.
    notifications::NotificationCenter::defaultCenter()->post(ui::WindowNotification::willClose, window);
    settle();
    EXPECT_EQ(app->modalSessionCount(), 0u);
}

// A shown window with one button whose action counts its clicks.
struct ButtonWindow {
    std::shared_ptr<ui::Window> window = ui::Window::make();
    // Members initialise in declaration order, so the window exists before the button is parented
    // to it.
    ui::Button* button = new ui::Button(window.get());
    int clicks = 0;

    ButtonWindow(int x, bool worksWhenModal) {
        button->setTitle("Press");
        button->setGeometry(10, 10, 100, 30);
        // Each click of the button adds one to clicks, which the tests read to see whether a click
        // got through.
        setAction(*button, [this] { ++clicks; });
        window->setWorksWhenModal(worksWhenModal);
        window->setGeometry(x, 300, 160, 60);
        window->show();
    }
    ~ButtonWindow() { window->close(); }
    // Through the native window, as a real click comes.
    void click() { QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, button->geometry().center()); }
};

// Only windows marked worksWhenModal take clicks during a session, while dispatched work and
// timers keep running.
TEST_F(ModalPresenterTest, DuringAPresentationOnlyWindowsThatWorkWhenModalTakeClicksAndTheLoopGoesOn) {
    ButtonWindow other(10, false), panel(200, true);
    other.click();
    ASSERT_EQ(other.clicks, 1);
    live.presentController(controller, parent, Qt::red);
    const auto window = waitForSession(controller);
    ASSERT_NE(window, nullptr);
    bool item = false, timer = false;
    // Work queued on the main dispatch queue and a Qt timer must both still run while the session
    // is open.
    dispatch::DispatchQueue::main().async([&] { item = true; });
    QTimer::singleShot(10, [&] { timer = true; });
    EXPECT_TRUE(execUntil([&] { return item && timer; }));
    // other does not work when modal, so this click is blocked. panel works when modal, so its
    // click gets through.
    other.click();
    panel.click();
    EXPECT_EQ(other.clicks, 1);
    EXPECT_EQ(panel.clicks, 1);
    window->close();
    // Once the session ends, other takes clicks again.
    other.click();
    EXPECT_EQ(other.clicks, 2);
}

// An alert over a modal: B presented over A's window. Whichever closes first, by code, the
// other's session goes on: its window takes clicks and keys, and the rest are blocked until it
// closes too. Each presentation ends its own session, in every form.
TEST_F(ModalPresenterTest, TwoModalsClosedInEitherOrderEachEndTheirOwnSession) {
    // Counts key presses reaching the alert. Returning false lets each event carry on to the
    // window.
    struct KeyCounter : QObject {
        int keys = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            keys += event->type() == QEvent::KeyPress;
            return false;
        }
    };
    // All four combinations of close order and presentation form run, each with fresh windows.
    for (const bool outerFirst : {true, false}) {
        for (const bool async : {false, true}) {
            SCOPED_TRACE(std::string(outerFirst ? "outer first" : "inner first") + (async ? ", async" : ""));
            ButtonWindow other(10, false);
            auto outerController = std::make_shared<ColourController>(Qt::green);
            auto done = std::make_shared<std::atomic<bool>>(false);
            std::optional<tasks::TaskHandle> task;  // holds the async presentation
            if (async) {
                task.emplace(startHere(live.presentControllerAsync(outerController, parent, Qt::red), done));
            } else {
                live.presentController(outerController, parent, Qt::red);
            }
            const auto outer = waitForSession(outerController);
            ASSERT_NE(outer, nullptr);
            ButtonWindow alert(400, false);
            KeyCounter keys;
            alert.window->installEventFilter(&keys);
            // The alert is presented over the outer modal's window, not over parent.
            live.presentWindow(alert.window, outer);
            ASSERT_TRUE(execUntil([&] { return app->modalWindow() == alert.window; }));

            const auto first = outerFirst ? outer : alert.window;
            const auto second = outerFirst ? alert.window : outer;
            first->close();
            settle();
            EXPECT_EQ(app->modalWindow(), second);
            EXPECT_EQ(app->modalSessionCount(), 1u);
            other.click();
            // other stays blocked whichever modal is left.
            EXPECT_EQ(other.clicks, 0);
            // Only the alert is clicked and typed into. When the inner window closes first, the
            // outer colour window is the one left, and it has no button.
            if (outerFirst) {
                alert.click();
                QTest::keyClick(alert.window->windowHandle(), Qt::Key_A);
                EXPECT_EQ(alert.clicks, 1);
                EXPECT_EQ(keys.keys, 1);
            }
            second->close();
            settle();
            if (async) {
                // The async presentation finishes only once its own window has closed.
                EXPECT_TRUE(execUntil([&] { return done->load(); }));
            }
            EXPECT_EQ(app->modalSessionCount(), 0u);
            other.click();
            EXPECT_EQ(other.clicks, 1);
        }
    }
}

// Two subscriptions are made before the session and a third after it has ended. Each completes
// once, and the late one completes without presenting again.
TEST_F(ModalPresenterTest, PresentControllerPubCompletesEverySubscriptionOnceAndALateOneAtOnce) {
    auto completable = live.presentControllerPub(controller, parent, Qt::red);
    int first = 0, second = 0, late = 0;
    auto a = completable | sinkCompletion([&](const combine::Completion<combine::Never>&) { ++first; });
    auto b = completable | sinkCompletion([&](const combine::Completion<combine::Never>&) { ++second; });
    const auto window = waitForSession(controller);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(first + second, 0);
    window->close();
    // Both complete inside close, without the loop running.
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    expectEnded(window);

    auto c = completable | sinkCompletion([&](const combine::Completion<combine::Never>&) { ++late; });
    // A subscription made after the end completes immediately.
    EXPECT_EQ(late, 1);
    settle();
    // The late subscription opened no new session and added no box.
    EXPECT_EQ(app->modalSessionCount(), 0u);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(boxesOf(*parent).empty());
    EXPECT_EQ(first, 1);
}

// A bare window keeps the position it was given, yet still becomes a child of the parent.
TEST_F(ModalPresenterTest, AWindowWithoutAContentViewIsNotMoved) {
    auto window = ui::Window::make();
    window->setGeometry(20, 30, 120, 80);
    live.presentWindow(window, parent);
    ASSERT_TRUE(execUntil([&] { return app->modalWindow() == window; }));
    EXPECT_EQ(window->geometry().topLeft(), QPoint(20, 30));
    EXPECT_EQ(window->parentWindow(), parent);
    window->close();
}

// Frameless, the modal has no shadow: a hairline keeps its edge visible over the dimmed parent.
TEST_F(ModalPresenterTest, TheFramelessModalHasAVisibleEdge) {
    live.presentController(controller, parent, Qt::red);
    const auto window = waitForSession(controller);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->isFrameless());
    const QImage pixels = window->grab().toImage();
    const QColor inside = pixels.pixelColor(pixels.width() / 2, pixels.height() / 2);
    EXPECT_EQ(inside, QColor(Qt::green));
    // The midpoints of the four edges must each be more than 20 lightness darker than the green
    // inside.
    for (const QPoint edge : {QPoint(0, pixels.height() / 2), QPoint(pixels.width() - 1, pixels.height() / 2),
                              QPoint(pixels.width() / 2, 0), QPoint(pixels.width() / 2, pixels.height() - 1)}) {
        EXPECT_LT(pixels.pixelColor(edge).lightness(), inside.lightness() - 20) << edge.x() << "," << edge.y();
    }
    window->close();
    expectEnded(window);
}

// With no parent there is no box and no child attachment. The window's style mask and position
// stay as they were.
TEST_F(ModalPresenterTest, PresentWindowWithoutAParentRunsTheSessionAloneAndKeepsTheWindowsStyle) {
    auto window = ui::Window::make();
    window->setGeometry(20, 30, 120, 80);
    const auto style = window->styleMask();
    live.presentWindow(window, nullptr);
    ASSERT_TRUE(execUntil([&] { return app->modalWindow() == window; }));
    EXPECT_EQ(window->geometry().topLeft(), QPoint(20, 30));
    EXPECT_EQ(window->parentWindow(), nullptr);
    EXPECT_EQ(window->styleMask(), style);
    EXPECT_TRUE(boxesOf(*parent).empty());
    window->close();
    EXPECT_EQ(app->modalSessionCount(), 0u);
}

// A screen reader is told that a dialog opened, and what it is: the controller's title, the window's own
// title, or the application's name for a controller without one.
TEST_F(ModalPresenterTest, EveryFormShowsADialogNamedByItsTitleOrTheApplication) {
    auto untitled = std::make_shared<ColourController>(Qt::blue);
    // The controller has no title, so the dialog should be named after the application.
    untitled->setTitle(std::nullopt);
    auto ready = ui::Window::make();
    ready->setTitle("Ready");
    auto done = std::make_shared<std::atomic<bool>>(false);
    // Keeps the async presentation's handle alive until done is checked after the loop.
    std::optional<tasks::TaskHandle> presenting;
    struct Case {
        const char* form;
        std::function<std::shared_ptr<ui::Window>()> present;
        const char* name;
    };
    const Case cases[] = {
        {"presentController", [&] { live.presentController(controller, parent, Qt::red); return waitForSession(controller); },
         "Colour"},
        {"presentControllerAsync",
         [&] {
             presenting = startHere(live.presentControllerAsync(untitled, parent, Qt::red), done);
             return waitForSession(untitled);
         },
         "Vorta"},
        {"presentWindow",
         [&] {
             live.presentWindow(ready, parent);
             EXPECT_TRUE(execUntil([&] { return app->modalWindow() == ready; }));
             return ready;
         },
         "Ready"},
    };
    // The cases run in order, and each waits for its session to end before the next begins.
    for (const Case& c : cases) {
        const std::shared_ptr<ui::Window> window = c.present();
        ASSERT_NE(window, nullptr) << c.form;
        // The dialog role and the name are read back through Qt's accessibility interface.
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(window.get());
        ASSERT_NE(read, nullptr) << c.form;
        EXPECT_EQ(read->role(), QAccessible::Dialog) << c.form;
        EXPECT_EQ(read->text(QAccessible::Name), c.name) << c.form;
        window->close();
        EXPECT_TRUE(execUntil([&] { return app->modalSessionCount() == 0; })) << c.form;
    }
    // The async case's task has to finish as well.
    EXPECT_TRUE(execUntil([&] { return done->load(); }));
}

TEST_F(ModalPresenterTest, PresentControllerAsyncReturnsWhenTheWindowCloses) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto handle = startHere(live.presentControllerAsync(controller, parent, Qt::red), done);
    const auto window = waitForSession(controller);
    ASSERT_NE(window, nullptr);
    const auto boxes = boxesOf(*parent);
    ASSERT_EQ(boxes.size(), 1u);
    // The async form leaves the box untitled.
    EXPECT_TRUE(boxes[0]->title().isEmpty());
    EXPECT_EQ(centreOf(window->frame()), centreOf(parent->frame()));
    EXPECT_FALSE(*done);
    window->close();
    EXPECT_TRUE(execUntil([&] { return done->load(); }));
    expectEnded(window);
}

// Cancelling from the main thread and from a worker both close the window exactly once, and on the
// main thread.
TEST_F(ModalPresenterTest, CancellingPresentControllerAsyncEndsItOnceFromAnyThread) {
    for (const bool fromWorker : {false, true}) {
        auto presented = std::make_shared<ColourController>(Qt::green);
        auto done = std::make_shared<std::atomic<bool>>(false);
        auto handle = startHere(live.presentControllerAsync(presented, parent, Qt::red), done);
        const auto window = waitForSession(presented);
        ASSERT_NE(window, nullptr);
        CloseCounter closes(window);
        // The worker only calls cancel. Any closing must then run back on the main thread, as
        // offMain checks.
        if (fromWorker) std::thread([&] { handle.cancel(); }).join();
        else handle.cancel();
        EXPECT_TRUE(execUntil([&] { return done->load(); })) << fromWorker;
        settle();
        expectEnded(window);
        EXPECT_EQ(*closes.count, 1) << fromWorker;
        EXPECT_EQ(*closes.offMain, 0) << fromWorker;
    }
}

// Cancelled before the loop has run once, so the session never starts and no window or box is
// shown.
TEST_F(ModalPresenterTest, CancellingBeforeTheSessionStartsShowsNothing) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto handle = startHere(live.presentControllerAsync(controller, parent, Qt::red), done);
    handle.cancel();
    EXPECT_TRUE(execUntil([&] { return done->load(); }));
    settle();
    EXPECT_EQ(app->modalSessionCount(), 0u);
    EXPECT_TRUE(boxesOf(*parent).empty());
    for (QWidget* shown : QApplication::topLevelWidgets()) {
        // Any visible top-level ui::Window must be the parent.
        EXPECT_TRUE(shown == parent.get() || !shown->isVisible() || !dynamic_cast<ui::Window*>(shown));
    }
}

// Calls the cancel action from two threads at once, then from the main thread. The window closes
// only once, and only on the main thread, and cancelled is set. A presentation already marked
// finished is left untouched.
TEST_F(ModalPresenterTest, TheStreamsCancelClosesOnTheMainThreadOnceFromWorkers) {
    auto window = ui::Window::make();
    window->show();
    CloseCounter closes(window);
    auto flags = std::make_shared<PresentationFlags>();
    // The returned callable is copied into each thread, and all copies share the same flags.
    const auto cancel = PresentationObject::cancelAction(flags, window);
    std::thread first(cancel), second(cancel);
    first.join();
    second.join();
    EXPECT_TRUE(execUntil([&] { return *closes.count >= 1; }));
    cancel();
    settle();
    EXPECT_EQ(*closes.count, 1);
    EXPECT_EQ(*closes.offMain, 0);
    EXPECT_TRUE(flags->cancelled);

    // A presentation that ended normally is left alone.
    auto shown = ui::Window::make();
    shown->show();
    auto ended = std::make_shared<PresentationFlags>();
    ended->finished = true;
    std::thread(PresentationObject::cancelAction(ended, shown)).join();
    settle();
    EXPECT_TRUE(shown->isVisible());
    shown->close();
}

// In both light and dark palettes, the grabbed parent must be the box's colour blended over the
// white content widget underneath.
TEST_F(ModalPresenterTest, TheBoxCoversTheParentInTheModalBackgroundColourLightAndDark) {
    for (const bool dark : {false, true}) {
        QPalette palette = parent->palette();
        palette.setColor(QPalette::Window, dark ? QColor(30, 30, 30) : QColor(250, 250, 250));
        palette.setColor(QPalette::WindowText, dark ? Qt::white : Qt::black);
        parent->setPalette(palette);
        // A white child filling the parent, so the expected colour is the fill composited over
        // white.
        auto content = new QWidget(parent.get());
        QPalette white = content->palette();
        white.setColor(QPalette::Window, Qt::white);
        content->setPalette(white);
        content->setAutoFillBackground(true);
        content->setGeometry(parent->rect());
        content->show();

        auto presented = std::make_shared<ColourController>(Qt::green);
        live.presentController(presented, parent, Qt::red);
        const auto window = waitForSession(presented);
        ASSERT_NE(window, nullptr);
        // The fill is resolved against the palette set above, so light and dark may give different
        // colours.
        const QColor fill = Colors::legacyModalOuterBackground().legacyColor()->resolve(palette);
        const double a = fill.alphaF();
        // Blends over white: channel × alpha + 1 × (1 - alpha). A channel of 0.2 at alpha 0.5
        // gives 0.6.
        const QColor expected = QColor::fromRgbF(fill.redF() * a + (1 - a), fill.greenF() * a + (1 - a),
                                                 fill.blueF() * a + (1 - a));
        const QImage grab = parent->grab().toImage();
        int off = 0;
        // Samples every seventh pixel in both directions, with a tolerance of 2 per channel.
        for (int y = 0; y < grab.height(); y += 7)
            for (int x = 0; x < grab.width(); x += 7) {
                const QColor c = grab.pixelColor(x, y);
                if (std::abs(c.red() - expected.red()) > 2 || std::abs(c.green() - expected.green()) > 2 ||
                    std::abs(c.blue() - expected.blue()) > 2)
                    ++off;
            }
        EXPECT_EQ(off, 0) << (dark ? "dark" : "light") << " expected " << expected.name().toStdString() << " got "
                          << grab.pixelColor(5, 5).name().toStdString();
        window->close();
        // Deleting the widget leaves the next iteration with only its own white content widget.
        delete content;
    }
}

}  // namespace
}  // namespace vx
