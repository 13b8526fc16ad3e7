#include "ui/AccessibleInterfaces.hpp"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QKeySequence>
#include <algorithm>
#include <cstring>
#include <vector>

#include "ui/Button.hpp"
#include "ui/KeyEquivalent.hpp"
#include "ui/ProgressIndicator.hpp"
#include "ui/TextField.hpp"
#include "ui/Window.hpp"

namespace vx::ui {

namespace {

class ButtonInterface final : public QAccessibleWidget {
public:
    explicit ButtonInterface(Button* button) : QAccessibleWidget(button, QAccessible::Button) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) {
            if (!button().accessibleName().isEmpty()) return button().accessibleName();
            if (!button().title().isEmpty()) return button().title();
            return button().toolTip();
        }
        if (kind == QAccessible::Accelerator) return keySequence(button().keyEquivalent()).toString(QKeySequence::NativeText);
        return QAccessibleWidget::text(kind);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.pressed = button().isHighlighted();
        return state;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& action) override {
        if (action == pressAction() && button().isEnabled()) button().performClick();
    }

private:
    Button& button() const { return *static_cast<Button*>(widget()); }
};

class ProgressIndicatorInterface final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit ProgressIndicatorInterface(ProgressIndicator* indicator)
        : QAccessibleWidget(indicator, QAccessible::ProgressBar) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.busy = indicator().isAnimating();
        if (!indicator().isAnimating() && !indicator().isDisplayedWhenStopped()) state.invisible = true;
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    // Indeterminate: no amount of progress, the convention for a busy indicator.
    QVariant currentValue() const override { return 0; }
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return 0; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 0; }

private:
    ProgressIndicator& indicator() const { return *static_cast<ProgressIndicator*>(widget()); }
};

class TextFieldInterface final : public QAccessibleWidget {
public:
    // The role follows editability as it changes: role() answers, not the one given here.
    explicit TextFieldInterface(TextField* field) : QAccessibleWidget(field, QAccessible::StaticText) {}

    QAccessible::Role role() const override {
        return field().isEditable() ? QAccessible::EditableText : QAccessible::StaticText;
    }
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name && field().accessibleName().isEmpty()) {
            if (!field().isEditable()) return field().stringValue();
            if (QAccessibleInterface* label = titleElement()) return label->text(QAccessible::Name);
        }
        if (kind == QAccessible::Value && field().isEditable()) return field().stringValue();
        return QAccessibleWidget::text(kind);
    }
    // The field is labelled by its title element; a label is the label of the fields that name it their title
    // element in its window.
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation match) const override {
        auto found = QAccessibleWidget::relations(match);
        if ((match & QAccessible::Labelled) && titleElement()) found.append({titleElement(), QAccessible::Labelled});
        if (match & QAccessible::Label) {
            for (TextField* other : field().window()->findChildren<TextField*>()) {
                if (other->titleElement() == &field())
                    found.append({QAccessible::queryAccessibleInterface(other), QAccessible::Label});
            }
        }
        return found;
    }

private:
    TextField& field() const { return *static_cast<TextField*>(widget()); }
    QAccessibleInterface* titleElement() const {
        QWidget* label = field().titleElement();
        return label ? QAccessible::queryAccessibleInterface(label) : nullptr;
    }
};

// A window is a window or a dialog; Qt's own interface names it by its accessible name, else its title; an
// untitled one has its untitled name.
class WindowInterface final : public QAccessibleWidget {
public:
    explicit WindowInterface(Window* window) : QAccessibleWidget(window, QAccessible::Window) {}

    QAccessible::Role role() const override {
        return target().accessibilityRole() == WindowAccessibilityRole::dialog ? QAccessible::Dialog : QAccessible::Window;
    }
    QString text(QAccessible::Text kind) const override {
        const QString text = QAccessibleWidget::text(kind);
        return kind == QAccessible::Name && text.isEmpty() ? target().untitledName() : text;
    }

private:
    Window& target() const { return *static_cast<Window*>(widget()); }
};

struct AddedMaker {
    const char* className;
    AccessibleInterfaceMaker make;
};

std::vector<AddedMaker>& addedMakers() {
    static std::vector<AddedMaker> makers;
    return makers;
}

// Qt asks once for each class of the object's meta-object chain: the first answer counts. Our controls
// declare no meta-object of their own, so they are asked about as "QWidget"; the object itself is not
// touched before that, since Qt also asks about objects of libraries built without type information
// (the browser engine's), even while they are made or destroyed. The added makers are guarded alike; those
// for any class come first, since they claim objects by what they belong to (a list's rows).
QAccessibleInterface* interfaceFor(const QString& className, QObject* object) {
    if (!object) return nullptr;
    for (const AddedMaker& added : addedMakers()) {
        if (added.className != nullptr) continue;
        if (QAccessibleInterface* made = added.make(object)) return made;
    }
    if (className == QLatin1String("QWidget")) {
        if (auto* button = dynamic_cast<Button*>(object)) return new ButtonInterface(button);
        if (auto* indicator = dynamic_cast<ProgressIndicator*>(object)) return new ProgressIndicatorInterface(indicator);
        if (auto* field = dynamic_cast<TextField*>(object)) return new TextFieldInterface(field);
        if (auto* window = dynamic_cast<Window*>(object)) return new WindowInterface(window);
    }
    for (const AddedMaker& added : addedMakers()) {
        if (added.className == nullptr || className != QLatin1String(added.className)) continue;
        if (QAccessibleInterface* made = added.make(object)) return made;
    }
    return nullptr;
}

}  // namespace

void installAccessibleInterfaces() {
    static const bool installed = [] {
        QAccessible::installFactory(interfaceFor);
        return true;
    }();
    (void)installed;
}

void addAccessibleInterface(const char* className, AccessibleInterfaceMaker make) {
    auto& makers = addedMakers();
    const bool added = std::any_of(makers.begin(), makers.end(), [&](const AddedMaker& m) {
        const bool sameName = m.className == nullptr || className == nullptr ? m.className == className
                                                                              : std::strcmp(m.className, className) == 0;
        return m.make == make && sameName;
    });
    if (!added) makers.push_back({className, make});
    installAccessibleInterfaces();
}

}  // namespace vx::ui
