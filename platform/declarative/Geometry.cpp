/*
 * Builds views that read their own geometry and views that pass values up the widget tree. A
 * geometry reader builds its content from a GeometryProxy. It builds again when its size or its
 * frame in a named coordinate space changes, or when its screen position changes and the content
 * read that position. After each build it asks every preference observer above it to recompute. A
 * reported preference is a PreferenceTag object parented to the reporting view's widget. An
 * observer walks its widget descendants in child order, reduces the tags under its key, and calls
 * its action on a queued turn when the result changes.
 */
#include "declarative/Geometry.hpp"

#include <QPointer>
#include <QResizeEvent>
#include <QVariant>
#include <optional>
#include <vector>

#include "declarative/Node.hpp"
#include "declarative/Widgets.hpp"

namespace vx::declarative {

namespace {

// A value reported under a key, attached to the widget of the view that reports it.
class PreferenceTag final : public QObject {
public:
    // Parented to the reporting widget, so the tag is deleted with it and a rebuilt tree carries
    // only fresh tags.
    PreferenceTag(const std::type_info& key, std::any value, QObject* owner) : QObject(owner), key(key), value(std::move(value)) {}
    // Refers to a typeid result, which has static storage duration, so the reference outlives the
    // tag.
    const std::type_info& key;
    std::any value;
};

// Lays its content out in a FrameLayout and holds the last value it told, to compare with the
// next.
class PreferenceObserver final : public QWidget {
public:
    // When the host gives storage, last points at it, and it outlives this widget: an observer
    // rebuilt in the same place does not tell an unchanged value again. Without that storage the
    // observer keeps its own.
    PreferenceObserver(PreferenceKeyOps key, std::function<void(const std::any&)> action, std::any* last)
        : key_(std::move(key)), action_(std::move(action)), last_(last) {
        if (!last_) last_ = &own_;
    }

    // Recomputes once the widgets have settled: on a later turn of Qt's loop, once however
    // often asked meanwhile, so a passing layout is never told.
    void scheduleRecompute() {
        if (scheduled_) return;
        scheduled_ = true;
        // The queued call has this observer as its context, so Qt drops it if the observer is
        // deleted first.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared before recomputing, so a report made while the action runs schedules
                // another turn instead of being lost.
                scheduled_ = false;
                recompute();
            },
            Qt::QueuedConnection);
    }

    // Collects the values below in tree order and tells a changed result.
    void recompute() {
        std::optional<std::any> value;
        collect(*this, value);
        // With no tag below, the result is the key's default, so removing every reporting view
        // tells the default once.
        const std::any result = value ? *value : key_.defaultValue();
        // Example with a key that keeps the maximum and has default 0: tags 3 then 5 give 5, which
        // is told once; a later recompute that again finds 5 stops here.
        if (last_->has_value() && key_.equal(*last_, result)) return;
        const bool first = !last_->has_value();
        *last_ = result;
        // The default before anything was reported is no change.
        if (first && key_.equal(result, key_.defaultValue())) return;
        // The value is stored before the action runs, so a recompute the action triggers that
        // finds the same value tells nothing.
        action_(result);
    }

private:
    // Depth-first over QObject children in their order. It descends only into widgets, so tags
    // below a nested observer count for this one too.
    void collect(const QObject& object, std::optional<std::any>& value) const {
        for (const QObject* child : object.children()) {
            if (const auto* tag = dynamic_cast<const PreferenceTag*>(child)) {
                // type_info equality matches the exact key type, so tags of other keys are
                // skipped.
                if (tag->key != *key_.key) continue;
                // The first tag seeds the value. Each later tag is handed to reduce as a callable,
                // so a key that ignores it never copies it.
                if (!value)
                    value = tag->value;
                else
                    key_.reduce(*value, [tag] { return tag->value; });
            } else if (child->isWidgetType()) {
                collect(*child, value);
            }
        }
    }

    PreferenceKeyOps key_;
    std::function<void(const std::any&)> action_;
    std::any* last_;
    std::any own_;
    bool scheduled_ = false;
};

// Every observer up the chain is asked, not only the nearest, because collect also sees tags
// through nested observers.
void preferencesChanged(QWidget& from) {
    for (QWidget* widget = from.parentWidget(); widget; widget = widget->parentWidget())
        if (auto* observer = dynamic_cast<PreferenceObserver*>(widget)) observer->scheduleRecompute();
}

