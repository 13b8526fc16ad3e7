/*
 * Runs a modal session for a window over an optional parent, through the four endpoints of the
 * live ModalPresenter. The publisher path builds shared PublisherPresentationArguments, presents
 * them on the main thread, and ends through closeHandler when the window posts willClose. The
 * async path uses ModalArguments and a finishModal closure handed to NSWindow::waitForClose. Both
 * paths centre the window on the parent, cover the parent with a background box, and add the
 * window as a child window before runModal. Both undo this through tearDown. PresentationFlags and
 * the finished and started booleans keep each ending step from running twice.
 */
#include "Util/Controls/Dep+ModalPresenter.hpp"

#include <QColor>
#include <QEvent>
#include <QPainter>
#include <atomic>
#include <utility>

#include "Assets/AppearanceColor.hpp"
#include "Assets/ColorAsset.hpp"
#include "Assets/Colors.hpp"
#include "Assets/Strings.hpp"
#include "Util/Controls/Ext+Geometry.hpp"
#include "Util/Controls/Ext+NSView.hpp"
#include "Util/Controls/Ext+Window.hpp"
#include "Util/Controls/ModalPresentation.hpp"
#include "combine/Share.hpp"
#include "combine/Sink.hpp"
#include "dependencies/Unimplemented.hpp"
#include "dispatch/DispatchQueue.hpp"
#include "dispatch/Runtime.hpp"
#include "notifications/NotificationCenter.hpp"
#include "tasks/MainActor.hpp"
#include "ui/Application.hpp"
#include "ui/Box.hpp"
#include "ui/ObjectRuntime.hpp"
#include "ui/ViewController.hpp"
#include "ui/Window.hpp"

