#include "VXDependencies/UI/Dep+Application.hpp"

#include <QApplication>
#include <QMetaMethod>
#include <QMetaObject>
#include <QWidget>
#include <optional>

namespace vx::NSApplication {
namespace {

std::vector<QWidget*> applicationWindows() {
    std::vector<QWidget*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isWindow()) windows.push_back(widget);
    }
    return windows;
}

// The receiver's public slot or invokable method named `selector` that takes nothing or
// one QObject*; the most derived class's first.
std::optional<QMetaMethod> actionMethod(const QObject& receiver, std::string_view selector) {
    const QMetaObject* meta = receiver.metaObject();
    for (int i = meta->methodCount() - 1; i >= 0; --i) {
        const QMetaMethod method = meta->method(i);
        if (method.access() != QMetaMethod::Public) continue;
        if (method.methodType() != QMetaMethod::Slot && method.methodType() != QMetaMethod::Method) continue;
        const QByteArray name = method.name();
        if (std::string_view(name.constData(), static_cast<std::size_t>(name.size())) != selector) continue;
        if (method.parameterCount() == 0) return method;
        if (method.parameterCount() == 1 && method.parameterMetaType(0) == QMetaType::fromType<QObject*>()) {
            return method;
        }
    }
    return std::nullopt;
}

std::vector<QObject*> responderChain() {
    std::vector<QObject*> chain;
    if (QWidget* window = QApplication::activeWindow()) {
        for (QWidget* w = window->focusWidget(); w && w != window; w = w->parentWidget()) chain.push_back(w);
        chain.push_back(window);
    }
    chain.push_back(QCoreApplication::instance());
    return chain;
}

void sendActionUpTheChain(std::string_view selector, QObject* sender) {
    for (QObject* responder : responderChain()) {
        if (!responder) continue;
        const auto method = actionMethod(*responder, selector);
        if (!method) continue;
        if (method->parameterCount() == 0) method->invoke(responder, Qt::DirectConnection);
        else method->invoke(responder, Qt::DirectConnection, Q_ARG(QObject*, sender));
        return;
    }
}

}  // namespace

Dependency Dependency::liveValue() { return Dependency{applicationWindows, sendActionUpTheChain}; }

Dependency Dependency::testValue() {
    return Dependency{[] { return std::vector<QWidget*>{}; }, [](std::string_view, QObject*) {}};
}

}  // namespace vx::NSApplication
