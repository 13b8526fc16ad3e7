#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPalette>
#include <QPointer>
#include <QScrollArea>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "declarative/HostingView.hpp"
#include "declarative/ObservableObject.hpp"
#include "declarative/Widgets.hpp"
#include "support/qt/QtTestApplication.hpp"
#include "ui/Button.hpp"
#include "ui/PaletteColor.hpp"
#include "ui/ProgressIndicator.hpp"
#include "ui/RoundedRect.hpp"
#include "ui/TextField.hpp"

namespace vx::declarative {
namespace {

using vx::testing::execUntil;

class Flag : public ObservableObject {
public:
    void set(bool value) {
        objectWillChange().send({});
        isOn = value;
    }
    bool isOn = false;
};

// Lets the main queue and Qt's loop run for a while.
void settle() {
    execUntil([] { return false; }, std::chrono::milliseconds(30));
}

QImage render(const View& view, QSize size) {
    HostingView host(view);
    host.resize(size);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    host.render(&image, {}, {}, QWidget::DrawChildren);
    return image;
}

TEST(HostingView, ThreeChangesInOneTurnBuildOnceMore) {
    auto flag = std::make_shared<Flag>();
    int builds = 0;
    HostingView host(computed([&] {
                         ++builds;
                         return View(Color(flag->isOn ? QColor(Qt::red) : QColor(Qt::blue)));
                     }).observing(flag));
    ASSERT_EQ(builds, 1);
    flag->set(true);
    flag->set(false);
    flag->set(true);
    EXPECT_EQ(builds, 1) << "builds wait for the main queue";
    ASSERT_TRUE(execUntil([&] { return builds == 2; }));
    settle();
    EXPECT_EQ(builds, 2);
    flag->set(false);
    ASSERT_TRUE(execUntil([&] { return builds == 3; })) << "a later turn builds again";
}

class Counting final : public Representable {
public:
    struct Calls {
        int makes = 0;
        int updates = 0;
    };
    explicit Counting(std::shared_ptr<Calls> calls) : calls_(std::move(calls)) {}
    QWidget* makeWidget(const Environment&) const override {
        ++calls_->makes;
        return new QLabel(QStringLiteral("made"));
    }
    void updateWidget(QWidget&, const Environment&) const override { ++calls_->updates; }

private:
    std::shared_ptr<Calls> calls_;
};

TEST(HostingView, ARepresentablesWidgetStaysWhileItsPlaceAndKindStay) {
    auto flag = std::make_shared<Flag>();
    auto calls = std::make_shared<Counting::Calls>();
    int count = 0;
    bool moved = false;
    HostingView host(computed([&] {
                         ++count;
                         const View counting = representable(std::make_shared<Counting>(calls));
                         return moved ? VStack({counting}) : VStack({Text(std::to_string(count)), counting});
                     }).observing(flag));
    auto* first = host.contentWidget()->findChild<QLabel*>();
    const auto findMade = [&] {
        for (QLabel* label : host.findChildren<QLabel*>())
            if (label->text() == QStringLiteral("made")) return QPointer<QLabel>(label);
        return QPointer<QLabel>();
    };
    ASSERT_NE(first, nullptr);
    host.show();
    const QPointer<QLabel> made = findMade();
    ASSERT_TRUE(made);
    made->setText(QStringLiteral("made"));
    made->setProperty("state", 7);

    flag->set(true);
    ASSERT_TRUE(execUntil([&] { return count == 2; }));
    EXPECT_EQ(calls->makes, 1);
    EXPECT_EQ(calls->updates, 2);
    ASSERT_TRUE(made) << "the widget was made again";
    EXPECT_EQ(findMade(), made);
    EXPECT_EQ(made->property("state").toInt(), 7);
    EXPECT_TRUE(execUntil([&] { return made->isVisible(); })) << "shown in its new place";

    // Another place among its siblings is another view: made anew.
    moved = true;
    flag->set(false);
    ASSERT_TRUE(execUntil([&] { return count == 3; }));
    EXPECT_EQ(calls->makes, 2);
    EXPECT_FALSE(made);
}

struct Probe {
    const char* what;
    View view;
    QSize size;
    QPoint point;
    QColor expected;
};

TEST(Layout, SizesAndPlacesAsStacksAndFramesAsk) {
    const QColor red(Qt::red), blue(Qt::blue), clear(Qt::transparent);
    const View bar = HStack({Color(red).frame(50, std::nullopt), Spacer(), Color(blue).frame(50, std::nullopt)});
    const View column = VStack({Color(red).frame(std::nullopt, 10), Color(blue).frame(std::nullopt, 10)}, HorizontalAlignment::center, 0);
    const View wide = Color(red).frame(FrameLimits{std::nullopt, std::nullopt, infinity}, FrameLimits{10, 10, 10});
    const View layered = Color(red).frame(40, 40).overlay(Color(blue).frame(10, 10), Alignment::topLeading());
    const View behind = Color(blue).frame(20, 20).background(Color(red));
    const View fixedText = Text("Hello").fixedSize().background(Color(red));
    const std::vector<Probe> probes{
        {"a spacer pushes its siblings apart (left)", bar, {200, 20}, {10, 10}, red},
        {"a spacer pushes its siblings apart (middle)", bar, {200, 20}, {100, 10}, clear},
        {"a spacer pushes its siblings apart (right)", bar, {200, 20}, {190, 10}, blue},
        {"a column is centred, spacing 0 (top)", column, {100, 100}, {50, 45}, red},
        {"a column is centred, spacing 0 (bottom)", column, {100, 100}, {50, 55}, blue},
        {"a column is centred, spacing 0 (outside)", column, {100, 100}, {50, 35}, clear},
        {"a colour in a column takes its width", column, {100, 100}, {1, 45}, red},
        {"a colour in a row takes its height", bar, {200, 20}, {10, 1}, red},
        {"maximum width infinity takes the width offered", wide, {200, 40}, {1, 20}, red},
        {"an overlay sits on the content by its alignment", layered, {40, 40}, {5, 5}, blue},
        {"an overlay leaves the rest of the content", layered, {40, 40}, {20, 20}, red},
        {"a background takes the content's size", behind, {60, 60}, {30, 30}, blue},
        {"a background stays inside the content's bounds", behind, {60, 60}, {5, 5}, clear},
        {"a fixed text keeps its own size", fixedText, {300, 100}, {5, 5}, clear},
        {"an empty view draws nothing", View(), {20, 20}, {10, 10}, clear},
    };
    for (const Probe& probe : probes) {
        const QImage image = render(probe.view, probe.size);
        EXPECT_EQ(image.pixelColor(probe.point), probe.expected) << probe.what;
    }
}

TEST(Layout, ATextAsksForItsUnwrappedSizeAndWrapsWhenNarrower) {
    const std::string words = "one two three four five six seven eight nine ten";
    HostingView wideHost{Text(words)};
    const QSize ideal = wideHost.sizeHint();
    HostingView narrow(Text(words).frame(ideal.width() / 3, std::nullopt));
    narrow.resize(ideal.width() / 3, 400);
    narrow.grab();  // lays it out
    auto* label = narrow.findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->width(), ideal.width() / 3);
    EXPECT_GT(label->heightForWidth(label->width()), ideal.height() * 2) << "it wraps onto more lines";
}

TEST(Values, ChildrenKeepTheirIdentitiesThroughGroupsModifiersAndConditionals) {
    const View content = Group({Text("a"), conditional(true, Group({Text("b"), Text("c")}), Text("x")), View()});
    const std::vector<Child> children = content.listRowInsets(EdgeInsets{}).children();
    ASSERT_EQ(children.size(), 3u);
    std::vector<std::string> ids;
    for (const Child& child : children) {
        EXPECT_STREQ(child.view.name(), "listRowInsets") << "the modifier applies to each child";
        ids.push_back(child.id);
    }
    EXPECT_NE(ids[0], ids[1]);
    EXPECT_NE(ids[1], ids[2]);
    const View last = ForEach(content, [&](const Child& child) { return conditional(child.id == ids.back(), child.view); });
    EXPECT_EQ(last.children().size(), 1u) << "the other branches are empty";
}

// A reader announces a list's rows as a list; a scroll area of Qt's own stays what Qt makes it.
TEST(Accessibility, AListIsAnnouncedAsAListAndAPlainScrollAreaIsNot) {
    HostingView host(List(Group({Text("a"), Text("b")})));
    auto* list = host.findChild<QScrollArea*>();
    ASSERT_NE(list, nullptr);
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(list);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->role(), QAccessible::List);
    QScrollArea plain;
    QAccessibleInterface* other = QAccessible::queryAccessibleInterface(&plain);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other->role(), QAccessible::List);
}

