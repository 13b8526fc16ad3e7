/*
 * Tests the Qt-based controls. For Control, Button and ProgressIndicator that means target/action
 * dispatch, Button clicks by mouse, space, accessible action and key equivalent, and
 * ProgressIndicator's accessibility and ticking. For TextField it means the label factories,
 * truncation, sizing, writing direction and labelling. Each test gets the Qt application from the
 * fixture and drives widgets with synthetic mouse events or QTest key clicks. It reads results
 * through QAccessible interfaces, the Receiver's counters or rendered pixels. Actions that land
 * later are awaited with execUntil, which turns the event loop until a predicate holds or a
 * timeout passes.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QMouseEvent>
#include <QObject>
#include <QPixmap>
#include <QShortcut>
#include <QTest>
#include <memory>
#include <vector>

#include "support/qt/QtTestApplication.hpp"
#include "ui/Button.hpp"
#include "ui/Control.hpp"
#include "ui/PaletteColor.hpp"
#include "ui/ProgressIndicator.hpp"
#include "ui/TextField.hpp"

namespace vx::ui {
namespace {

using vx::testing::execUntil;

// Target for the actions: a QObject whose slots controls call by name; it needs Q_OBJECT and the
// moc output included at the end of this file.
class Receiver : public QObject {
    Q_OBJECT
public:
    // Each call of the clicked slot records its sender, which the tests compare with the control
    // that sent the action.
    std::vector<QObject*> senders;
    int plainCalls = 0;

public Q_SLOTS:
    void clicked(QObject* sender) { senders.push_back(sender); }
    void plain() { ++plainCalls; }
};

class ControlTest : public ::testing::Test {
protected:
    // Makes sure a Qt application exists before any test creates a widget.
    void SetUp() override { vx::testing::qtApplication(); }
};

// A screen reader's view of the layer's controls.
TEST_F(ControlTest, AButtonIsNamedByItsAccessibleNameTitleOrToolTipAndPressedByItsAction) {
    struct Case {
        const char* name;
        QString accessibleName, title, toolTip, expected;
    };
    // Name precedence, traced: an accessible name wins over a title ("Close" beats "x"), a title
    // comes next, and with neither, the tool tip names an image-only button.
    for (const Case& c : {Case{"title", "", "Translate", "", "Translate"},
                          Case{"accessible name first", "Close", "x", "", "Close"},
                          Case{"image only, tool tip", "", "", "Copy", "Copy"}}) {
        SCOPED_TRACE(c.name);
        Button button;
        button.setAccessibleName(c.accessibleName);
        button.setTitle(c.title);
        button.setToolTip(c.toolTip);
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(&button);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->role(), QAccessible::Button);
        EXPECT_EQ(node->text(QAccessible::Name), c.expected);
    }
    Button button;
    // The Escape character as key equivalent; the accessible accelerator must read as Escape's
    // native text.
    button.setKeyEquivalent("\x1b");
    Receiver receiver;
    button.setTarget(&receiver);
    button.setAction("plain");
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(&button);
    EXPECT_EQ(node->text(QAccessible::Accelerator), QKeySequence(Qt::Key_Escape).toString(QKeySequence::NativeText));
    ASSERT_NE(node->actionInterface(), nullptr);
    EXPECT_EQ(node->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    // Pressing through the accessible action sends the action, but not synchronously, so the check
    // waits with execUntil.
    node->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(execUntil([&] { return receiver.plainCalls == 1; }));
    EXPECT_TRUE(node->state().focusable) << "in the tab order";
}

TEST_F(ControlTest, AFocusedButtonIsClickedBySpace) {
    QWidget window;
    auto* button = new Button(&window);
    Receiver receiver;
    button->setTarget(&receiver);
    button->setAction("plain");
    window.show();
    // Tab focus makes the button the receiver of keys, so a space press clicks it.
    button->setFocus(Qt::TabFocusReason);
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_TRUE(execUntil([&] { return receiver.plainCalls == 1; }));
}

TEST_F(ControlTest, AProgressIndicatorIsAnIndeterminateBarBusyWhileItAnimatesAndTextFieldsAreText) {
    ProgressIndicator indicator;
    indicator.setStyle(ProgressIndicatorStyle::spinning);
    indicator.setAccessibleName("Loading");
    indicator.setDisplayedWhenStopped(false);
    indicator.startAnimation();
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(&indicator);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->role(), QAccessible::ProgressBar);
    EXPECT_EQ(node->text(QAccessible::Name), "Loading");
    ASSERT_NE(node->valueInterface(), nullptr);
    // Equal minimum and maximum is how an indeterminate bar shows through the value interface.
    EXPECT_EQ(node->valueInterface()->minimumValue(), node->valueInterface()->maximumValue());
    EXPECT_TRUE(node->state().busy);
    EXPECT_FALSE(node->state().focusable);
    // Stopped and not displayed when stopped: it is no longer busy and is reported invisible.
    indicator.stopAnimation();
    EXPECT_FALSE(node->state().busy);
    EXPECT_TRUE(node->state().invisible);

    // A label from the factory reads as static text, while a plain TextField reads as editable
    // with its text as its value.
    auto label = TextField::makeSingleLineLabel(LineBreakMode::byClipping);
    label->setStringValue("Detected: German");
    QAccessibleInterface* text = QAccessible::queryAccessibleInterface(label.get());
    EXPECT_EQ(text->role(), QAccessible::StaticText);
    EXPECT_EQ(text->text(QAccessible::Name), "Detected: German");
    TextField field;
    field.setStringValue("Hallo");
    QAccessibleInterface* editable = QAccessible::queryAccessibleInterface(&field);
    EXPECT_EQ(editable->role(), QAccessible::EditableText);
    EXPECT_EQ(editable->text(QAccessible::Value), "Hallo");
}

// An editable field's text is its value: a screen reader names it by the label it is given, and the two are
// related both ways; the field forgets a label that goes.
TEST_F(ControlTest, AnEditableFieldIsNamedByItsLabel) {
    QWidget window;
    // Taken out of its unique_ptr and given the window as parent; it is deleted by hand below to
    // check that the field lets go of it.
    auto* label = TextField::makeSingleLineLabel(LineBreakMode::byClipping).release();
    label->setParent(&window);
    label->setStringValue("Search");
    auto* field = new TextField(&window);
    field->setStringValue("Hallo");
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(field);
    QAccessibleInterface* labelRead = QAccessible::queryAccessibleInterface(label);
    // The field's value does not serve as its name.
    EXPECT_EQ(read->text(QAccessible::Name), "") << "no label yet";
    field->setTitleElement(label);
    EXPECT_EQ(read->role(), QAccessible::EditableText);
    EXPECT_EQ(read->text(QAccessible::Name), "Search");
    EXPECT_EQ(read->text(QAccessible::Value), "Hallo");
    // Labelled on the field points to the label, and Label on the label points back to the field.
    const auto labelled = read->relations(QAccessible::Labelled);
    ASSERT_EQ(labelled.size(), 1);
    EXPECT_EQ(labelled[0].first->object(), label);
    const auto labels = labelRead->relations(QAccessible::Label);
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels[0].first->object(), field);
    field->setAccessibleName("Search translations");
    EXPECT_EQ(read->text(QAccessible::Name), "Search translations") << "its own name comes first";
    // Cleared, so the label names the field again until the label is deleted.
    field->setAccessibleName(QString());
    delete label;
    // Deleting the label clears the field's title element, and the name falls back to empty.
    EXPECT_EQ(field->titleElement(), nullptr);
    EXPECT_EQ(read->text(QAccessible::Name), "");
}

TEST_F(ControlTest, TheActionGoesToTheTargetWithTheSenderOrWithout) {
    Control control;
    // sendAction returns false whenever nothing was called: no target, no action, or no slot of
    // that name.
    EXPECT_FALSE(control.sendAction()) << "no target, no action";
    auto receiver = std::make_unique<Receiver>();
    control.setTarget(receiver.get());
    EXPECT_FALSE(control.sendAction()) << "a target without an action";
    control.setAction("clicked");
    EXPECT_TRUE(control.sendAction());
    // The clicked slot takes a QObject* and gets the control as sender; plain takes nothing and is
    // called without one.
    EXPECT_EQ(receiver->senders, std::vector<QObject*>{&control});
    control.setAction("plain");
    EXPECT_TRUE(control.sendAction());
    EXPECT_EQ(receiver->plainCalls, 1);
    control.setAction("noSuchSlot");
    EXPECT_FALSE(control.sendAction());
    control.setAction("clicked");
    receiver.reset();
    // The control only refers to its target: once the receiver is destroyed, target() is nullptr
    // and nothing is sent.
    EXPECT_EQ(control.target(), nullptr) << "the target is not owned";
    EXPECT_FALSE(control.sendAction());
}

void mouse(QWidget& widget, QEvent::Type type, QPoint at) {
    // The last buttons argument is the state after the event: left held for press and move,
    // nothing after a release.
    QMouseEvent event(type, QPointF(at), widget.mapToGlobal(QPointF(at)), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers at once, so the effect of each step is visible on the next line.
    QApplication::sendEvent(&widget, &event);
}

TEST_F(ControlTest, AClickReleasedInsideTheButtonSendsItsActionOnceAndOneReleasedOutsideNone) {
    Button button;
    button.resize(80, 30);
    Receiver receiver;
    button.setTarget(&receiver);
    button.setAction("clicked");
    mouse(button, QEvent::MouseButtonPress, {10, 10});
    EXPECT_TRUE(button.isHighlighted());
    mouse(button, QEvent::MouseButtonRelease, {10, 10});
    EXPECT_FALSE(button.isHighlighted());
    // A mouse click sends the action synchronously, unlike the key equivalent.
    EXPECT_EQ(receiver.senders.size(), 1u);
    mouse(button, QEvent::MouseButtonPress, {10, 10});
    // 200 is outside the 80-wide button: dragging out removes the highlight, and a release there
    // sends nothing.
    mouse(button, QEvent::MouseMove, {200, 10});
    EXPECT_FALSE(button.isHighlighted());
    mouse(button, QEvent::MouseButtonRelease, {200, 10});
    EXPECT_EQ(receiver.senders.size(), 1u);
}

TEST_F(ControlTest, TheKeyEquivalentClicksTheButtonFromAnywhereInItsWindowAbout100MsLater) {
    QWidget window;
    window.resize(200, 100);
    auto* button = new Button(&window);
    auto* elsewhere = new TextField(&window);
    // Focus sits in another widget, so the Escape can reach the button only through its key
    // equivalent.
    elsewhere->setFocusPolicy(Qt::StrongFocus);
    Receiver receiver;
    button->setTarget(&receiver);
    button->setAction("plain");
    button->setKeyEquivalent(QStringLiteral("\x1b"));
    window.show();
    window.activateWindow();
    elsewhere->setFocus();
    ASSERT_TRUE(execUntil([&] { return window.isActiveWindow(); }));
    QElapsedTimer clock;
    clock.start();
    QTest::keyClick(elsewhere, Qt::Key_Escape);
    QTest::keyClick(elsewhere, Qt::Key_Escape);  // during the click: no second one
    EXPECT_EQ(receiver.plainCalls, 0) << "the click lands later";
    // The highlight shows at once, while the action waits for the click to end.
    EXPECT_TRUE(button->isHighlighted());
    ASSERT_TRUE(execUntil([&] { return receiver.plainCalls > 0; }));
    // The action lands about 100 ms after the key; the 90 ms bound leaves room for timer slack.
    EXPECT_GE(clock.elapsed(), 90);
    // A predicate that never holds just turns the event loop for 150 ms, long enough for a second
    // click to land if the extra Escape had started one.
    execUntil([] { return false; }, std::chrono::milliseconds(150));
    EXPECT_EQ(receiver.plainCalls, 1);
    EXPECT_FALSE(button->isHighlighted());

    // An empty sequence removes the key equivalent.
    button->setKeyEquivalent({});
    QTest::keyClick(elsewhere, Qt::Key_Escape);
    execUntil([] { return false; }, std::chrono::milliseconds(150));
    EXPECT_EQ(receiver.plainCalls, 1) << "no key equivalent, no click";
}

TEST_F(ControlTest, TheKeyEquivalentGoesBeforeAWindowShortcutOnTheSameKeysWhileTheButtonIsShownAndEnabled) {
    struct Case {
        const char* name;
        bool enabled;
        bool visible;
        bool buttonClicks;
    };
    const Case cases[] = {
        {"shown and enabled: the button", true, true, true},
        {"disabled: the window's shortcut", false, true, false},
        {"hidden: the window's shortcut", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.resize(200, 100);
        auto* button = new Button(&window);
        Receiver receiver;
        button->setTarget(&receiver);
        button->setAction("plain");
        button->setKeyEquivalent(QStringLiteral("k"));
        int windowShortcuts = 0;
        // A window shortcut on the same key competes with the button's key equivalent.
        auto* shortcut = new QShortcut(QKeySequence(Qt::Key_K), &window);
        QObject::connect(shortcut, &QShortcut::activated, [&] { ++windowShortcuts; });
        button->setEnabled(c.enabled);
        button->setVisible(c.visible);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(execUntil([&] { return window.isActiveWindow(); }));
        QTest::keyClick(&window, Qt::Key_K);
        // The button is highlighted right after the key only when it took the key; otherwise the
        // window's shortcut fired, exactly once.
        EXPECT_EQ(button->isHighlighted(), c.buttonClicks);
        EXPECT_EQ(windowShortcuts, c.buttonClicks ? 0 : 1);
        if (c.buttonClicks) {
            EXPECT_TRUE(execUntil([&] { return receiver.plainCalls == 1; }));
        }
    }
}

TEST_F(ControlTest, AnUnborderedImageOnlyButtonIsTheSizeOfItsImage) {
    Button button;
    QPixmap square(24, 24);
    square.fill(Qt::red);
    button.setImage(QIcon(square));
    button.setImagePosition(ImagePosition::imageOnly);
    button.setTitle("ignored");
    button.setBordered(false);
    // Unbordered and image-only: the 24×24 image sets the size, and the title adds nothing.
    EXPECT_EQ(button.sizeHint(), QSize(24, 24));
    EXPECT_EQ(button.intrinsicContentSize(), QSizeF(24, 24));
    button.resize(button.sizeHint());
    const QImage image = button.grab().toImage();
    // The middle pixel of the rendered button is the image's red.
    EXPECT_EQ(image.pixelColor(12, 12), QColor(Qt::red));
    button.setBordered(true);
    EXPECT_GT(button.sizeHint().width(), 24) << "a bezel takes room";
}

TEST_F(ControlTest, LabelFactoriesConfigureTheFieldAsALabel) {
    const auto multi = TextField::makeMultilineLabel();
    const auto single = TextField::makeSingleLineLabel(LineBreakMode::byTruncatingMiddle);
    for (const TextField* field : {multi.get(), single.get()}) {
        EXPECT_FALSE(field->translatesAutoresizingMaskIntoConstraints());
        EXPECT_FALSE(field->isEditable());
        EXPECT_FALSE(field->isBezeled());
        EXPECT_TRUE(field->drawsBackground());
        ASSERT_NE(field->backgroundColor(), nullptr);
        // The background is drawn but resolves to fully transparent, so the label shows whatever
        // is behind it.
        EXPECT_EQ(field->backgroundColor()->resolve(field->palette()).alpha(), 0);
        EXPECT_FALSE(field->isScrollable());
    }
    EXPECT_FALSE(multi->usesSingleLineMode());
    EXPECT_TRUE(multi->wraps());
    EXPECT_TRUE(single->usesSingleLineMode());
    EXPECT_FALSE(single->wraps());
    EXPECT_EQ(single->lineBreakMode(), LineBreakMode::byTruncatingMiddle);

    class Sub : public TextField {};
    // The template form builds the given subclass with the same label setup.
    const std::unique_ptr<Sub> typed = TextField::makeSingleLineLabel<Sub>(LineBreakMode::byClipping);
    EXPECT_TRUE(typed->usesSingleLineMode());
}

TEST_F(ControlTest, SingleLinesAreCutAtTheirHeadMiddleOrTailOrClipped) {
    const QString text = QStringLiteral("The quick brown fox jumps over the lazy dog");
    const QString ellipsis = QString(QChar(0x2026));
    struct Case {
        LineBreakMode mode;
        bool startsWithEllipsis, endsWithEllipsis, ellipsisInside;
    };
    for (const Case& c : {Case{LineBreakMode::byTruncatingHead, true, false, false},
                          Case{LineBreakMode::byTruncatingTail, false, true, false},
                          Case{LineBreakMode::byTruncatingMiddle, false, false, true},
                          Case{LineBreakMode::byClipping, false, false, false}}) {
        auto field = TextField::makeSingleLineLabel(c.mode);
        field->setStringValue(text);
        // Half the full text's advance, so the text can never fit and every truncating mode must
        // cut it.
        const int width = field->fontMetrics().horizontalAdvance(text) / 2;
        const QString shown = field->displayedLine(width);
        SCOPED_TRACE(int(c.mode));
        EXPECT_EQ(shown.startsWith(ellipsis), c.startsWithEllipsis) << shown.toStdString();
        EXPECT_EQ(shown.endsWith(ellipsis), c.endsWithEllipsis) << shown.toStdString();
        // mid(1, size - 2) drops the first and last characters, so this looks only for an ellipsis
        // strictly inside.
        EXPECT_EQ(shown.mid(1, shown.size() - 2).contains(ellipsis), c.ellipsisInside) << shown.toStdString();
        // Clipping leaves the string whole; the other modes must fit within the width.
        if (c.mode == LineBreakMode::byClipping)
            EXPECT_EQ(shown, text);
        else
            EXPECT_LE(field->fontMetrics().horizontalAdvance(shown), width);
        EXPECT_EQ(field->displayedLine(QWIDGETSIZE_MAX), text) << "what fits is not cut";
    }
}

TEST_F(ControlTest, AWrappingLabelGrowsTallerWhenNarrowerAndAskesForItsOneLineWidth) {
    auto field = TextField::makeMultilineLabel();
    field->setStringValue(QStringLiteral("one two three four five six seven eight nine ten"));
    const int wide = field->sizeHint().width();
    // The size hint asks for at least the one-line width, so a wide enough layout keeps the text
    // on one line.
    EXPECT_GE(wide, field->fontMetrics().horizontalAdvance(field->stringValue()));
    EXPECT_TRUE(field->hasHeightForWidth());
    // A third of the width needs more lines, so it needs more height.
    EXPECT_GT(field->heightForWidth(wide / 3), field->heightForWidth(wide));
    // At its own preferred width, height-for-width agrees with the height of the size hint.
    EXPECT_EQ(field->heightForWidth(wide), field->sizeHint().height());
}

TEST_F(ControlTest, TheWritingDirectionSetsTheLayoutDirection) {
    TextField field;
    field.setBaseWritingDirection(WritingDirection::rightToLeft);
    // rightToLeft maps to Qt::RightToLeft and leftToRight to Qt::LeftToRight, and the getter reads
    // back what was set.
    EXPECT_EQ(field.layoutDirection(), Qt::RightToLeft);
    field.setBaseWritingDirection(WritingDirection::leftToRight);
    EXPECT_EQ(field.layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(field.baseWritingDirection(), WritingDirection::leftToRight);
}

// True when every pixel has alpha 0; returns false at the first visible pixel.
bool allTransparent(const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() != 0) return false;
    return true;
}

TEST_F(ControlTest, ASpinnerTicksOnlyWhileAnimatingAndVisibleAndStoppedDrawsNothingUnlessAsked) {
    QWidget window;
    auto* spinner = new ProgressIndicator(&window);
    spinner->setStyle(ProgressIndicatorStyle::spinning);
    spinner->setDisplayedWhenStopped(false);
    spinner->resize(22, 22);
    spinner->startAnimation();
    // Animating alone does not tick while the spinner's window is not yet shown.
    EXPECT_FALSE(spinner->isTicking()) << "not visible yet";
    window.show();
    EXPECT_TRUE(spinner->isTicking());
    EXPECT_FALSE(allTransparent(spinner->grab().toImage()));
    // Hiding stops the ticks and showing resumes them, without another call to start the
    // animation.
    spinner->hide();
    EXPECT_FALSE(spinner->isTicking());
    spinner->show();
    EXPECT_TRUE(spinner->isTicking());
    spinner->stop();
    EXPECT_FALSE(spinner->isAnimating());
    EXPECT_FALSE(spinner->isTicking());
    // Stopped with displayedWhenStopped off, it paints nothing; turning that on makes it draw the
    // stopped spinner.
    EXPECT_TRUE(allTransparent(spinner->grab().toImage()));
    spinner->setDisplayedWhenStopped(true);
    EXPECT_FALSE(allTransparent(spinner->grab().toImage()));
    // start() ticks again at once because the spinner is still shown.
    spinner->start();
    EXPECT_TRUE(spinner->isTicking());
}

}  // namespace
}  // namespace vx::ui

#include "ControlTests.moc"
