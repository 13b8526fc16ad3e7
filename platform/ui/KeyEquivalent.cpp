/*
 * Turns a one-character key equivalent into a key sequence and watches every key event in the
 * application for it. The filter is a child of its widget and claims a matching key only when the
 * key reaches that widget's window.
 */
#include "ui/KeyEquivalent.hpp"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

#include <utility>

namespace vx::ui {

QKeySequence keySequence(const QString& keyEquivalent, Qt::KeyboardModifiers modifiers) {
    if (keyEquivalent == QStringLiteral("\x1b")) return QKeySequence(QKeyCombination(modifiers, Qt::Key_Escape));
    if (keyEquivalent == QStringLiteral("\r")) return QKeySequence(QKeyCombination(modifiers, Qt::Key_Return));
    // Without modifiers the text is parsed as it is; with them, only the first parsed key is kept,
    // joined to the modifiers.
    if (!modifiers) return QKeySequence(keyEquivalent);
    const QKeySequence plain(keyEquivalent);
    if (plain.isEmpty()) return plain;
    return QKeySequence(QKeyCombination(modifiers, plain[0].key()));
}

KeyEquivalentFilter::KeyEquivalentFilter(const QKeySequence& keys, QWidget& widget, std::function<void()> press)
    : QObject(&widget), keys_(keys[0]), widget_(widget), press_(std::move(press)) {
    QCoreApplication::instance()->installEventFilter(this);
}

KeyEquivalentFilter::~KeyEquivalentFilter() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

bool KeyEquivalentFilter::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // The keypad modifier is dropped, so a keypad key compares like the same key elsewhere.
    const QKeyCombination pressed(key->modifiers() & ~Qt::KeypadModifier, Qt::Key(key->key()));
    // Seen when it reaches the window: no widget with the focus (a text field) took it.
    if (pressed != keys_ || watched != widget_.window() || !widget_.isVisible() || !widget_.isEnabled()) return false;
    key->accept();
    // Accepting ShortcutOverride keeps the key from any shortcut; the press runs only on the
    // KeyPress that follows.
    if (type == QEvent::KeyPress && press_) press_();
    return true;
}

}  // namespace vx::ui