// The names and roles a reader meets under `node`, depth first.
void readTree(QAccessibleInterface* node, std::vector<std::string>& out) {
    if (!node || node->state().invisible) return;
    out.push_back(std::to_string(int(node->role())) + " " + node->text(QAccessible::Name).toStdString());
    for (int i = 0; i < node->childCount(); ++i) readTree(node->child(i), out);
}

// The list's children are its rows, each a list item a reader counts ("2 of 3") and names by what it shows;
// the list is a Tab stop named by its label.
TEST(Accessibility, AListsRowsAreItemsOfTheNamedList) {
    HostingView host(List(Group({Text("English"), Text("German"), Text("French")})).accessibilityLabel("Languages"));
    host.resize(200, 200);
    host.show();
    auto* list = host.findChild<QScrollArea*>();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->focusPolicy() & Qt::TabFocus);
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(list);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->text(QAccessible::Name), "Languages");
    ASSERT_EQ(node->childCount(), 3);
    std::vector<std::string> items;
    for (int i = 0; i < node->childCount(); ++i) {
        QAccessibleInterface* row = node->child(i);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->role(), QAccessible::ListItem);
        EXPECT_EQ(row->parent(), node);
        EXPECT_EQ(node->indexOfChild(row), i);
        items.push_back(row->text(QAccessible::Name).toStdString());
    }
    EXPECT_EQ(items, (std::vector<std::string>{"English", "German", "French"}));
    // A row the reader met before it was placed, and a row of several texts.
    auto* early = new QLabel("Early");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(early)->role(), QAccessible::StaticText);
    auto* several = new QWidget;
    new QLabel("Title", several);
    new QLabel("Subtitle", several);
    ListWidget made({{early, false, false, 0}, {several, false, false, 0}});
    made.resize(200, 100);
    made.show();
    QAccessibleInterface* earlyRead = QAccessible::queryAccessibleInterface(early);
    EXPECT_EQ(earlyRead->role(), QAccessible::ListItem);
    EXPECT_EQ(earlyRead->text(QAccessible::Name), "Early");
    QAccessibleInterface* severalRead = QAccessible::queryAccessibleInterface(several);
    EXPECT_EQ(severalRead->text(QAccessible::Name), "Title, Subtitle");
    // What a row shows is its name, not elements a reader would read again; a control in it stays one.
    EXPECT_EQ(severalRead->childCount(), 0);
    EXPECT_EQ(earlyRead->childCount(), 0);
    HostingView withControl(List(Group({HStack({Text("Entry"), Button(Text("Delete"), [] {})})})));
    withControl.resize(200, 100);
    withControl.show();
    QAccessibleInterface* row = QAccessible::queryAccessibleInterface(withControl.findChild<QScrollArea*>())->child(0);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text(QAccessible::Name), "Entry, Delete");
    std::vector<std::string> inside;
    readTree(row, inside);
    EXPECT_NE(std::find(inside.begin(), inside.end(), std::to_string(int(QAccessible::Button)) + " Delete"), inside.end());
}

