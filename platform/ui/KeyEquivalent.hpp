#pragma once

#include <QKeySequence>
#include <QString>

namespace vx::ui {

// The key sequence of a key equivalent: "\x1b" is Escape, "\r" Return, anything else the
// key of that text; with the given modifiers.
QKeySequence keySequence(const QString& keyEquivalent, Qt::KeyboardModifiers modifiers = {});

}  // namespace vx::ui
