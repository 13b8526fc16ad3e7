#pragma once

#include <QIcon>
#include <QString>

#include "ui/Control.hpp"

class QTimer;

namespace vx::ui {

class KeyEquivalentFilter;

// Where a button shows its image against its title.
enum class ImagePosition { noImage = 0, imageOnly = 1, imageLeft = 2, imageRight = 3, imageBelow = 4, imageAbove = 5, imageOverlaps = 6 };

// A push button: a click (press and release inside) or its key equivalent sends its action.
// It is in the tab order; with the focus, Space clicks it. Accessible as a push button
// (AccessibleInterfaces.hpp).
class Button : public Control {
public:
    explicit Button(QWidget* parent = nullptr);
    ~Button() override;

    const QString& title() const noexcept { return title_; }
    void setTitle(const QString& title);
    const QIcon& image() const noexcept { return image_; }
    // The image at `size`; an invalid size takes the icon's largest own size, else 16 x 16.
    void setImage(const QIcon& image, QSize size = {});
    QSize imageSize() const noexcept { return imageSize_; }
    ImagePosition imagePosition() const noexcept { return imagePosition_; }
    void setImagePosition(ImagePosition position);
    // A bordered button draws the style's bezel; an unbordered one only its image and title.
    bool isBordered() const noexcept { return bordered_; }
    void setBordered(bool bordered);

    // One character that clicks the button from anywhere in its window: "\x1b" is Escape,
    // "\r" Return; empty for none.
    const QString& keyEquivalent() const noexcept { return keyEquivalent_; }
    void setKeyEquivalent(const QString& key);

    // Shows the button pressed for 100 ms, then sends the action. Does nothing while such a
    // click is under way.
    void performClick();
    bool isHighlighted() const noexcept { return down_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void setDown(bool down);
    bool showsTitle() const;
    bool showsImage() const;

    QString title_;
    QIcon image_;
    QSize imageSize_{16, 16};
    ImagePosition imagePosition_ = ImagePosition::noImage;
    bool bordered_ = true;
    QString keyEquivalent_;
    KeyEquivalentFilter* keyEquivalentFilter_ = nullptr;
    QTimer* clickTimer_ = nullptr;
    bool down_ = false;
    bool pressed_ = false;
};

}  // namespace vx::ui
