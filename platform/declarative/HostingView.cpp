/*
 * Hosts a declarative view tree in a QWidget and rebuilds it when observed objects announce a
 * change. Each rebuild runs the root node's build with the host's state, swaps the new widget into
 * a FrameLayout, and subscribes once to each object the build recorded as observed. A change
 * notification queues a single rebuild on the main queue. Geometry readers under the host are
 * refreshed after layout requests and resizes.
 */
#include "declarative/HostingView.hpp"

#include <QEvent>
#include <QPointer>
#include <set>
#include <vector>

#include "combine/AnyCancellable.hpp"
#include "combine/Sink.hpp"
#include "declarative/Node.hpp"
#include "declarative/ObservableObject.hpp"
#include "declarative/Widgets.hpp"
#include "dispatch/DispatchQueue.hpp"

namespace vx::declarative {

struct HostingView::Private {
    FrameLayout* layout = nullptr;
    QPointer<QWidget> content;
    HostState state;
    std::vector<combine::AnyCancellable> subscriptions;
    // Set while a rebuild is queued, so many notifications in one turn cause one rebuild.
    bool scheduled = false;
};

HostingView::HostingView(View rootView, QWidget* parent)
    : QWidget(parent), root_(std::move(rootView)), d_(std::make_unique<Private>()) {
    d_->layout = new FrameLayout(this);
    rebuild();
}

HostingView::~HostingView() = default;

void HostingView::setRootView(View view) {
    root_ = std::move(view);
    rebuild();
}

QWidget* HostingView::contentWidget() const { return d_->content.data(); }

void HostingView::setNeedsRebuild() {
    if (d_->scheduled) return;
    d_->scheduled = true;
    // A host destroyed before the queued block runs is skipped through the QPointer.
    dispatch::DispatchQueue::main().async([self = QPointer<HostingView>(this)] {
        if (!self) return;
        self->d_->scheduled = false;
        self->rebuild();
    });
}

bool HostingView::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // Runs after Qt handled the event. Moving an ancestor sends no move event to a reader inside
    // it, yet can change the reader's frame in a named space.
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize) refreshGeometryReaders(*this);
    return handled;
}

void HostingView::rebuild() {
    HostState& state = d_->state;
    // The last build's state stays available as previous during the build and is cleared once the
    // old widgets are gone.
    state.previous = std::move(state.current);
    state.current.clear();
    state.observed.clear();
    BuildContext context;
    context.host = &state;
    QWidget* built = root_.node()->build(context);

    // Representables' widgets taken into the new tree have left the old one already; the old
    // root may be one of them.
    if (QLayoutItem* item = d_->layout->takeAt(0)) delete item;
    // Skipped when the build returned the same widget, since deleting it would destroy the new
    // content.
    if (d_->content != built) delete d_->content.data();
    state.previous.clear();
    d_->content = built;
    if (built) {
        d_->layout->add(built, Alignment::center());
        // On screen, the new widgets are laid out at once, before anything queued meanwhile
        // (preference observers) looks at them.
        if (isVisible()) {
            built->show();
            d_->layout->activate();
        }
    }

    d_->subscriptions.clear();
    std::set<const ObservableObject*> seen;
    for (const auto& object : state.observed) {
        // An object observed by several views is subscribed to once.
        if (!seen.insert(object.get()).second) continue;
        d_->subscriptions.push_back(object->objectWillChange() | combine::sink([self = QPointer<HostingView>(this)](std::monostate) {
                                        if (self) self->setNeedsRebuild();
                                    }));
    }
    updateGeometry();
}

}  // namespace vx::declarative
