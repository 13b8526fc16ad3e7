#pragma once

#include <QWidget>
#include <memory>

#include "declarative/View.hpp"

namespace vx::declarative {

// A widget that shows a view: it builds its widgets from the view, and builds them again
// when an object the content observes announces a change, once per main-queue turn however
// many announcements come. Widgets made by representables stay across builds while their
// view keeps its place and kind. Use on the main thread.
class HostingView : public QWidget {
public:
    explicit HostingView(View rootView, QWidget* parent = nullptr);
    ~HostingView() override;

    const View& rootView() const noexcept { return root_; }
    // Replaces the view and builds at once.
    void setRootView(View view);
    // Builds again on a later main-queue turn; further calls before then add nothing.
    void setNeedsRebuild();
    // The widget built for the view; null when it shows nothing.
    QWidget* contentWidget() const;

protected:
    bool event(QEvent* event) override;

private:
    void rebuild();

    struct Private;
    View root_;
    std::unique_ptr<Private> d_;
};

}  // namespace vx::declarative
