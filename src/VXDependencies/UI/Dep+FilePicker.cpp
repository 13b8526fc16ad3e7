#include "VXDependencies/UI/Dep+FilePicker.hpp"

#include <QDialog>
#include <QEvent>
#include <QFileDialog>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <coroutine>
#include <memory>

#include "Util/Extensions/Ext+MainActor.hpp"
#include "dispatch/DispatchQueue.hpp"

namespace vx {
namespace {

// One panel up on one window. It ends when the panel finishes (with its result), or with 0
// when the window is closed, hidden or destroyed, or the panel destroyed, first come.
// Modality goes through the panel's transient parent, not a parent widget, so the window
// never owns (nor destroys) the caller's panel.
class Sheet final : public QObject {
public:
    Sheet(QFileDialog& panel, QWidget& window, std::function<void(int)> done)
        : panel_(&panel), window_(window.window()), done_(std::move(done)) {}

    void begin() {
        QFileDialog& panel = *panel_;
        QObject::connect(&panel, &QDialog::finished, this, [this](int result) { end(result); });
        QObject::connect(&panel, &QObject::destroyed, this, [this] { end(QDialog::Rejected); });
        QObject::connect(window_, &QObject::destroyed, this, [this] { closeOnWindowGone(); });
        window_->installEventFilter(this);
        (void)panel.winId();  // makes the native windows whose transient link is set here
        (void)window_->winId();
        previousTransientParent_ = panel.windowHandle()->transientParent();
        panel.windowHandle()->setTransientParent(window_->windowHandle());
        panel.open();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A spontaneous hide is the window system's (minimising); closing or hiding it
        // ourselves, and destroying it while shown, send a plain one.
        if (watched == window_ && event->type() == QEvent::Hide && !event->spontaneous()) closeOnWindowGone();
        return false;
    }

private:
    void closeOnWindowGone() {
        if (ended_) return;
        if (panel_) panel_->reject();  // finishes the panel, which ends the sheet with 0
        end(QDialog::Rejected);
    }

    void end(int response) {
        if (ended_) return;
        ended_ = true;
        if (window_) window_->removeEventFilter(this);
        if (panel_ && panel_->windowHandle()) {
            panel_->windowHandle()->setTransientParent(previousTransientParent_);
        }
        done_(response);
    }

    QPointer<QFileDialog> panel_;
    QPointer<QWidget> window_;
    QPointer<QWindow> previousTransientParent_;
    std::function<void(int)> done_;
    bool ended_ = false;
};

// Suspends the caller until the sheet ends and resumes it from the main queue, never from
// inside the panel's or the window's own code.
class SheetAwaiter {
public:
    SheetAwaiter(QFileDialog& panel, QWidget& window) : panel_(panel), window_(window) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> caller) {
        sheet_ = std::make_unique<Sheet>(panel_, window_, [this, caller](int response) {
            response_ = response;
            dispatch::DispatchQueue::main().async([caller] { caller.resume(); });
        });
        MainActor::assumeIsolatedOnMainThread([this] { sheet_->begin(); });
    }
    int await_resume() noexcept { return response_; }

private:
    QFileDialog& panel_;
    QWidget& window_;
    std::unique_ptr<Sheet> sheet_;
    int response_ = QDialog::Rejected;
};

tasks::Task<FilePicker::ModalResponse> openSheet(QFileDialog& panel, QWidget& window) {
    co_return co_await SheetAwaiter(panel, window);
}

}  // namespace

FilePicker FilePicker::liveValue() { return FilePicker{openSheet}; }

FilePicker FilePicker::testValue() { return FilePicker{}; }

}  // namespace vx
