/*
 * Implements Screens with Qt's live screen list, cursor position and primary-screen geometry,
 * querying Qt anew on each call.
 */
#include "ui/Screens.hpp"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace vx::ui {

namespace {

class LiveScreens final : public Screens {
public:
    std::vector<QRectF> frames() const override {
        std::vector<QRectF> result;
        for (const QScreen* screen : QGuiApplication::screens()) {
            result.emplace_back(screen->geometry());
        }
        return result;
    }

    QPointF pointer() const override { return QCursor::pos(); }

    std::optional<double> menuBarHeight() const override {
        const QScreen* primary = QGuiApplication::primaryScreen();
        if (primary == nullptr) {
            return std::nullopt;
        }
        // The strip is the gap between the primary screen's top and its available area's top; for
        // example, a geometry top of 0 and an available top of 27 give 27.
        const int strip = primary->availableGeometry().top() - primary->geometry().top();
        // A zero or negative gap gives none.
        if (strip <= 0) {
            return std::nullopt;
        }
        return static_cast<double>(strip);
    }
};

}  // namespace

std::shared_ptr<Screens> liveScreens() { return std::make_shared<LiveScreens>(); }

}  // namespace vx::ui