namespace vx {

namespace {

// Read once per process and reused for every presentation.
ui::Application& sharedApplication() {
    static ui::Application& application = ui::Application::shared();
    return application;
}

// Same for the default notification centre; the pointer is held for the life of the process.
const std::shared_ptr<notifications::NotificationCenter>& defaultNotificationCenter() {
    static const std::shared_ptr<notifications::NotificationCenter> center =
        notifications::NotificationCenter::defaultCenter();
    return center;
}

// The hairline round a frameless modal window made from a controller, which has no shadow.
QColor modalEdgeColor() { return QColor(0, 0, 0, 64); }

// A frameless window gets neither border nor shadow on Linux: a light modal over the dimmed
// parent would have no visible edge. A hairline over the content, blind to input, draws one.
class ModalEdge final : public QWidget {
public:
    // Parented to the window, so Qt deletes it with the window; the filter tracks the window's
    // size and stacking.
    explicit ModalEdge(QWidget* window) : QWidget(window) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(window->rect());
        window->installEventFilter(this);
        raise();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // Returning false lets the window handle every event as usual; this filter only follows
        // along.
        if (event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
        if (event->type() == QEvent::ChildAdded) raise();  // stays over a content view put in later
        return false;
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(modalEdgeColor());
        // The rectangle is shrunk by one pixel so the right and bottom lines of the one-pixel pen
        // fall inside the widget.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
};

// A screen reader is told that a dialog opened and what it is: its title, else the application's name.
void announceAsDialog(ui::Window& window) {
    window.setAccessibilityRole(ui::WindowAccessibilityRole::dialog);
    window.setUntitledName(QString::fromStdString(Strings::Menu::Vorta::title()));
}

// Wraps the controller's view in a window with the dialog role and only a close button; a
// frameless window also gets the hairline edge.
std::shared_ptr<ui::Window> makeModalWindow(const ModalPresenter::Controller& controller) {
    auto window = ui::Window::withContentViewController(controller);
    announceAsDialog(*window);
    NSWindow::apply(*window, NSWindow::Style::closeBtnOnly(true));
    if (window->isFrameless()) new ModalEdge(window.get());
    return window;
}

// Takes the box off the parent and the window out of its parent's child windows.
void tearDown(ui::Window& window, QPointer<ui::Box>& box) {
    // The QPointer is null once the box has been deleted, so a second tearDown skips this step;
    // removing the child window only needs a parent.
    if (box) {
        box->setParent(nullptr);
        delete box.data();
    }
    if (auto parent = window.parentWindow()) parent->removeChildWindow(window.shared_from_this());
}

// Runs on every willClose from the modal window; the finished() guard makes only the first one
// act.
void closeHandler(const std::shared_ptr<PublisherPresentationArguments>& arguments) {
    auto& a = *arguments;
    if (a.finished()) return;
    // setFinished leaves finished false when the presentation was cancelled, so the check below
    // skips completion in that case; the subscriber only hears of an ordinary close.
    a.setFinished();
    // Its own session, wherever it stands: closed beneath another modal, it must not end that one.
    a.application->stopModal(*a.modalWindow);
    tearDown(*a.modalWindow, a.box);
    if (a.finished()) a.completion();
    // The old bag holds the subscription running this handler: let it go after the handler.
    auto old = std::exchange(a.cancelBag, std::make_shared<CancelBag>());
    dispatch::DispatchQueue::main().async([old = std::move(old)] {});
}

tasks::Task<> finishedTask() { co_return; }


// The window is made on the main actor, and the presentation is posted to the main thread; the
// task then waits until the window closes.
tasks::Task<> presentAsync(ModalPresenter::Controller controller, std::shared_ptr<ui::Window> parent) {
    co_await tasks::onMainActor();
    auto window = makeModalWindow(controller);
    QPointer<ui::Box> box = addBackgroundBox(parent, false);
    ModalObject::ModalArguments arguments{window, parent, std::make_shared<bool>(false), std::make_shared<bool>(false)};
    ui::performOnMainThread([arguments] { ModalObject::presentModalWithArguments(arguments); });
    auto finished = arguments.finished;
    auto started = arguments.started;
    // finishModal captures shared flags, so a second call returns at once: the session stops once,
    // the box is removed once and the window is closed once.
    auto finishModal = [finished, started, box, window]() mutable {
        if (*finished) return;
        *finished = true;
        // Its own session, wherever it stands; one that never started (cancelled before it
        // could) has nothing to end.
        if (*started) sharedApplication().stopModal(*window);
        tearDown(*window, box);
        window->close();
    };
    co_await NSWindow::waitForClose(window, std::move(finishModal), true);
}

}  // namespace

// With no parent there is nothing to cover, and the result is null. The box becomes a child of the
// parent window; tearDown later deletes it.
ui::Box* addBackgroundBox(const std::shared_ptr<ui::Window>& parent, bool titled) {
    if (!parent) return nullptr;
    // The window widget is the frame view: the box goes over everything the window shows.
    QWidget* frameView = parent.get();
    auto* box = new ui::Box(frameView);
    box->setTitlePosition(ui::TitlePosition::noTitle);
    box->setBoxType(ui::BoxType::custom);
    box->setBorderWidth(0);
    box->setContentViewMargins(QSizeF(0, 0));
    box->setFillColor(Colors::legacyModalOuterBackground().legacyColor());
    if (titled) box->setTitle(QStringLiteral("Modal Background Box"));
    box->setTranslatesAutoresizingMaskIntoConstraints(false);
    box->setGeometry(frameView->rect());
    box->show();
    box->raise();
    // Pinning keeps the box over the whole frame after resizes; setGeometry above only covers the
    // first layout.
    pinEdges(box, frameView, EdgeInsets::zero());
    return box;
}

// Example: parent at x 100, y 700, 800 by 600 gives a middle of (500, 400). A 400 by 200 content
// view then gets x 300 and y 500. A window without a content view is left where it is.
void centre(ui::Window& window, const ui::Window& parent) {
    const QWidget* content = window.contentView();
    if (!content) return;
    const ui::Frame outer = parent.frame();
    const double midX = outer.x + outer.width / 2;
    const double midY = outer.y - outer.height / 2;  // y down: the frame's y is its bottom
    ui::Frame frame = window.frame();
    frame.x = midX - content->width() / 2.0;
    frame.y = midY + content->height() / 2.0;
    window.setFrame(frame);
}

// The returned canceller does nothing once the presentation has finished or been cancelled.
// Otherwise, on the main thread, it marks the flags cancelled and closes the window. That close
// posts willClose, so closeHandler still stops the session and tears down, but sends no
// completion.
std::function<void()> PresentationObject::cancelAction(std::shared_ptr<PresentationFlags> flags,
                                                       std::shared_ptr<ui::Window> window) {
    auto checkAndClose = [flags = std::move(flags), window = std::move(window)] {
        if (flags->finished || flags->cancelled) return;
        flags->cancelled = true;
        window->close();
    };
    return [checkAndClose = std::move(checkAndClose)] {
        if (dispatch::isMainThread()) checkAndClose();
        else dispatch::DispatchQueue::main().async(checkAndClose);
    };
}

Publishers::Completable<combine::Never> PresentationObject::present(std::shared_ptr<ui::Window> window,
                                                                    std::shared_ptr<ui::Window> parent) {
    using Completable = Publishers::Completable<combine::Never>;
    // The bag lives in the arguments as well: it holds the sink below and the willClose
    // subscription, and closeHandler swaps it for a new one.
    auto bag = std::make_shared<CancelBag>();
    // share() connects again for a subscriber that comes after the completion: only the first
    // run presents, later ones complete at once.
    auto presented = std::make_shared<std::atomic<bool>>(false);
    auto created = Completable::create([window, parent, bag, presented](Completable::Subscriber subscriber) {
        if (presented->exchange(true)) {
            subscriber.send(combine::Completion<combine::Never>::finished());
            return AnyCancellable([] {});
        }
        auto flags = std::make_shared<PresentationFlags>();
        auto arguments = std::make_shared<PublisherPresentationArguments>();
        arguments->modalWindow = window;
        arguments->parent = parent;
        arguments->application = &sharedApplication();
        arguments->notificationCenter = defaultNotificationCenter();
        arguments->finished = [flags] { return flags->finished; };
        arguments->setFinished = [flags] { flags->finished = !flags->cancelled; };
        arguments->completion = [flags, subscriber] {
            flags->finished = !flags->cancelled;
            subscriber.send(combine::Completion<combine::Never>::finished());
        };
        arguments->cancelBag = bag;
        arguments->cancelled = [flags] { return flags->cancelled; };
        ui::performOnMainThread([arguments] { presentWithArguments(arguments); });
        // Cancelling this subscription runs cancelAction, which closes the window unless it has
        // already finished.
        return AnyCancellable(cancelAction(flags, window));
    });
    Completable shared(std::move(created) | combine::share());
    // The bag's own sink subscribes at once, so the window is presented even when the caller drops
    // the returned publisher, as presentController does.
    bag->insert([&] { return shared | sinkCompletion([](const combine::Completion<combine::Never>&) {}); });
    return shared;
}

void PresentationObject::presentWithArguments(const std::shared_ptr<PublisherPresentationArguments>& arguments) {
    auto& a = *arguments;
    // A cancel that arrives before this main-thread step leaves nothing shown and no session
    // started.
    if (a.cancelled()) return;
    if (a.parent) {
        a.box = addBackgroundBox(a.parent, true);
        centre(*a.modalWindow, *a.parent);
    }
    // The willClose subscription is in place before runModal, so a close during the session
    // reaches closeHandler.
    a.cancelBag->insert([&] {
        return a.notificationCenter->publisher(ui::WindowNotification::willClose, a.modalWindow) |
               combine::sink([arguments](const notifications::Notification&) { closeHandler(arguments); });
    });
    if (a.parent) a.parent->addChildWindow(a.modalWindow);
    a.application->runModal(a.modalWindow);
}

// A window finished before this posted step ran is never shown; started is set only just before
// runModal, so finishModal stops only a session that began.
void ModalObject::presentModalWithArguments(const ModalArguments& arguments) {
    if (*arguments.finished) return;
    if (arguments.parent) {
        centre(*arguments.window, *arguments.parent);
        arguments.parent->addChildWindow(arguments.window);
    }
    *arguments.started = true;
    sharedApplication().runModal(arguments.window);
}

ModalPresenter ModalPresenter::liveValue() {
    // One value for the process, shared by preview. presentWindow gets the dialog announcement but
    // no style change and no hairline.
    static const ModalPresenter live(
        [](Controller controller, WindowPtr parent, QColor) { return presentAsync(std::move(controller), std::move(parent)); },
        [](Controller controller, WindowPtr parent, QColor) {
            (void)PresentationObject::present(makeModalWindow(controller), std::move(parent));
        },
        [](Controller controller, WindowPtr parent, QColor) {
            return PresentationObject::present(makeModalWindow(controller), std::move(parent));
        },
        [](WindowPtr window, WindowPtr parent) {
            if (window) announceAsDialog(*window);
            (void)PresentationObject::present(std::move(window), std::move(parent));
        });
    return live;
}

ModalPresenter ModalPresenter::previewValue() { return liveValue(); }

// Default-constructed, so every endpoint is the unimplemented one.
ModalPresenter ModalPresenter::testValue() {
    static const ModalPresenter test;
    return test;
}

ModalPresenter::PresentControllerAsync ModalPresenter::unimplementedPresentControllerAsync() {
    // Reports, then returns a task that is already done, so an awaiting caller goes on at once.
    return [](Controller, WindowPtr, QColor) {
        deps::reportUnimplemented("presentControllerAsync");
        return finishedTask();
    };
}

ModalPresenter::PresentController ModalPresenter::unimplementedPresentController() {
    return deps::unimplemented<void(Controller, WindowPtr, QColor)>("presentController", deps::noResult);
}

ModalPresenter::PresentControllerPub ModalPresenter::unimplementedPresentControllerPub() {
    return [](Controller, WindowPtr, QColor) { return Publishers::Completable<combine::Never>::complete(); };
}

ModalPresenter::PresentWindow ModalPresenter::unimplementedPresentWindow() {
    return deps::unimplemented<void(WindowPtr, WindowPtr)>("presentWindow", deps::noResult);
}

}  // namespace vx
