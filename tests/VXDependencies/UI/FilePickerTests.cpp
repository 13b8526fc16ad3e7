/*
 * Tests the file picker dependency: the live value shows a QFileDialog window-modal over one
 * window and resumes its awaiting caller on the main thread with the dialog's result. A coroutine
 * awaits the picker, and a detached runner stores the result into a Picking. The fixture then
 * drives Qt's event loop until the panel shows or the result arrives, and clicks or keys are
 * delivered through the window system so modality is honoured. Further tests check that Qt's
 * settings go to a private folder and that the test value reports an unimplemented issue and
 * yields zero.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "VXDependencies/UI/Dep+FilePicker.hpp"
#include "dependencies/IssueReporting.hpp"
#include "dispatch/DispatchQueue.hpp"
#include "dispatch/Runtime.hpp"
#include "support/files/TemporaryFolder.hpp"
#include "support/qt/QtTestApplication.hpp"

namespace vx {
namespace {

using testing::execUntil;

struct Picking {
    std::optional<int> response;
    // Filled in after the await returns; response stays empty until the coroutine has finished.
    bool resumedOnMainThread = false;
};

tasks::Task<int> pick(FilePicker picker, QFileDialog& panel, QWidget& window, Picking& picking) {
    const int response = co_await picker.open(panel, window);
    picking.resumedOnMainThread = dispatch::isMainThread();
    co_return response;
}

// Starts the caller on the main thread, as main-actor code would; it runs until it waits.
void startPicking(FilePicker picker, QFileDialog& panel, QWidget& window, Picking& picking) {
    // The completion lambda holds picking by reference, so picking must outlive the task.
    auto caller = tasks::detail::runDetached(pick(std::move(picker), panel, window, picking),
                                             [&picking](tasks::Outcome<int> outcome) {
                                                 picking.response = std::move(outcome).value();
                                             },
                                             nullptr);
    // Nothing runs until this resume, which runs the coroutine up to its first suspension. For the
    // live picker that leaves the panel up and no response; for the test value the response is
    // already set when this returns.
    caller.handle.resume();
}

// A click the way the window system delivers it, so that modality applies.
void click(QWidget& widget) {
    QWidget* window = widget.window();
    // The position is mapped into the window's coordinates, since the event goes to its QWindow;
    // it lands on the widget's centre.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, widget.mapTo(window, widget.rect().center()));
}

QPushButton& panelButton(QFileDialog& panel, QDialogButtonBox::StandardButton which) {
    // This expects Qt's own dialog, which holds a QDialogButtonBox; the fixture sets
    // DontUseNativeDialog for that.
    return *panel.findChild<QDialogButtonBox*>()->button(which);
}

// The file dialog keeps its history in Qt's own settings: a test run writes them into a
// private folder, never into the user's configuration.
TEST(QtTestHome, QtsOwnSettingsGoToAPrivateFolder) {
    testing::qtApplication();
    const char* home = std::getenv("HOME");
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    ASSERT_NE(home, nullptr);
    ASSERT_NE(configHome, nullptr);
    // Taken from the password database, so it is the real home whatever HOME says.
    const std::filesystem::path realHome = ::getpwuid(::getuid())->pw_dir;
    EXPECT_NE(std::filesystem::path(home), realHome);
    const std::string written = QSettings(QSettings::UserScope, "QtProject").fileName().toStdString();
    // rfind(prefix, 0) == 0 tests for a prefix: the settings file must lie under XDG_CONFIG_HOME.
    EXPECT_EQ(written.rfind(configHome, 0), 0u) << written;
    // The trailing slash keeps a sibling such as the real home's name plus a suffix from counting
    // as inside it.
    EXPECT_NE(written.rfind(realHome.string() + "/", 0), 0u) << written;
}

class FilePickerLive : public ::testing::Test {
public:
    void SetUp() override {
        testing::qtApplication();
        test::writeText(folder / "report.txt", "figures");
        panel = std::make_unique<QFileDialog>();
        panel->setOption(QFileDialog::DontUseNativeDialog);
        panel->setFileMode(QFileDialog::ExistingFile);
        panel->setDirectory(QString::fromStdString(folder.path().string()));
        window = showWindow();
    }

    static std::unique_ptr<QWidget> showWindow() {
        auto shown = std::make_unique<QWidget>();
        shown->resize(320, 240);
        shown->show();
        return shown;
    }

    void start(QWidget& on) {
        startPicking(FilePicker::liveValue(), *panel, on, picking);
        // execUntil runs events until the condition holds. A visible panel with no response shows
        // that open is waiting.
        ASSERT_TRUE(execUntil([&] { return panel->isVisible(); }));
        ASSERT_FALSE(picking.response);
    }

    // Put in the panel's file name box (typing would open its completion pop-up).
    void chooseReport() {
        auto* name = panel->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_TRUE(name);
        name->setText("report.txt");
    }

    // True once the response arrives within execUntil's wait.
    bool finished() { return execUntil([&] { return picking.response.has_value(); }); }

    test::TemporaryFolder folder;
    std::unique_ptr<QFileDialog> panel;
    std::unique_ptr<QWidget> window;
    Picking picking;
};

TEST_F(FilePickerLive, GivesThePanelsResultToTheCallerOnTheMainThread) {
    struct Case {
        const char* what;
        std::function<void(FilePickerLive&)> answer;
        int response;
    };
    const Case cases[] = {
        {"a file chosen and opened", [](FilePickerLive& t) {
             t.chooseReport();
             click(panelButton(*t.panel, QDialogButtonBox::Open));
         }, QDialog::Accepted},
        {"Cancel", [](FilePickerLive& t) { click(panelButton(*t.panel, QDialogButtonBox::Cancel)); }, QDialog::Rejected},
        {"Escape", [](FilePickerLive& t) { QTest::keyClick(t.panel->windowHandle(), Qt::Key_Escape); }, QDialog::Rejected},
        {"the window closed", [](FilePickerLive& t) { t.window->close(); }, QDialog::Rejected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same panel and window serve every case, so the result is cleared first and the
        // window is shown again after the "window closed" case.
        picking = {};
        window->show();
        start(*window);
        // Window-modal on its window only: the panel stays a window of its own.
        EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
        // Having no parent, the panel stays a window of its own while being modal only over the
        // given window.
        EXPECT_EQ(panel->parentWidget(), nullptr);
        c.answer(*this);
        ASSERT_TRUE(finished());
        EXPECT_EQ(*picking.response, c.response);
        EXPECT_TRUE(picking.resumedOnMainThread);
        EXPECT_FALSE(panel->isVisible());
        if (c.response == QDialog::Accepted) {
            ASSERT_EQ(panel->selectedFiles().size(), 1);
            EXPECT_EQ(panel->selectedFiles().front().toStdString(), (folder / "report.txt").string());
        }
    }
}

TEST_F(FilePickerLive, TheWindowDestroyedEndsTheWaitAndLeavesThePanelUsable) {
    start(*window);
    // Destroying the window mid-wait must end it with Rejected and hide the panel.
    window.reset();
    ASSERT_TRUE(finished());
    EXPECT_EQ(*picking.response, QDialog::Rejected);
    EXPECT_FALSE(panel->isVisible());

    // A second round on a fresh window shows the panel is not tied to the destroyed one.
    auto other = showWindow();
    picking = {};
    start(*other);
    chooseReport();
    click(panelButton(*panel, QDialogButtonBox::Open));
    ASSERT_TRUE(finished());
    EXPECT_EQ(*picking.response, QDialog::Accepted);
}

TEST_F(FilePickerLive, OnlyItsWindowIsBlockedWhileThePanelIsUp) {
    QPushButton blockedButton("blocked", window.get());
    blockedButton.resize(100, 30);
    blockedButton.show();
    auto otherWindow = showWindow();
    QPushButton freeButton("free", otherWindow.get());
    freeButton.resize(100, 30);
    freeButton.show();
    int blockedClicks = 0, freeClicks = 0;
    QObject::connect(&blockedButton, &QPushButton::clicked, [&] { ++blockedClicks; });
    QObject::connect(&freeButton, &QPushButton::clicked, [&] { ++freeClicks; });

    start(*window);
    click(blockedButton);
    click(freeButton);
    bool mainQueueItem = false, qtTimer = false;
    // Both a main-queue item and a Qt timer must run while the panel is up: the wait blocks
    // neither the event loop nor the main queue.
    dispatch::DispatchQueue::main().async([&] { mainQueueItem = true; });
    QTimer::singleShot(10, [&] { qtTimer = true; });
    EXPECT_TRUE(execUntil([&] { return mainQueueItem && qtTimer; }));
    EXPECT_EQ(blockedClicks, 0);
    EXPECT_EQ(freeClicks, 1);
    EXPECT_TRUE(panel->isVisible());

    QTest::keyClick(panel->windowHandle(), Qt::Key_Escape);
    ASSERT_TRUE(finished());
    // The window takes input again once the panel is gone.
    click(blockedButton);
    EXPECT_EQ(blockedClicks, 1);
}

// The text of the header's line that an issue names.
std::string headerLine(int line) {
    std::ifstream in(VX_SOURCE_DIR "/src/VXDependencies/UI/Dep+FilePicker.hpp");
    std::string text;
    for (int n = 0; n < line && std::getline(in, text); ++n) {
    }
    return text;
}

TEST(FilePickerTestValue, ReportsOpenAtItsFieldAndGivesZeroWithoutAPanel) {
    testing::qtApplication();
    QFileDialog panel;
    QWidget window;
    Picking picking;
    deps::IssueCapture capture;
    // filePicker() here gives the test value: it opens nothing, answers 0 at once and reports one
    // issue pointing at the header line of its open field.
    startPicking(filePicker(), panel, window, picking);
    ASSERT_TRUE(picking.response);
    EXPECT_EQ(*picking.response, 0);
    const auto issues = capture.issues();
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].message, "Unimplemented: 'open'");
    EXPECT_TRUE(issues[0].file.ends_with("VXDependencies/UI/Dep+FilePicker.hpp")) << issues[0].file;
    EXPECT_NE(headerLine(issues[0].line).find("Open open = [] { return deps::unimplemented"), std::string::npos)
        << headerLine(issues[0].line);
    EXPECT_FALSE(panel.isVisible());
    EXPECT_FALSE(window.isVisible());
    // A picker made without arguments is the same.
    FilePicker plain;
    // Reuses picking and the panel; the point is only that a second issue is reported.
    startPicking(plain, panel, window, picking);
    EXPECT_EQ(capture.issues().size(), 2u);
}

}  // namespace
}  // namespace vx
