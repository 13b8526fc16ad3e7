/*
 * Tests how the live application dependency routes a named action. It tries the focused widget
 * first and then its parents up to the window, and it calls the first public slot of that name
 * that takes a QObject* sender or no argument. The fixture shows a window whose only child is a
 * focused line edit, and both record each slot call into one shared log. The test value is checked
 * to list no windows and to ignore every action.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "VXDependencies/UI/Dep+Application.hpp"
#include "support/qt/QtTestApplication.hpp"

namespace vx {
namespace {

// One slot call as logged. Its sender is nullptr for slots that take no sender.
struct Received {
    std::string who;
    std::string action;
    QObject* sender;
    friend bool operator==(const Received&, const Received&) = default;
};

class FocusField : public QLineEdit {
    Q_OBJECT
public:
    // Having the window as parent puts the field on the chain the action walks from the focus
    // widget up to the window.
    explicit FocusField(std::vector<Received>& log, QWidget* parent) : QLineEdit(parent), log_(log) {}

public Q_SLOTS:
    void fieldAction(QObject* sender) { log_.push_back({"field", "fieldAction", sender}); }
    void shared(QObject* sender) { log_.push_back({"field", "shared", sender}); }
    // Its int parameter keeps this slot from being chosen, so "numbered" falls through to the
    // window.
    void numbered(int) { log_.push_back({"field", "numbered", nullptr}); }

private Q_SLOTS:
    // Being private, it is never reached by name.
    void hidden(QObject* sender) { log_.push_back({"field", "hidden", sender}); }

private:
    std::vector<Received>& log_;
};

class ActionWindow : public QWidget {
    Q_OBJECT
public:
    explicit ActionWindow(std::vector<Received>& log) : log_(log) {}

public Q_SLOTS:
    void windowAction(QObject* sender) { log_.push_back({"window", "windowAction", sender}); }
    void shared(QObject* sender) { log_.push_back({"window", "shared", sender}); }
    void numbered(QObject* sender) { log_.push_back({"window", "numbered", sender}); }
    // Takes no sender, so it logs nullptr even when a sender is given.
    void plain() { log_.push_back({"window", "plain", nullptr}); }

private:
    std::vector<Received>& log_;
};

class ApplicationClient : public ::testing::Test {
protected:
    // sendAction starts at the focus widget, so the window must be active and the field focused
    // before any test runs; the asserts stop the test early otherwise.
    void SetUp() override {
        testing::qtApplication();
        window = std::make_unique<ActionWindow>(log);
        // Owned by the window through Qt parenting and deleted with it; the raw pointer is only an
        // alias.
        field = new FocusField(log, window.get());
        window->resize(200, 100);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        field->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), field);
    }

    std::vector<Received> log;
    std::unique_ptr<ActionWindow> window;
    FocusField* field = nullptr;
    // Only its address matters: it marks which sender reached a slot.
    QObject button;  // the sender
};

TEST_F(ApplicationClient, SendActionGoesToTheFirstResponderWithAMatchingPublicMethod) {
    struct Case {
        const char* selector;
        bool withSender;
        std::vector<Received> expected;  // the sender stands for &button when given
    };
    const Case cases[] = {
        {"fieldAction", true, {{"field", "fieldAction", nullptr}}},
        {"shared", true, {{"field", "shared", nullptr}}},
        {"windowAction", true, {{"window", "windowAction", nullptr}}},
        {"fieldAction", false, {{"field", "fieldAction", nullptr}}},
        // A method of that name taking an int is no action method; the window's is.
        {"numbered", true, {{"window", "numbered", nullptr}}},
        {"plain", true, {{"window", "plain", nullptr}}},
        {"hidden", true, {}},
        {"nobodyAnswers", true, {}},
    };
    const auto application = NSApplication::Dependency::liveValue();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.selector) + (c.withSender ? " with a sender" : " without a sender"));
        log.clear();
        application.sendAction(c.selector, c.withSender ? &button : nullptr);
        // Fills in &button for each expected entry when a sender was passed, except for "plain",
        // whose slot never receives one.
        std::vector<Received> expected = c.expected;
        for (auto& r : expected) {
            if (c.withSender && r.action != "plain") r.sender = &button;
        }
        EXPECT_EQ(log, expected);
    }
}

TEST_F(ApplicationClient, StandardActionsOfQtsWidgetsWork) {
    // Parented to the window, so the focus chain also ends at the window; selectAll is a slot Qt's
    // line edit already has.
    auto* edit = new QLineEdit("some text", window.get());
    edit->show();
    edit->setFocus();
    // Clearing the selection first means any selection afterwards comes from the action.
    edit->deselect();
    ASSERT_FALSE(edit->hasSelectedText());
    NSApplication::Dependency::liveValue().sendAction("selectAll", nullptr);
    EXPECT_EQ(edit->selectedText().toStdString(), "some text");
}

TEST_F(ApplicationClient, WindowsListsShownAndHiddenWindows) {
    const auto application = NSApplication::Dependency::liveValue();
    auto second = std::make_unique<QWidget>();
    second->show();
    // Never shown, yet expected in the list.
    auto hidden = std::make_unique<QWidget>();
    auto windows = application.windows();
    // Both sides are sorted, so the order in which windows are listed does not matter.
    std::sort(windows.begin(), windows.end());
    std::vector<QWidget*> expected{window.get(), second.get(), hidden.get()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(windows, expected);
}

TEST_F(ApplicationClient, TheTestValueListsNothingAndIgnoresActions) {
    const auto application = NSApplication::Dependency::testValue();
    EXPECT_TRUE(application.windows().empty());
    application.sendAction("fieldAction", &button);
    application.sendAction("selectAll", nullptr);
    EXPECT_TRUE(log.empty());
    // The default vx::application() lists nothing here either.
    EXPECT_TRUE(vx::application().windows().empty());
}

}  // namespace
}  // namespace vx

#include "ApplicationTests.moc"
