#include "controls-gallery/AccessibilityScene.hpp"

#include <QAccessible>
#include <QAccessibleInterface>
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

std::string roleName(QAccessible::Role role) {
    switch (role) {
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

void walk(QAccessibleInterface* node, std::vector<AccessibleControl>& out) {
    if (!node || node->state().invisible) return;
    if (!isContainer(node->role())) out.push_back({roleName(node->role()), node->text(QAccessible::Name).toStdString()});
    for (int i = 0; i < node->childCount(); ++i) walk(node->child(i), out);
}

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

template <class W>
W* place(std::unique_ptr<W> made, QWidget* parent, QRect frame) {
    W* widget = made.release();
    widget->setParent(parent);
    widget->setGeometry(frame);
    return widget;
}

}  // namespace

AccessibleFacts accessibilityScene(ui::Application& app) {
    auto window = ui::Window::make();
    window->setTitle("Controls");
    window->resize(320, 240);
    // In reading order: the close button at the top left, a heading, the two actions, then
    // the progress and a list below.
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
    auto hosted = std::make_unique<declarative::HostingView>(declarative::VStack(
        {VXProgressView(VXProgressIndicator::SpinnerAppearance::dark),
         PlainList(declarative::Group({declarative::Text("First row"), declarative::Text("Second row")}))}));
    place(std::move(hosted), window.get(), QRect(8, 106, 304, 126));
    window->makeKeyAndOrderFront();
    app.runUntil([&] { return window->isActiveWindow(); }, std::chrono::seconds(2));

    AccessibleFacts facts;
    walk(QAccessible::queryAccessibleInterface(window.get()), facts.controls);
    QWidget* widget = window.get();
    while ((widget = widget->nextInFocusChain()) != window.get()) {
        if (!(widget->focusPolicy() & Qt::TabFocus) || !widget->isVisible() || !widget->isEnabled()) continue;
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(widget);
        facts.tabOrder.push_back(node ? node->text(QAccessible::Name).toStdString() : std::string());
    }
    window->close();
    return facts;
}

std::string json(const AccessibleFacts& facts) {
    std::string controls, tabs;
    for (const auto& c : facts.controls)
        controls += std::string(controls.empty() ? "" : ", ") + "[" + quoted(c.role) + ", " + quoted(c.name) + "]";
    for (const auto& name : facts.tabOrder) tabs += std::string(tabs.empty() ? "" : ", ") + quoted(name);
    return "\"controls\": [" + controls + "], \"tabOrder\": [" + tabs + "]";
}

}  // namespace vx::gallery
