/*
 * Finds a receiver's action in Qt's meta-object table and calls it at once. actionMethod picks the
 * method by name, public access and signature. invokeAction passes the sender only when that
 * method takes one argument.
 */
#include "ui/Action.hpp"

#include <QMetaMethod>
#include <QMetaObject>
#include <QObject>
#include <optional>

namespace vx::ui {

namespace {

std::optional<QMetaMethod> actionMethod(const QObject& receiver, std::string_view selector) {
    const QMetaObject* meta = receiver.metaObject();
    // Walks from the highest index down: a subclass's methods come after its bases' in the table,
    // so the most derived method of that name wins.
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

}  // namespace

bool invokeAction(QObject& receiver, std::string_view name, QObject* sender) {
    const auto method = actionMethod(receiver, name);
    if (!method) return false;
    if (method->parameterCount() == 0) return method->invoke(&receiver, Qt::DirectConnection);
    return method->invoke(&receiver, Qt::DirectConnection, Q_ARG(QObject*, sender));
}

}  // namespace vx::ui