// A row that is itself a button (a list without row insets places the button as the row) is still a counted
// list item named by the button, and a reader can press the button inside it, as one inside a row with insets.
TEST(Accessibility, AListRowThatIsAButtonCanBePressed) {
    for (const bool insets : {false, true}) {
        std::vector<std::string> pressed;
        const View rows = Group({Button(Text("Open"), [&pressed] { pressed.push_back("Open"); }), Text("Plain"),
                                 Button(Color(QColor(Qt::red)).frame(8, 8), [&pressed] { pressed.push_back("Delete"); })
                                     .accessibilityLabel("Delete")});
        HostingView host(List(insets ? rows : rows.listRowInsets(EdgeInsets{})));
        host.resize(200, 200);
        host.show();
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(host.findChild<QScrollArea*>());
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->childCount(), 3);
        for (int i : {0, 2}) {
            QAccessibleInterface* row = list->child(i);
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(row->role(), QAccessible::ListItem) << "insets " << insets;
            EXPECT_EQ(list->indexOfChild(row), i) << "insets " << insets;
            ASSERT_EQ(row->childCount(), 1) << "insets " << insets;
            QAccessibleInterface* button = row->child(0);
            EXPECT_EQ(button->role(), QAccessible::Button) << "insets " << insets;
            EXPECT_EQ(button->parent(), row) << "insets " << insets;
            EXPECT_EQ(row->text(QAccessible::Name), button->text(QAccessible::Name)) << "insets " << insets;
            ASSERT_NE(button->actionInterface(), nullptr) << "insets " << insets;
            button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        }
        EXPECT_EQ(pressed, (std::vector<std::string>{"Open", "Delete"})) << "insets " << insets;
    }
}

