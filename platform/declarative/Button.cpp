#include <QAbstractButton>
#include <QCoreApplication>
#include <QKeyEvent>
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

// A button's keyboard shortcut in its window. It comes after the widget with the focus and
// before the window's own shortcuts, as a view's key equivalent does: it accepts the shortcut
// override of its keys when that reaches the window, so that Qt's shortcut map never sees
// them (a window shortcut on the same keys would make both ambiguous, and neither would
// fire), and clicks the button on the key press. Like a shortcut, it works while the button
// is visible, however transparent.
class KeyEquivalent final : public QObject {
public:
    KeyEquivalent(const QKeySequence& keys, QAbstractButton* button) : QObject(button), keys_(keys[0]), button_(button) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~KeyEquivalent() override {
        if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        const QKeyCombination pressed(key->modifiers() & ~Qt::KeypadModifier, Qt::Key(key->key()));
        // Seen when it reaches the window: no widget with the focus (a text field) took it.
        if (pressed != keys_ || watched != button_->window() || !button_->isVisible()) return false;
        key->accept();
        if (type == QEvent::KeyPress && button_->isEnabled()) button_->click();
        return true;
    }

private:
    QKeyCombination keys_;
    QAbstractButton* button_;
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
            if (!keys.isEmpty()) new KeyEquivalent(keys, button);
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
