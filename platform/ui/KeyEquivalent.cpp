#include "ui/KeyEquivalent.hpp"

namespace vx::ui {

QKeySequence keySequence(const QString& keyEquivalent, Qt::KeyboardModifiers modifiers) {
    if (keyEquivalent == QStringLiteral("\x1b")) return QKeySequence(QKeyCombination(modifiers, Qt::Key_Escape));
    if (keyEquivalent == QStringLiteral("\r")) return QKeySequence(QKeyCombination(modifiers, Qt::Key_Return));
    if (!modifiers) return QKeySequence(keyEquivalent);
    const QKeySequence plain(keyEquivalent);
    if (plain.isEmpty()) return plain;
    return QKeySequence(QKeyCombination(modifiers, plain[0].key()));
}

}  // namespace vx::ui
