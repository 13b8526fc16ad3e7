#pragma once

#include <QSizeF>
#include <QWidget>
#include <array>
#include <functional>

#include "ui/LayoutPriority.hpp"

namespace vx::ui {

class Layer;

// What changed on a view that constraint layout reads.
enum class LayoutChange {
    translatesAutoresizingMask,
    contentHugging,
    compressionResistance,
    intrinsicContentSize,
};

// A plain view: a widget that may be backed by a layer and that carries what constraint
// layout reads of it. It draws nothing itself. Use on the main thread.
class View : public QWidget {
public:
    // A side without an intrinsic size.
    static constexpr double noIntrinsicMetric = -1;

    explicit View(QWidget* parent = nullptr);
    ~View() override;

    // Makes or removes the view's layer.
    bool wantsLayer() const noexcept;
    void setWantsLayer(bool wants);
    // The layer, when the view wants one.
    Layer* layer() const noexcept;

    // True by default: the frame set on the view is kept as it is.
    bool translatesAutoresizingMaskIntoConstraints() const noexcept { return translatesMask_; }
    void setTranslatesAutoresizingMaskIntoConstraints(bool translates);

    LayoutPriority contentHuggingPriority(Orientation orientation) const noexcept;
    void setContentHuggingPriority(LayoutPriority priority, Orientation orientation);
    LayoutPriority contentCompressionResistancePriority(Orientation orientation) const noexcept;
    void setContentCompressionResistancePriority(LayoutPriority priority, Orientation orientation);

    // The size the content asks for: sizeHint(), each invalid side noIntrinsicMetric.
    QSizeF intrinsicContentSize() const;
    // Tells layout that intrinsicContentSize() changed; subclasses call it when their content does.
    void invalidateIntrinsicContentSize();

    // One observer for the process, set by the layout layer: told of every change above.
    using LayoutObserver = std::function<void(View&, LayoutChange)>;
    static void setLayoutObserver(LayoutObserver observer);

private:
    void notify(LayoutChange change);

    bool translatesMask_ = true;
    std::array<LayoutPriority, 2> hugging_{LayoutPriorities::defaultLow, LayoutPriorities::defaultLow};
    std::array<LayoutPriority, 2> resistance_{LayoutPriorities::defaultHigh, LayoutPriorities::defaultHigh};
};

}  // namespace vx::ui
