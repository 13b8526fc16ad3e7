#pragma once

#include <QPointF>
#include <QRectF>

#include <memory>
#include <optional>
#include <vector>

namespace vx::ui {

// The screens, the pointer and the desktop's reserved strip, read afresh on every call.
// Global coordinates, y down.
class Screens {
public:
    virtual ~Screens() = default;
    // Every screen's frame, in the desktop's order (the primary one first).
    virtual std::vector<QRectF> frames() const = 0;
    virtual QPointF pointer() const = 0;
    // The height the desktop reserves at the top of the primary screen (a panel or menu
    // bar), or none when there is no such strip.
    virtual std::optional<double> menuBarHeight() const = 0;
};

// Qt's screens, QCursor::pos() and the primary screen's geometry against its available geometry.
std::shared_ptr<Screens> liveScreens();

// Given screens, pointer and strip: for tests.
class FixedScreens final : public Screens {
public:
    FixedScreens(std::vector<QRectF> frames, QPointF pointer, std::optional<double> menuBarHeight = std::nullopt)
        : frames_(std::move(frames)), pointer_(pointer), menuBarHeight_(menuBarHeight) {}

    std::vector<QRectF> frames() const override { return frames_; }
    QPointF pointer() const override { return pointer_; }
    std::optional<double> menuBarHeight() const override { return menuBarHeight_; }

private:
    std::vector<QRectF> frames_;
    QPointF pointer_;
    std::optional<double> menuBarHeight_;
};

}  // namespace vx::ui
