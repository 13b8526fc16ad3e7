#include <QAbstractButton>
#include <QKeySequence>

#include "declarative/Node.hpp"
#include "declarative/Widgets.hpp"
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

class ButtonNode final : public Node {
public:
    ButtonNode(View label, std::function<void()> action) : label_(std::move(label)), action_(std::move(action)) {}
    const char* name() const override { return "Button"; }
    QWidget* build(BuildContext& context) const override {
        auto* button = new ButtonWidget;
        auto* layout = new FrameLayout(button);
        layout->setPrimary(0);
        BuildContext inner = context;
        inner.stackAxis.reset();
        // A button without a label still takes its shortcut.
        QWidget* label = buildChild(label_, inner, "label");
        layout->add(label ? label : new QWidget, Alignment::center());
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