// A widget made by `make`, shown in a declarative view.
class Making final : public Representable {
public:
    explicit Making(std::function<QWidget*()> make) : make_(std::move(make)) {}
    QWidget* makeWidget(const Environment&) const override { return make_(); }

private:
    std::function<QWidget*()> make_;
};

// A row is named by what a reader reads of its parts, whatever draws them: a platform button by its title, an
// image-only one by its tool tip, a platform label by its text, beside a text of the list's own; a stopped
// spinner a reader does not meet says nothing.
TEST(Accessibility, AListRowIsNamedByWhatItsPartsAreNamed) {
    const auto made = [](std::function<QWidget*()> make) { return representable(std::make_shared<Making>(std::move(make))); };
    const View titled = made([] {
        auto* button = new ui::Button;
        button->setTitle("Translate");
        return button;
    });
    const View imageOnly = made([] {
        auto* button = new ui::Button;
        button->setImagePosition(ui::ImagePosition::imageOnly);
        button->setToolTip("Copy");
        return button;
    });
    const View label = made([] {
        auto field = ui::TextField::makeSingleLineLabel(ui::LineBreakMode::byClipping);
        field->setStringValue("Hello");
        return field.release();
    });
    const View stopped = made([] {
        auto* spinner = new ui::ProgressIndicator;
        spinner->setAccessibleName("Loading");
        spinner->setDisplayedWhenStopped(false);
        return spinner;
    });
    for (const bool insets : {false, true}) {
        const View rows = Group({titled, imageOnly, HStack({label, Text("world")}), HStack({stopped, Text("Ready")})});
        HostingView host(List(insets ? rows : rows.listRowInsets(EdgeInsets{})));
        host.resize(200, 200);
        host.show();
        settle();  // the rows show once the queued shows of a shown parent's new children ran
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(host.findChild<QScrollArea*>());
        ASSERT_NE(list, nullptr);
        std::vector<std::string> names;
        for (int i = 0; i < list->childCount(); ++i) names.push_back(list->child(i)->text(QAccessible::Name).toStdString());
        EXPECT_EQ(names, (std::vector<std::string>{"Translate", "Copy", "Hello, world", "Ready"})) << "insets " << insets;
    }
}

