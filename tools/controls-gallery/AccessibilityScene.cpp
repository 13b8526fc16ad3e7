/*
 * Reads a Qt widget window as a screen reader would. It walks the accessibility tree depth first
 * from the window's children, records each visible element that is not a container, and notes any
 * element a reader could not use. It checks that each element follows the one before it in reading
 * order, judged by their rectangles, and lists the names Tab visits in the focus chain.
 * ScreenReader filters every Close event in the application and reads each visible window just
 * before it closes. accessibilityScene builds, reads and closes a window of gallery controls, and
 * json turns the results into JSON member text.
 */
#include "controls-gallery/AccessibilityScene.hpp"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QCoreApplication>
#include <QEvent>
#include <chrono>
#include <memory>

#include "Assets/Images.hpp"
#include "Util/Controls/CloseButton.hpp"
#include "Util/Controls/Ext+NSView+VXView.hpp"
#include "Util/Controls/PlainList.hpp"
#include "Util/Controls/VXProgressIndicator.hpp"
#include "Util/Controls/VXProgressView.hpp"
#include "declarative/HostingView.hpp"
#include "ui/Application.hpp"
#include "ui/Button.hpp"
#include "ui/TextField.hpp"
#include "ui/Window.hpp"

namespace vx::gallery {

namespace {

// Roles without a name here fall back to their enum's integer, as "role 42".
std::string roleName(QAccessible::Role role) {
    switch (role) {
        case QAccessible::Window: return "window";
        case QAccessible::Dialog: return "dialog";
        case QAccessible::Button: return "button";
        case QAccessible::ProgressBar: return "progress bar";
        case QAccessible::StaticText: return "text";
        case QAccessible::EditableText: return "editable text";
        case QAccessible::List: return "list";
        case QAccessible::ListItem: return "list item";
        default: return "role " + std::to_string(int(role));
    }
}

// Containers say nothing of their own: a reader passes through them.
bool isContainer(QAccessible::Role role) {
    return role == QAccessible::Client || role == QAccessible::Window || role == QAccessible::Pane ||
           role == QAccessible::Grouping;
}

// Where a list item stands in its list, as a reader counts it: "2 of 5".
std::string positionOf(QAccessibleInterface& node) {
    QAccessibleInterface* list = node.parent();
    if (node.role() != QAccessible::ListItem || !list) return {};
    // indexOfChild counts from zero, hence the + 1; the total counts every child of the parent,
    // not only list items.
    return std::to_string(list->indexOfChild(&node) + 1) + " of " + std::to_string(list->childCount());
}

// Pairs what is reported with the element's screen rectangle, which is used only for the
// reading-order check and then dropped.
struct Read {
    AccessibleControl control;
    QRect rect;
};

// What a reader would miss on `node` to use it as what it is: "" when nothing.
std::string missing(QAccessibleInterface& node) {
    // Only a node backed by a QWidget gets the focus, Tab-stop and disabled-state checks; other
    // nodes can only fail the press and value checks.
    const auto* widget = node.object() && node.object()->isWidgetType() ? static_cast<QWidget*>(node.object()) : nullptr;
    // The checks return at the first lack found, so a node gives at most one entry in the unusable
    // list.
    if (widget && (widget->focusPolicy() & Qt::TabFocus) && widget->isEnabled() && !node.state().focusable)
        return "not focusable";
    // What a reader can do with it beyond moving the focus there, which every widget offers.
    QStringList actions = node.actionInterface() ? node.actionInterface()->actionNames() : QStringList();
    // setFocus is removed so that a widget whose only action is taking focus counts as having no
    // action at all.
    actions.removeAll(QAccessibleActionInterface::setFocusAction());
    if (node.role() == QAccessible::Button && !actions.contains(QAccessibleActionInterface::pressAction()))
        return "no press action";
    // A Tab stop is there to be used: pressed, unless it is a list to move in or a field to read.
    const bool usedWithoutAction = node.role() == QAccessible::List || node.role() == QAccessible::EditableText;
    if (widget && (widget->focusPolicy() & Qt::TabFocus) && !usedWithoutAction && actions.isEmpty())
        return "a Tab stop with no action";
    // Only a null QString fails here; an empty but non-null value counts as readable.
    if (node.role() == QAccessible::EditableText && node.text(QAccessible::Value).isNull()) return "no value";
    // The interface's disabled flag must be the opposite of isEnabled(); when both agree, the
    // state is reported wrong.
    if (widget && node.state().disabled == widget->isEnabled()) return "disabled state wrong";
    return {};
}

// Pre-order depth-first walk: an invisible node cuts off its whole subtree, while a container is
// skipped but its children are still visited.
void walk(QAccessibleInterface* node, std::vector<Read>& out, std::vector<std::string>& unusable) {
    if (!node || node->state().invisible) return;
    if (!isContainer(node->role())) {
        const std::string name = node->text(QAccessible::Name).toStdString();
        out.push_back({{roleName(node->role()), name, positionOf(*node)}, node->rect()});
        // The entry is keyed by the element's name, so an unnamed element yields ": not focusable"
        // and the like.
        if (const std::string lacks = missing(*node); !lacks.empty()) unusable.push_back(name + ": " + lacks);
    }
    for (int i = 0; i < node->childCount(); ++i) walk(node->child(i), out, unusable);
}

// Top to bottom, then leading to trailing; an element inside the one before it comes after it.
bool follows(const QRect& before, const QRect& after) {
    // Worked cases against a rect at top 8, left 40: one at top 8, left 40 or more follows; one at
    // top 40, left 8 follows; one at top 8, left 8 does not.
    if (before.contains(after)) return true;
    return after.top() > before.top() || (after.top() == before.top() && after.left() >= before.left());
}

// Only '"' and '\\' get a backslash; every other byte is copied as it is. For example, a"b becomes
// "a\"b".
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Ownership passes from the unique_ptr to the Qt parent, which deletes the widget along with
// itself. The returned raw pointer is valid only while that parent lives.
template <class W>
W* place(std::unique_ptr<W> made, QWidget* parent, QRect frame) {
    W* widget = made.release();
    widget->setParent(parent);
    widget->setGeometry(frame);
    return widget;
}

}  // namespace

// With no accessible interface, the defaults are returned: empty role and name, no controls, and
// inReadingOrder true. The root itself is never listed among the controls.
AccessibleWindow readWindow(QWidget& window) {
    AccessibleWindow read;
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&window);
    if (!root) return read;
    read.role = roleName(root->role());
    read.name = root->text(QAccessible::Name).toStdString();
    std::vector<Read> elements;
    for (int i = 0; i < root->childCount(); ++i) walk(root->child(i), elements, read.unusable);
    for (std::size_t i = 0; i < elements.size(); ++i) {
        read.controls.push_back(elements[i].control);
        // Each element is compared only with the one just before it in tree order; one pair out of
        // order makes the whole window false.
        if (i > 0 && !follows(elements[i - 1].rect, elements[i].rect)) read.inReadingOrder = false;
    }
    QWidget* widget = &window;
    // The focus chain is circular, so the loop ends when it comes back round to the window.
    while ((widget = widget->nextInFocusChain()) != &window) {
        if (!(widget->focusPolicy() & Qt::TabFocus) || !widget->isVisible() || !widget->isEnabled()) continue;
        // The focus chain can pass through widgets of other top-level windows; only this window's
        // own widgets are kept.
        if (widget->window() != &window) continue;
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(widget);
        // A Tab stop without an interface still takes a place, with an empty name, so the list's
        // length stays the number of Tab stops.
        read.tabOrder.push_back(node ? node->text(QAccessible::Name).toStdString() : std::string());
    }
    return read;
}