// The property that marks a widget as a named coordinate space.
constexpr const char* kCoordinateSpaceName = "vxCoordinateSpace";

// Expands to the room it is offered and replaces its single child whenever the proxy it would hand
// content_ reads differently.
class GeometryReaderWidget final : public QWidget {
public:
    // A hidden reader waits until it is shown. Resize and move events refresh it even when hidden.
    void refreshIfShown() {
        if (isVisible()) refresh();
    }

    GeometryReaderWidget(std::function<View(const GeometryProxy&)> content, BuildContext context)
        : content_(std::move(content)), context_(std::move(context)) {
        layout_ = new FrameLayout(this);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }
    // A small hint: with an expanding policy the reader takes what the layout offers rather than
    // sizing itself to its content.
    QSize sizeHint() const override { return {10, 10}; }

protected:
    bool event(QEvent* event) override {
        // Showing and reparenting are when the top-level window can change, so the filter is moved
        // then.
        if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange) watchWindow();
        return QWidget::event(event);
    }
    // Moving the window moves the reader on the screen without telling it.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == watched_ && event->type() == QEvent::Move) refreshIfShown();
        // Only observes: the window's events are never consumed.
        return false;
    }
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        refresh();
    }
    void moveEvent(QMoveEvent* event) override {
        QWidget::moveEvent(event);
        refresh();
    }

private:
    void watchWindow() {
        // A reader that is itself a window watches nothing; its own moveEvent covers its moves.
        QWidget* top = window() == this ? nullptr : window();
        if (top == watched_) return;
        // Removed from the old window first, so a reader moved between windows hears only the
        // current window's moves.
        if (watched_) watched_->removeEventFilter(this);
        watched_ = top;
        if (top) top->installEventFilter(this);
    }

    GeometryProxy proxy() const {
        const QSizeF room(size());
        std::vector<GeometryProxy::NamedFrame> named;
        // Walked from the parent outward, so named holds the nearest space first.
        for (const QWidget* ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
            const QVariant name = ancestor->property(kCoordinateSpaceName);
            // Example: a reader 20 px right of and 10 px below an ancestor named "list" gets frame
            // (20,10) in "list", with the reader's own size.
            if (name.isValid()) named.push_back({name.toString().toStdString(), QRectF(QPointF(mapTo(ancestor, QPoint(0, 0))), room)});
        }
        return GeometryProxy(room, QRectF(QPointF(mapToGlobal(QPoint(0, 0))), room), std::move(named));
    }

    void refresh() {
        GeometryProxy proxy = this->proxy();
        // The old proxy knows whether the content read the global frame; if it did not, a move of
        // the window alone stops here.
        if (proxy_ && proxy_->readsTheSameAs(proxy)) return;
        proxy_ = std::move(proxy);
        // The old child is deleted before the new one is built; the QPointer makes this do nothing
        // when the child is already gone.
        delete child_.data();
        // content_ reads the freshly stored proxy, whose readGlobal_ starts false, so the next
        // comparison counts the global frame only if this build asked for it.
        child_ = buildChild(content_(*proxy_), context_, "g");
        if (child_) {
            layout_->add(child_, Alignment::topLeading());
            child_->show();
        }
        // Activated at once, so the new child has its geometry before the observers' queued
        // recompute looks at it.
        layout_->activate();
        // The new content may report different preference values.
        preferencesChanged(*this);
    }

    std::function<View(const GeometryProxy&)> content_;
    BuildContext context_;
    FrameLayout* layout_;
    QPointer<QWidget> child_;
    // Empty until the first refresh, so the first refresh always builds.
    std::optional<GeometryProxy> proxy_;
    QPointer<QWidget> watched_;
};

class GeometryReaderNode final : public Node {
public:
    explicit GeometryReaderNode(std::function<View(const GeometryProxy&)> content) : content_(std::move(content)) {}
    const char* name() const override { return "GeometryReader"; }
    QWidget* build(BuildContext& context) const override {
        BuildContext inner = context;
        inner.stackAxis.reset();
        // It builds on later turns, when the host's build is over.
        inner.host = nullptr;
        // The reader keeps this context and uses it in every later rebuild, so the host is
        // cleared: observers inside a reader keep their last value themselves.
        return new GeometryReaderWidget(content_, std::move(inner));
    }

private:
    std::function<View(const GeometryProxy&)> content_;
};

