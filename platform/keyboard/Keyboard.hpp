#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

// libxkbcommon's and libxcb's types; their headers stay in the .cpp files.
struct xkb_context;
struct xkb_keymap;
struct xcb_connection_t;

namespace vx::keyboard {

// The evdev code of the key at the physical position that `virtualKeyCode` (a key code as recorded
// shortcuts store it) names; none for a code with no such key. The xkb keycode is this + 8.
std::optional<std::uint32_t> evdevCode(std::uint16_t virtualKeyCode);

// The keyboard layouts in use, read through libxkbcommon.
class Keyboard {
public:
    virtual ~Keyboard() = default;

    // The text the key types with no modifier held (Num Lock on) on the current ASCII-capable
    // layout: the active layout when it has all 26 lower-case ASCII letters, otherwise the first
    // one of the keymap that has. A dead key gives its spacing accent. "" for a code with no key
    // or a key that types no character; none when there is no keymap or no ASCII-capable layout.
    virtual std::optional<std::string> typedText(std::uint16_t virtualKeyCode) const = 0;
};

// The X server's core keyboard. The keymap and the effective layout are fetched anew on every call,
// so a change of layout shows at once; the connection is kept, and made again after a failure.
// Safe to call from any thread.
class LiveKeyboard final : public Keyboard {
public:
    // `displayName` empty means $DISPLAY. Nothing is opened until the first call.
    explicit LiveKeyboard(std::string displayName = {});
    ~LiveKeyboard() override;
    LiveKeyboard(const LiveKeyboard&) = delete;
    LiveKeyboard& operator=(const LiveKeyboard&) = delete;

    std::optional<std::string> typedText(std::uint16_t virtualKeyCode) const override;

private:
    bool connectLocked() const;
    void disconnectLocked() const;

    std::string displayName_;
    mutable std::mutex mutex_;
    mutable xcb_connection_t* connection_ = nullptr;
    mutable xkb_context* context_ = nullptr;
    mutable std::int32_t deviceId_ = -1;
};

// The process's live keyboard, on $DISPLAY.
const LiveKeyboard& liveKeyboard();

// A keymap compiled from layout names with the system's XKB data (rules "evdev", model "pc105"),
// with an active layout that tests can change. Safe to call from any thread.
class TestKeyboard final : public Keyboard {
public:
    // `layouts` is comma-separated, as "ru,us". Throws std::invalid_argument when they do not compile.
    explicit TestKeyboard(const std::string& layouts, std::size_t activeLayout = 0);
    ~TestKeyboard() override;
    TestKeyboard(const TestKeyboard&) = delete;
    TestKeyboard& operator=(const TestKeyboard&) = delete;

    void setActiveLayout(std::size_t index);

    std::optional<std::string> typedText(std::uint16_t virtualKeyCode) const override;

private:
    mutable std::mutex mutex_;
    xkb_context* context_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    std::size_t activeLayout_ = 0;
};

}  // namespace vx::keyboard
