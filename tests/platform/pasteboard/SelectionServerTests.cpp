// The owner's side of a conversion, driven step by step on one thread: the owner's events are
// handed to the server only when the test says, so that what a requestor sees depends on the
// order of the steps, not on the machine's speed.

#include "x11/SelectionServer.hpp"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <memory>
#include <string>
#include <thread>

#include "support/xvfb/Xvfb.hpp"
#include "support/xvfb/XvfbTest.hpp"

namespace vx::x11 {
namespace {

using namespace std::chrono_literals;

class SelectionServerTest : public test::XvfbTest {
protected:
    void SetUp() override {
        owner_ = test::openDisplay(display());
        requestor_ = test::openDisplay(display());
        ASSERT_NE(owner_, nullptr);
        ASSERT_NE(requestor_, nullptr);
        clipboard_ = XInternAtom(owner_, "CLIPBOARD", False);
        utf8_ = XInternAtom(owner_, "UTF8_STRING", False);
        incr_ = XInternAtom(owner_, "INCR", False);
        ownerWindow_ = XCreateSimpleWindow(owner_, DefaultRootWindow(owner_), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(owner_, clipboard_, ownerWindow_, CurrentTime);
        XSync(owner_, False);
    }

    void TearDown() override {
        server_.reset();
        if (requestor_ != nullptr) XCloseDisplay(requestor_);
        if (owner_ != nullptr) XCloseDisplay(owner_);
        XvfbTest::TearDown();
    }

    // Hands the owner's pending events to the server, answering every request with `text`.
    void pumpOwner() {
        XSync(owner_, False);
        while (XPending(owner_) > 0) {
            XEvent event;
            XNextEvent(owner_, &event);
            if (event.type == SelectionRequest) {
                server_->answer(event, {utf8_}, CurrentTime, [&](unsigned long) {
                    return SelectionServer::Data{utf8_, text_};
                });
            } else if (event.type == PropertyNotify) {
                server_->handlePropertyNotify(event);
            }
        }
    }

    // A requestor's window, watched for its property changes.
    Window requestorWindow() {
        const Window window = XCreateSimpleWindow(requestor_, DefaultRootWindow(requestor_), 0, 0, 1, 1, 0, 0, 0);
        XSelectInput(requestor_, window, PropertyChangeMask);
        return window;
    }

    void request(Window window, Atom property) {
        XConvertSelection(requestor_, clipboard_, utf8_, property, window, CurrentTime);
        XSync(requestor_, False);
    }

    // The value of `property` on `window` now, then deleted (which asks for the next chunk).
    std::string take(Window window, Atom property, Atom* type = nullptr) {
        XSync(requestor_, False);
        Atom actualType = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long remaining = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(requestor_, window, property, 0, 1 << 20, True, AnyPropertyType, &actualType, &format,
                           &items, &remaining, &data);
        std::string value;
        if (data != nullptr) {
            value.assign(reinterpret_cast<const char*>(data), actualType == incr_ ? 0 : items);
            XFree(data);
        }
        if (type != nullptr) *type = actualType;
        XSync(requestor_, False);
        return value;
    }

    Display* owner_ = nullptr;
    Display* requestor_ = nullptr;
    Atom clipboard_ = None;
    Atom utf8_ = None;
    Atom incr_ = None;
    Window ownerWindow_ = None;
    std::unique_ptr<SelectionServer> server_;
    std::shared_ptr<const std::string> text_;
};

// A requestor that takes its chunks slowly but steadily keeps its transfer however long the
// whole takes; only one that stops taking them is forgotten. A later request is what makes the
// server look for forgotten transfers.
TEST_F(SelectionServerTest, ASteadyRequestorKeepsItsTransferPastTheTimeForAbandonedOnes) {
    const auto abandonedAfter = 2s;
    server_ = std::make_unique<SelectionServer>(owner_, clipboard_, 4, abandonedAfter);
    text_ = std::make_shared<const std::string>("abcdefghijklmnop");
    const Window steady = requestorWindow();
    const Window stopped = requestorWindow();
    const Window later = requestorWindow();
    const Atom property = XInternAtom(requestor_, "VX_TEST_DATA", False);

    request(steady, property);
    request(stopped, property);
    pumpOwner();
    Atom type = None;
    take(steady, property, &type);
    ASSERT_EQ(type, incr_);
    take(stopped, property, &type);
    ASSERT_EQ(type, incr_);
    std::string got;
    for (int chunk = 0; chunk < 3; ++chunk) {
        pumpOwner();
        got += take(steady, property);
        // Each pause is well within the time for abandoned transfers; all three are beyond it.
        std::this_thread::sleep_for(abandonedAfter * 6 / 10);
    }
    // Another request: the transfer that never moved is forgotten, the steady one goes on.
    request(later, property);
    pumpOwner();
    EXPECT_EQ(server_->transferCount(), 2u);
    got += take(steady, property);
    pumpOwner();
    got += take(steady, property);
    EXPECT_EQ(got, "abcdefghijklmnop");
}

}  // namespace
}  // namespace vx::x11