// A button is a Tab stop a reader names by what its label shows, or by its accessibility label when the
// label shows no text; it is read once, as a button.
TEST(Accessibility, AButtonIsNamedByTheTextsOfItsLabel) {
    struct Case {
        const char* what;
        View button;
        const char* name;
    };
    const Case cases[] = {
        {"a text", Button(Text("Save"), [] {}), "Save"},
        {"texts in a stack", Button(HStack({Color(QColor(Qt::red)).frame(8, 8), Text("Copy"), Text("all")}), [] {}), "Copy, all"},
        {"no text, labelled", Button(Color(QColor(Qt::red)).frame(8, 8), [] {}).accessibilityLabel("Close"), "Close"},
    };
    for (const Case& c : cases) {
        HostingView host(c.button);
        auto* button = host.findChild<QAbstractButton*>();
        ASSERT_NE(button, nullptr) << c.what;
        EXPECT_TRUE(button->focusPolicy() & Qt::TabFocus) << c.what;
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(button);
        ASSERT_NE(node, nullptr) << c.what;
        EXPECT_EQ(node->role(), QAccessible::Button) << c.what;
        EXPECT_EQ(node->text(QAccessible::Name), c.name) << c.what;
        ASSERT_NE(node->actionInterface(), nullptr) << c.what;
        EXPECT_EQ(node->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()}) << c.what;
        // What the label shows is the button's name, not elements of their own a reader would read again.
        EXPECT_EQ(node->childCount(), 0) << c.what;
    }
}

TEST(Text, LinksOfALocalizedTextGoToTheEnvironmentsAction) {
    std::vector<std::string> opened;
    const OpenURLAction handler = [&](const std::string& url) {
        opened.push_back(url);
        return OpenURLResult::handled();
    };
    HostingView host(Text(LocalizedStringKey{"Read [the terms](https://example.org/terms) & more"}).environment(&Environment::openURL, handler));
    auto* label = host.findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textFormat(), Qt::RichText);
    EXPECT_TRUE(label->text().contains(QStringLiteral("<a href=\"https://example.org/terms\">the terms</a>")));
    EXPECT_TRUE(label->text().contains(QStringLiteral("&amp; more")));
    Q_EMIT label->linkActivated(QStringLiteral("https://example.org/terms"));
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.org/terms"});

    HostingView verbatim(Text("Read [the terms](https://example.org/terms)"));
    EXPECT_EQ(verbatim.findChild<QLabel*>()->textFormat(), Qt::PlainText) << "a verbatim text is shown as it is";
}

// A Tab stop the view draws nothing of its own for, a list or a button, shows that it has the keyboard's focus, as
// the platform's buttons do; the ring is no element a reader meets.
TEST(Accessibility, AListOrButtonWithTheKeyboardsFocusShowsIt) {
    struct Case {
        const char* what;
        View view;
    };
    const Case cases[] = {
        {"list", List(Group({Text("First"), Text("Second")}))},
        {"button", Button(Text("Save"), [] {})},
    };
    for (const Case& c : cases) {
        QWidget window;
        auto* before = new QWidget(&window);
        before->setFocusPolicy(Qt::TabFocus);
        before->setGeometry(0, 0, 10, 10);
        auto* host = new HostingView(c.view, &window);
        host->setGeometry(20, 20, 120, 80);
        window.resize(160, 120);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(execUntil([&] { return window.isActiveWindow(); })) << c.what;
        QWidget* control = host->findChild<QScrollArea*>();
        if (!control) control = host->findChild<QAbstractButton*>();
        ASSERT_NE(control, nullptr) << c.what;
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(control);
        const int children = read->childCount();
        before->setFocus();
        const QImage unfocused = window.grab().toImage();
        QTest::keyClick(before, Qt::Key_Tab);
        ASSERT_TRUE(control->hasFocus()) << c.what;
        EXPECT_NE(window.grab().toImage(), unfocused) << c.what << ": nothing shows the focus";
        EXPECT_EQ(read->childCount(), children) << c.what;
        QTest::keyClick(control, Qt::Key_Backtab);
        ASSERT_TRUE(before->hasFocus()) << c.what;
        EXPECT_EQ(window.grab().toImage(), unfocused) << c.what << ": the ring stays after the focus left";
    }
}