class CoordinateSpaceNode final : public Modifier<CoordinateSpaceNode> {
public:
    CoordinateSpaceNode(View content, std::string name) : Modifier(std::move(content)), name_(std::move(name)) {}
    const char* name() const override { return "coordinateSpace"; }
    QWidget* build(BuildContext& context) const override {
        QWidget* widget = buildContent(context, "");
        // Content that builds nothing gets no wrapper, and the name then marks nothing.
        if (!widget) return nullptr;
        // A container of its own: a widget kept across builds never carries a stale name.
        QWidget* container = makeWrapper(widget);
        container->setProperty(kCoordinateSpaceName, QString::fromStdString(name_));
        return container;
    }

private:
    std::string name_;
};

class PreferenceNode final : public Modifier<PreferenceNode> {
public:
    PreferenceNode(View content, PreferenceKeyOps key, std::any value)
        : Modifier(std::move(content)), key_(std::move(key)), value_(std::move(value)) {}
    const char* name() const override { return "preference"; }
    QWidget* build(BuildContext& context) const override {
        QWidget* widget = buildContent(context, "");
        // Without a widget no tag exists, so the value is not reported.
        if (widget) new PreferenceTag(*key_.key, value_, widget);
        return widget;
    }

private:
    PreferenceKeyOps key_;
    std::any value_;
};

class PreferenceObserverNode final : public Modifier<PreferenceObserverNode> {
public:
    PreferenceObserverNode(View content, PreferenceKeyOps key, std::function<void(const std::any&)> action)
        : Modifier(std::move(content)), key_(std::move(key)), action_(std::move(action)) {}
    const char* name() const override { return "onPreferenceChange"; }
    QWidget* build(BuildContext& context) const override {
        // Keyed by the build path and the key's type name, so the same observer rebuilt in the
        // same place finds its last value.
        std::any* last = context.host ? &context.host->preferences[context.path + "|" + key_.key->name()] : nullptr;
        auto* observer = new PreferenceObserver(key_, action_, last);
        auto* layout = new FrameLayout(observer);
        layout->setPrimary(0);
        BuildContext inner = context;
        inner.stackAxis.reset();
        if (QWidget* widget = buildContent(inner, "")) layout->add(widget, Alignment::center());
        // The first computation is queued so it sees the whole tree, which is still being built
        // around this observer.
        observer->scheduleRecompute();
        return observer;
    }

private:
    PreferenceKeyOps key_;
    std::function<void(const std::any&)> action_;
};

}  // namespace

QRectF GeometryProxy::frame(const CoordinateSpace& space) const {
    switch (space.kind()) {
        case CoordinateSpace::Kind::local: return QRectF(QPointF(), size_);
        case CoordinateSpace::Kind::global: break;
        case CoordinateSpace::Kind::named:
            for (const NamedFrame& named : named_)
                if (named.name == space.name()) return named.frame;
            break;
    }
    // Reached for the global space and for an unknown name. Marks the proxy, so the reader also
    // rebuilds when its screen position changes.
    readGlobal_ = true;
    return global_;
}

void refreshGeometryReaders(QWidget& root) {
    // Plain widgets have no meta-object of their own: found by their C++ type. Refreshing one
    // replaces its content, readers inside it included.
    std::vector<QPointer<GeometryReaderWidget>> readers;
    for (QWidget* widget : root.findChildren<QWidget*>())
        if (auto* reader = dynamic_cast<GeometryReaderWidget*>(widget)) readers.emplace_back(reader);
    // A reader deleted by an earlier refresh in this loop has a null QPointer and is skipped.
    for (const auto& reader : readers)
        if (reader) reader->refreshIfShown();
}

View GeometryReader(std::function<View(const GeometryProxy&)> content) {
    return View(std::make_shared<GeometryReaderNode>(std::move(content)));
}

View coordinateSpace(const View& content, std::string name) {
    return View(std::make_shared<CoordinateSpaceNode>(content, std::move(name)));
}

View preference(const View& content, PreferenceKeyOps key, std::any value) {
    return View(std::make_shared<PreferenceNode>(content, std::move(key), std::move(value)));
}

View onPreferenceChange(const View& content, PreferenceKeyOps key, std::function<void(const std::any&)> action) {
    return View(std::make_shared<PreferenceObserverNode>(content, std::move(key), std::move(action)));
}

}  // namespace vx::declarative
