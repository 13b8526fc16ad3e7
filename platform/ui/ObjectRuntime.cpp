/*
 * Stores values on QObjects in child holder objects, found by object name and type, and posts work
 * to the main thread by way of a global queue and then the main queue.
 */
#include "ui/ObjectRuntime.hpp"

#include <QObject>
#include <QString>
#include <utility>

#include "dispatch/DispatchQueue.hpp"

namespace vx::ui {

namespace {

class AssociatedObject final : public QObject {
public:
    // Parenting to the receiver makes Qt delete the holder, and the value with it, when the
    // receiver is destroyed.
    AssociatedObject(QObject& receiver, const char* key) : QObject(&receiver) { setObjectName(QString::fromLatin1(key)); }
    std::shared_ptr<void> value;
};

AssociatedObject* holder(const QObject& receiver, const char* key) {
    for (QObject* child : receiver.children()) {
        // Both name and type must match, so an unrelated child with the same name is ignored.
        if (child->objectName() != QLatin1String(key)) continue;
        if (auto* held = dynamic_cast<AssociatedObject*>(child)) return held;
    }
    return nullptr;
}

}  // namespace

void setAssociatedObject(QObject& receiver, const char* key, std::shared_ptr<void> value) {
    AssociatedObject* held = holder(receiver, key);
    if (!held) {
        // Clearing a key that was never set creates no holder; clearing one that exists keeps its
        // holder, now holding an empty value.
        if (!value) return;
        held = new AssociatedObject(receiver, key);
    }
    // The old value goes when this returns, so its release may look at the new one.
    std::swap(held->value, value);
}

std::shared_ptr<void> associatedObject(const QObject& receiver, const char* key) {
    AssociatedObject* held = holder(receiver, key);
    return held ? held->value : nullptr;
}

void performOnMainThread(std::function<void()> work) {
    dispatch::DispatchQueue::global(dispatch::QoS::userInitiated).async([work = std::move(work)]() mutable {
        dispatch::DispatchQueue::main().async(std::move(work));
    });
}

}  // namespace vx::ui