// A view drawn fully transparent shows nothing: a reader does not meet it and Tab does not stop at it, though
// its keyboard shortcut still works (the hidden button that carries a shortcut).
TEST(Accessibility, AFullyTransparentViewIsNeitherReadNorATabStop) {
    int pressed = 0;
    QWidget window;
    auto* host = new HostingView(ZStack({Button(Text("Hidden"), [&pressed] { ++pressed; })
                                             .opacity(0)
                                             .keyboardShortcut(KeyboardShortcut{"k", int(Qt::ControlModifier)}),
                                         Text("Shown")}),
                                 &window);
    host->resize(120, 40);
    window.resize(120, 40);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(execUntil([&] { return window.isActiveWindow(); }));
    std::vector<std::string> read;
    readTree(QAccessible::queryAccessibleInterface(host), read);
    for (const std::string& element : read) EXPECT_EQ(element.find("Hidden"), std::string::npos) << element;
    EXPECT_EQ(std::count(read.begin(), read.end(), std::to_string(int(QAccessible::StaticText)) + " Shown"), 1);
    for (QWidget* widget : window.findChildren<QWidget*>())
        EXPECT_FALSE(widget->isVisibleTo(&window) && (widget->focusPolicy() & Qt::TabFocus)) << "a Tab stop that shows nothing";
    QTest::keyClick(&window, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(pressed, 1);
}

// A colour with a light and a dark value, chosen by the palette it is resolved with, as the catalogue's are.
class AppearanceInk final : public ui::PaletteColor {
public:
    QColor resolve(const QPalette& palette) const override {
        const bool dark = palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
        return dark ? QColor("#E0D0C0") : QColor("#123456");
    }
};

QPalette appearance(const char* window, const char* text) {
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(window));
    palette.setColor(QPalette::WindowText, QColor(text));
    return palette;
}

// A text's colour follows the appearance of the window it is in, when it is shown and when the appearance
// changes later, as the views that paint a colour do: the colour is taken from the palette around it.
TEST(Text, AForegroundColourFollowsTheAppearanceItIsShownIn) {
    const std::shared_ptr<const ui::PaletteColor> ink = std::make_shared<AppearanceInk>();
    for (const View& view : std::vector<View>{Text("Hello").foregroundColor(ink), Text("Hello").foregroundStyle(ink),
                             VStack({Text("Hello")}).foregroundColor(ink)}) {
        QWidget window;
        window.setPalette(appearance("#202020", "#F0F0F0"));
        auto* host = new HostingView(view, &window);
        window.resize(100, 40);
        window.show();
        auto* label = host->findChild<QLabel*>();
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor("#E0D0C0")) << "shown in the dark";
        window.setPalette(appearance("#F0F0F0", "#202020"));
        EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor("#123456")) << "switched to the light";
        window.setPalette(appearance("#202020", "#F0F0F0"));
        EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor("#E0D0C0")) << "and back to the dark";
    }
}

TEST(RoundedRect, ContinuousCornersStartFurtherAlongTheEdgeThanCircularOnes) {
    const QRectF rect(0, 0, 120, 80);
    const QPainterPath circular = ui::roundedRect(rect, 16);
    const QPainterPath continuous = ui::roundedRect(rect, 16, ui::CornerCurve::continuous);
    EXPECT_TRUE(continuous.contains(QPointF(60, 40)));
    EXPECT_FALSE(continuous.contains(QPointF(0.5, 0.5)));
    // Just past where a circular corner has reached the edge, a continuous one is still bending.
    EXPECT_TRUE(circular.contains(QPointF(15, 0.2)));
    EXPECT_FALSE(continuous.contains(QPointF(15, 0.2)));
    EXPECT_TRUE(continuous.contains(QPointF(60, 0.3)));
    // A radius of 0 is the rectangle.
    EXPECT_EQ(ui::roundedRect(rect, 0, ui::CornerCurve::continuous).boundingRect(), rect);
}

}  // namespace
}  // namespace vx::declarative
