#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QKeySequence>

#include "declarative/Node.hpp"
#include "declarative/Widgets.hpp"
#include "ui/AccessibleInterfaces.hpp"
#include "ui/KeyEquivalent.hpp"

namespace vx::declarative {

namespace {

// A button that shows its label and draws nothing of its own.
class ButtonWidget final : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;

protected:
    void paintEvent(QPaintEvent*) override {}
};

// A push button named by its accessible name, else by the texts its label shows, else its tool tip: its
// label is a view of its own, not the button's text, which Qt's reader would look for. The label is the
// button's name, not elements of its own a reader would read again.
class ButtonInterface final : public QAccessibleWidget {
public:
    explicit ButtonInterface(ButtonWidget* button) : QAccessibleWidget(button, QAccessible::Button) {}

    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QString text(QAccessible::Text kind) const override {
        if (kind != QAccessible::Name || !widget()->accessibleName().isEmpty()) return QAccessibleWidget::text(kind);
        const QString shown = shownText(*widget());
        return shown.isEmpty() ? widget()->toolTip() : shown;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& action) override {
        if (action == pressAction() && widget()->isEnabled()) static_cast<ButtonWidget*>(widget())->click();
    }
};

// The button declares no meta-object of its own: Qt asks about it as a "QAbstractButton".
QAccessibleInterface* buttonInterface(QObject* object) {
    if (auto* button = dynamic_cast<ButtonWidget*>(object)) return new ButtonInterface(button);
    return nullptr;
}

class ButtonNode final : public Node {
public:
    ButtonNode(View label, std::function<void()> action) : label_(std::move(label)), action_(std::move(action)) {}
    const char* name() const override { return "Button"; }
    QWidget* build(BuildContext& context) const override {
        ui::addAccessibleInterface("QAbstractButton", buttonInterface);
        auto* button = new ButtonWidget;
        auto* layout = new FrameLayout(button);
        layout->setPrimary(0);
        BuildContext inner = context;
        inner.stackAxis.reset();
        // A button without a label still takes its shortcut.
        QWidget* label = buildChild(label_, inner, "label");
        layout->add(label ? label : new QWidget, Alignment::center());
        showsFocus(*button);
        const auto action = action_;
        QObject::connect(button, &QAbstractButton::clicked, button, [action] {
            if (action) action();
        });
        if (const auto& shortcut = context.environment.keyboardShortcut) {
            const QKeySequence keys = ui::keySequence(QString::fromStdString(shortcut->key), Qt::KeyboardModifiers(shortcut->modifiers));
            if (!keys.isEmpty()) new ui::KeyEquivalentFilter(keys, *button, [button] { button->click(); });
        }
        return button;
    }

private:
    View label_;
    std::function<void()> action_;
};

}  // namespace

View Button(View label, std::function<void()> action) {
    return View(std::make_shared<ButtonNode>(std::move(label), std::move(action)));
}

}  // namespace vx::declarative