// Needs the application object to exist before construction; the filter sees every event of every
// object until the destructor removes it.
ScreenReader::ScreenReader() { QCoreApplication::instance()->installEventFilter(this); }

ScreenReader::~ScreenReader() { QCoreApplication::instance()->removeEventFilter(this); }

bool ScreenReader::eventFilter(QObject* watched, QEvent* event) {
    // An application-wide filter sees Close before the widget handles it, so the window is read
    // while still shown. Returning false lets the close go on as usual.
    if (event->type() == QEvent::Close && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        // A window that is already hidden is not read, so closing it a second time adds nothing.
        if (widget->isWindow() && widget->isVisible()) windows_.push_back(readWindow(*widget));
    }
    return false;
}

AccessibleWindow accessibilityScene(ui::Application& app) {
    auto window = ui::Window::make();
    window->setTitle("Controls");
    window->resize(320, 240);
    // In reading order: the close button at the top left, a heading, the two actions, a spinner and a
    // labelled field beside it, then the progress and a list below.
    place(makeCloseButton(), window.get(), QRect(8, 8, 24, 24));
    auto heading = ui::TextField::makeSingleLineLabel(ui::LineBreakMode::byTruncatingTail);
    heading->setStringValue("Translation");
    place(std::move(heading), window.get(), QRect(40, 8, 200, 24));
    auto translate = std::make_unique<VXButton>();
    translate->setTitle("Translate");
    place(std::move(translate), window.get(), QRect(8, 40, 100, 28));
    auto copy = std::make_unique<VXButton>();
    copy->setImage(Images::copy.image(), Images::copy.size());
    copy->setImagePosition(ui::ImagePosition::imageOnly);
    copy->setBordered(false);
    copy->setToolTip("Copy");  // an image-only button states its purpose
    place(std::move(copy), window.get(), QRect(116, 40, 28, 28));
    place(std::make_unique<VXProgressIndicator>(VXProgressIndicator::SpinnerAppearance::default_), window.get(),
          QRect(8, 76, 22, 22));
    auto searchLabel = ui::TextField::makeSingleLineLabel(ui::LineBreakMode::byTruncatingTail);
    searchLabel->setStringValue("Search");
    auto* label = place(std::move(searchLabel), window.get(), QRect(150, 76, 60, 22));
    // Editable: its text is its value, its name comes from the label beside it.
    auto search = std::make_unique<ui::TextField>();
    search->setStringValue("Hallo");
    search->setTitleElement(label);
    place(std::move(search), window.get(), QRect(214, 76, 98, 22));
    // The hosted declarative tree supplies the dark spinner and the plain list, named
    // "Translations", whose rows are two texts and a button.
    auto hosted = std::make_unique<declarative::HostingView>(declarative::VStack(
        {VXProgressView(VXProgressIndicator::SpinnerAppearance::dark),
         PlainList(declarative::Group({declarative::Text("First row"), declarative::Text("Second row"),
                                       declarative::Button(declarative::Text("Open"), [] {})}))
             .accessibilityLabel("Translations")}));
    place(std::move(hosted), window.get(), QRect(8, 106, 304, 126));
    window->makeKeyAndOrderFront();
    // Waits at most two seconds for the window to become active; the read below runs even if it
    // never does.
    app.runUntil([&] { return window->isActiveWindow(); }, std::chrono::seconds(2));
    AccessibleWindow read = readWindow(*window);
    // Reading happens before close(), so a ScreenReader watching the application reads this window
    // a second time as it closes.
    window->close();
    return read;
}

