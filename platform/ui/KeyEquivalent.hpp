#pragma once

#include <QKeySequence>
#include <QObject>
#include <QString>

#include <functional>

class QWidget;

namespace vx::ui {

// The key sequence of a key equivalent: "\x1b" is Escape, "\r" Return, anything else the
// key of that text; with the given modifiers.
QKeySequence keySequence(const QString& keyEquivalent, Qt::KeyboardModifiers modifiers = {});

// A widget's key equivalent in its window, a child of the widget. It comes after the widget
// with the focus and before the window's own shortcuts: it accepts the shortcut override of
// its keys when that reaches the window, so that Qt's shortcut map never sees them (a window
// shortcut on the same keys would make both ambiguous, and neither would fire), and runs
// `press` on the key press. Only while the widget is visible (however transparent) and
// enabled; otherwise the keys go on to the window. The first key of `keys` is matched with
// its modifiers exactly: a key typed with Shift needs Shift in `keys`.
class KeyEquivalentFilter final : public QObject {
public:
    KeyEquivalentFilter(const QKeySequence& keys, QWidget& widget, std::function<void()> press);
    ~KeyEquivalentFilter() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QKeyCombination keys_;
    QWidget& widget_;
    std::function<void()> press_;
};

}  // namespace vx::ui
