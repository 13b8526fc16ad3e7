#pragma once

#include <QColor>
#include <QPointF>
#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vx::ui {

class ViewController;
class Window;

// What a window posts on the default notification center, with the window (its
// shared_ptr) as object.
namespace WindowNotification {
inline constexpr const char* didResignKey = "NSWindowDidResignKeyNotification";
inline constexpr const char* willClose = "NSWindowWillCloseNotification";
inline constexpr const char* didResize = "NSWindowDidResizeNotification";
}  // namespace WindowNotification

// Which parts a window has, as bits.
namespace StyleMask {
inline constexpr std::uint32_t borderless = 0;
inline constexpr std::uint32_t titled = 1;
inline constexpr std::uint32_t closable = 2;
inline constexpr std::uint32_t miniaturizable = 4;
inline constexpr std::uint32_t resizable = 8;
// A panel that does not activate the application; Linux has no such thing, so only kept.
inline constexpr std::uint32_t nonactivatingPanel = 128;
inline constexpr std::uint32_t fullSizeContentView = 32768;
}  // namespace StyleMask

enum class TitleVisibility { visible = 0, hidden = 1 };
// What a screen reader is told a window is: a window, or a dialog (the window of a modal).
enum class WindowAccessibilityRole { window, dialog };
enum class WindowButtonKind { close = 0, miniaturize = 1, zoom = 2 };

// A rectangle in Qt's global coordinates (logical pixels, y down) whose origin is its
// bottom-left corner.
struct Frame {
    double x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const Frame&, const Frame&) = default;
};

// One of a titled window's standard buttons. Hiding it takes its hint off the window.
class WindowButton {
public:
    bool isHidden() const noexcept { return hidden_; }
    void setHidden(bool hidden);

private:
    friend class Window;
    WindowButton(Window& window, WindowButtonKind kind) : window_(window), kind_(kind) {}
    Window& window_;
    WindowButtonKind kind_;
    bool hidden_ = false;
};

// Deletes a window later on its own (main) thread; from another thread the delete goes
// there through the main queue, so that the hand-over is ours and visible to tools.
void deleteWindowLater(QObject* window);

// A top-level window. It lives in a shared_ptr whose deleter is deleteWindowLater(), so the
// last owner may let go on any thread or inside the window's own handlers. It keeps
// every property the application sets and applies what Qt has; it posts did-resign-key
// (deactivation), will-close (a close that is accepted, before the window hides) and
// did-resize on the default notification center. Use on the main thread.
class Window : public QWidget, public std::enable_shared_from_this<Window> {
public:
    // A window of type W (Window or a subclass), made with `args`.
    template <class W = Window, class... Args>
    static std::shared_ptr<W> make(Args&&... args) {
        W* window = new W(std::forward<Args>(args)...);
        return std::shared_ptr<W>(window, [](W* w) { deleteWindowLater(static_cast<QObject*>(w)); });
    }
    // A window whose content is the controller's view, sized to it, titled with its title.
    static std::shared_ptr<Window> withContentViewController(std::shared_ptr<ViewController> controller);

    ~Window() override;

    std::string title() const;
    void setTitle(const std::string& title);

    std::uint32_t styleMask() const noexcept { return styleMask_; }
    void setStyleMask(std::uint32_t mask);

    bool isMovable() const noexcept { return movable_; }
    void setMovable(bool movable) { movable_ = movable; }
    bool isMovableByWindowBackground() const noexcept { return movableByBackground_; }
    void setMovableByWindowBackground(bool movable) { movableByBackground_ = movable; }

    TitleVisibility titleVisibility() const noexcept { return titleVisibility_; }
    void setTitleVisibility(TitleVisibility visibility);
    bool titlebarAppearsTransparent() const noexcept { return titlebarTransparent_; }
    void setTitlebarAppearsTransparent(bool transparent);
    bool showsToolbarButton() const noexcept { return showsToolbarButton_; }
    void setShowsToolbarButton(bool shows) { showsToolbarButton_ = shows; }

    // The button, when the window is titled; null otherwise.
    WindowButton* standardWindowButton(WindowButtonKind kind);

    QColor backgroundColor() const;
    void setBackgroundColor(const QColor& color);

    const std::shared_ptr<ViewController>& contentViewController() const noexcept { return contentViewController_; }
    void setContentViewController(std::shared_ptr<ViewController> controller);
    // Makes `view` (none: nothing) the widget filling the window. The one before is taken out,
    // without a parent, so hidden at once, and returned: the caller keeps or deletes it.
    QWidget* setContentView(QWidget* view);
    // The widget filling the window, or none.
    QWidget* contentView() const;

    Frame frame() const;
    void setFrame(const Frame& frame);

    // A child window stays above this one (its transient parent) and follows its moves.
    void addChildWindow(const std::shared_ptr<Window>& child);
    void removeChildWindow(const std::shared_ptr<Window>& child);
    std::vector<std::shared_ptr<Window>> childWindows() const;
    // The window this one is a child window of, or none.
    std::shared_ptr<Window> parentWindow() const { return parent_.lock(); }

    // Shows, raises and activates the window.
    void makeKeyAndOrderFront();
    // Shows and raises the window without activating it.
    void orderFront();

    // Whether the window still takes input while another window's modal session runs
    // (Application::runModal).
    virtual bool worksWhenModal() const noexcept { return worksWhenModal_; }
    void setWorksWhenModal(bool works) noexcept { worksWhenModal_ = works; }

    // A screen reader names the window by its accessible name, else its title, else its untitled name, and
    // tells its role.
    WindowAccessibilityRole accessibilityRole() const noexcept { return accessibilityRole_; }
    void setAccessibilityRole(WindowAccessibilityRole role) noexcept { accessibilityRole_ = role; }
    const QString& untitledName() const noexcept { return untitledName_; }
    void setUntitledName(QString name) { untitledName_ = std::move(name); }

    // Whether Qt draws the window without any frame (see applyFlags()).
    bool isFrameless() const noexcept { return windowFlags().testFlag(Qt::FramelessWindowHint); }

protected:
    Window();
    bool event(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    friend class WindowButton;
    void post(const char* name);
    void applyFlags();

    std::uint32_t styleMask_ = StyleMask::titled | StyleMask::closable | StyleMask::miniaturizable | StyleMask::resizable;
    bool movable_ = true;
    bool movableByBackground_ = false;
    TitleVisibility titleVisibility_ = TitleVisibility::visible;
    bool titlebarTransparent_ = false;
    bool showsToolbarButton_ = true;
    bool worksWhenModal_ = false;
    WindowAccessibilityRole accessibilityRole_ = WindowAccessibilityRole::window;
    QString untitledName_;
    std::array<WindowButton, 3> buttons_;
    std::shared_ptr<ViewController> contentViewController_;
    std::vector<std::weak_ptr<Window>> children_;
    std::weak_ptr<Window> parent_;
    // A background drag done by hand where the platform cannot move windows itself.
    std::optional<QPointF> dragStart_;
    QPoint dragOrigin_;
};

}  // namespace vx::ui