// Members without enclosing braces. Each control becomes [role, name], or [role, name, position]
// for a list item, so {"list item", "Row", "2 of 5"} gives ["list item", "Row", "2 of 5"].
std::string json(const AccessibleWindow& window) {
    std::string controls, tabs, unusable;
    for (const auto& c : window.controls) {
        controls += std::string(controls.empty() ? "" : ", ") + "[" + quoted(c.role) + ", " + quoted(c.name);
        controls += (c.position.empty() ? std::string() : ", " + quoted(c.position)) + "]";
    }
    for (const auto& name : window.tabOrder) tabs += std::string(tabs.empty() ? "" : ", ") + quoted(name);
    for (const auto& lack : window.unusable) unusable += std::string(unusable.empty() ? "" : ", ") + quoted(lack);
    return "\"role\": " + quoted(window.role) + ", \"name\": " + quoted(window.name) + ", \"controls\": [" +
           controls + "], \"tabOrder\": [" + tabs + "], \"readingOrder\": " + (window.inReadingOrder ? "true" : "false") +
           ", \"unusable\": [" + unusable + "]";
}

std::string json(const std::vector<AccessibleWindow>& windows) {
    std::string list;
    // Each window's members are wrapped in braces and joined with ", "; no windows gives
    // "windows": [].
    for (const auto& window : windows) list += std::string(list.empty() ? "" : ", ") + "{" + json(window) + "}";
    return "\"windows\": [" + list + "]";
}

}  // namespace vx::gallery
