/*
 * Maps a recorded key code to the text its key types, through libxkbcommon. `evdevCode` turns the
 * recorded code into an evdev code, and `translate` picks a layout that has all 26 lower-case
 * letters (the active one first, otherwise the first in the keymap), builds a fresh XKB state with
 * only Num Lock locked on that layout, and reads the key's single keysym, giving dead keys their
 * spacing accent. `LiveKeyboard` keeps one X connection, XKB context and core-keyboard device id
 * under its mutex, reconnects after a connection error, and fetches the keymap and effective
 * layout on each call. `TestKeyboard` compiles its keymap once from layout names and guards its
 * active index and keymap with its mutex.
 */
#include "keyboard/Keyboard.hpp"

#include <linux/input-event-codes.h>
#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <bitset>
#include <cstdarg>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace vx::keyboard {

namespace {

// Recorded key codes name physical positions; each row is the evdev key at the same position.
constexpr std::pair<std::uint16_t, std::uint32_t> evdevCodes[] = {
    {0, KEY_A},           {1, KEY_S},           {2, KEY_D},           {3, KEY_F},
    {4, KEY_H},           {5, KEY_G},           {6, KEY_Z},           {7, KEY_X},
    {8, KEY_C},           {9, KEY_V},           {10, KEY_102ND},      {11, KEY_B},
    {12, KEY_Q},          {13, KEY_W},          {14, KEY_E},          {15, KEY_R},
    {16, KEY_Y},          {17, KEY_T},          {18, KEY_1},          {19, KEY_2},
    {20, KEY_3},          {21, KEY_4},          {22, KEY_6},          {23, KEY_5},
    {24, KEY_EQUAL},      {25, KEY_9},          {26, KEY_7},          {27, KEY_MINUS},
    {28, KEY_8},          {29, KEY_0},          {30, KEY_RIGHTBRACE}, {31, KEY_O},
    {32, KEY_U},          {33, KEY_LEFTBRACE},  {34, KEY_I},          {35, KEY_P},
    {36, KEY_ENTER},      {37, KEY_L},          {38, KEY_J},          {39, KEY_APOSTROPHE},
    {40, KEY_K},          {41, KEY_SEMICOLON},  {42, KEY_BACKSLASH},  {43, KEY_COMMA},
    {44, KEY_SLASH},      {45, KEY_N},          {46, KEY_M},          {47, KEY_DOT},
    {48, KEY_TAB},        {49, KEY_SPACE},      {50, KEY_GRAVE},      {51, KEY_BACKSPACE},
    {53, KEY_ESC},        {65, KEY_KPDOT},      {67, KEY_KPASTERISK}, {69, KEY_KPPLUS},
    {71, KEY_NUMLOCK},    {75, KEY_KPSLASH},    {76, KEY_KPENTER},    {78, KEY_KPMINUS},
    {81, KEY_KPEQUAL},    {82, KEY_KP0},        {83, KEY_KP1},        {84, KEY_KP2},
    {85, KEY_KP3},        {86, KEY_KP4},        {87, KEY_KP5},        {88, KEY_KP6},
    {89, KEY_KP7},        {91, KEY_KP8},        {92, KEY_KP9},        {93, KEY_YEN},
    {94, KEY_RO},         {95, KEY_KPCOMMA},
};

// The spacing character a dead key shows as.
constexpr std::pair<xkb_keysym_t, std::string_view> deadKeyTexts[] = {
    {XKB_KEY_dead_grave, "`"},       {XKB_KEY_dead_acute, "´"},     {XKB_KEY_dead_circumflex, "^"},
    {XKB_KEY_dead_tilde, "~"},       {XKB_KEY_dead_diaeresis, "¨"}, {XKB_KEY_dead_abovering, "˚"},
    {XKB_KEY_dead_cedilla, "¸"},     {XKB_KEY_dead_caron, "ˇ"},     {XKB_KEY_dead_macron, "¯"},
    {XKB_KEY_dead_breve, "˘"},       {XKB_KEY_dead_abovedot, "˙"},  {XKB_KEY_dead_doubleacute, "˝"},
    {XKB_KEY_dead_ogonek, "˛"},
};

// These deleters let the per-call keymap and state be unreferenced on every early return.
struct KeymapDeleter {
    void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
};
struct StateDeleter {
    void operator()(xkb_state* state) const { xkb_state_unref(state); }
};
using KeymapPtr = std::unique_ptr<xkb_keymap, KeymapDeleter>;
using StatePtr = std::unique_ptr<xkb_state, StateDeleter>;

// True when the layout's first-level symbols, over all keys, include a to z.
bool isAsciiCapable(xkb_keymap* keymap, xkb_layout_index_t layout) {
    // One bit per letter, a at bit 0; the scan stops as soon as all 26 are set.
    std::bitset<26> letters;
    const xkb_keycode_t last = xkb_keymap_max_keycode(keymap);
    for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap); key <= last && !letters.all(); ++key) {
        const xkb_keysym_t* syms = nullptr;
        // Level 0 is the key's symbol with no modifier; a key with nothing at that level gives a
        // count of 0 and adds nothing.
        const int count = xkb_keymap_key_get_syms_by_level(keymap, key, layout, 0, &syms);
        for (int i = 0; i < count; ++i) {
            // XKB_KEY_a to XKB_KEY_z are contiguous, so the difference is the letter's index:
            // XKB_KEY_c sets bit 2.
            if (syms[i] >= XKB_KEY_a && syms[i] <= XKB_KEY_z) {
                letters.set(syms[i] - XKB_KEY_a);
            }
        }
    }
    return letters.all();
}

// The `active < count` check keeps an out-of-range index (TestKeyboard accepts any) from being
// probed. With layouts "ru,us" and layout 0 active, layout 0 is tried first; if it lacks any of a
// to z, the loop returns 1.
std::optional<xkb_layout_index_t> asciiCapableLayout(xkb_keymap* keymap, xkb_layout_index_t active) {
    const xkb_layout_index_t count = xkb_keymap_num_layouts(keymap);
    if (active < count && isAsciiCapable(keymap, active)) {
        return active;
    }
    for (xkb_layout_index_t layout = 0; layout < count; ++layout) {
        if (isAsciiCapable(keymap, layout)) {
            return layout;
        }
    }
    return std::nullopt;
}

// Dead keysyms are matched against the table before the general conversion, so they yield their
// spacing character.
std::string textOf(xkb_keysym_t sym) {
    for (const auto& [dead, text] : deadKeyTexts) {
        if (sym == dead) {
            return std::string(text);
        }
    }
    char buffer[16];
    // A result of 1 or less, including a negative failure result, gives the empty string.
    const int size = xkb_keysym_to_utf8(sym, buffer, sizeof buffer);
    // The size counts the terminating NUL; 0 means the symbol has no character.
    return size > 1 ? std::string(buffer, static_cast<std::size_t>(size - 1)) : std::string();
}

// The text of the key on the keymap's ASCII-capable layout, with no modifier held and Num Lock on.
std::optional<std::string> translate(xkb_keymap* keymap, xkb_layout_index_t active, std::uint16_t virtualKeyCode) {
    // The layout is checked before the key code, so a keymap with no ASCII-capable layout gives
    // none even for an unknown code.
    const std::optional<xkb_layout_index_t> layout = asciiCapableLayout(keymap, active);
    if (!layout) {
        return std::nullopt;
    }
    // An unknown key code is a key that types nothing: "" rather than none.
    const std::optional<std::uint32_t> evdev = evdevCode(virtualKeyCode);
    if (!evdev) {
        return std::string();
    }
    // A fresh state holds no modifier of the real keyboard, so Shift or Caps Lock held now never
    // changes the result.
    StatePtr state(xkb_state_new(keymap));
    if (!state) {
        return std::nullopt;
    }
    xkb_mod_mask_t numLock = 0;
    // A keymap without a NumLock modifier leaves the mask at 0; with index 4 the mask is 0x10.
    const xkb_mod_index_t numLockIndex = xkb_keymap_mod_get_index(keymap, "NumLock");
    if (numLockIndex != XKB_MOD_INVALID) {
        numLock = xkb_mod_mask_t{1} << numLockIndex;
    }
    // Arguments are depressed, latched and locked modifiers, then depressed, latched and locked
    // layout; locking the chosen layout is what selects it.
    xkb_state_update_mask(state.get(), 0, 0, numLock, 0, 0, *layout);
    // XKB keycodes are evdev codes plus 8: KEY_A (30) reads keycode 38.
    return textOf(xkb_state_key_get_one_sym(state.get(), *evdev + 8));
}

// XKB's own messages would land on stderr; failures are seen through the results instead.
xkb_context* quietContext(xkb_context_flags flags) {
    xkb_context* context = xkb_context_new(flags);
    if (context) {
        xkb_context_set_log_fn(context, [](xkb_context*, xkb_log_level, const char*, va_list) {});
    }
    return context;
}

}  // namespace

// Linear scan of the table; positions not listed, such as 52, give none.
std::optional<std::uint32_t> evdevCode(std::uint16_t virtualKeyCode) {
    for (const auto& [code, evdev] : evdevCodes) {
        if (code == virtualKeyCode) {
            return evdev;
        }
    }
    return std::nullopt;
}

LiveKeyboard::LiveKeyboard(std::string displayName) : displayName_(std::move(displayName)) {}

// The lock keeps the teardown from overlapping a call still running on another thread.
LiveKeyboard::~LiveKeyboard() {
    std::lock_guard lock(mutex_);
    disconnectLocked();
}

// Called with mutex_ held. A connection that has gone into error is dropped first, so this call
// reconnects instead of failing for good.
bool LiveKeyboard::connectLocked() const {
    if (connection_ && xcb_connection_has_error(connection_)) {
        disconnectLocked();
    }
    if (connection_) {
        return true;
    }
    // An empty display name falls back to $DISPLAY; unset or empty gives false without trying to
    // connect.
    const char* name = displayName_.empty() ? std::getenv("DISPLAY") : displayName_.c_str();
    if (!name || !*name) {
        return false;
    }
    // xcb_connect returns a connection object even on failure, so success is judged by
    // xcb_connection_has_error below.
    connection_ = xcb_connect(name, nullptr);
    if (xcb_connection_has_error(connection_) ||
        !xkb_x11_setup_xkb_extension(connection_, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr)) {
        disconnectLocked();
        return false;
    }
    // A negative id means no core keyboard was found.
    deviceId_ = xkb_x11_get_core_keyboard_device_id(connection_);
    context_ = quietContext(XKB_CONTEXT_NO_FLAGS);
    if (deviceId_ < 0 || !context_) {
        disconnectLocked();
        return false;
    }
    return true;
}

// Each part is checked before release, so this also clears a connection that was only partly set
// up.
void LiveKeyboard::disconnectLocked() const {
    if (context_) {
        xkb_context_unref(context_);
        context_ = nullptr;
    }
    if (connection_) {
        xcb_disconnect(connection_);
        connection_ = nullptr;
    }
    deviceId_ = -1;
}

std::optional<std::string> LiveKeyboard::typedText(std::uint16_t virtualKeyCode) const {
    std::lock_guard lock(mutex_);
    if (!connectLocked()) {
        return std::nullopt;
    }
    // Keymap and state are built per call, so a layout change on the server shows at the next
    // call.
    KeymapPtr keymap(xkb_x11_keymap_new_from_device(context_, connection_, deviceId_, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!keymap) {
        return std::nullopt;
    }
    StatePtr state(xkb_x11_state_new_from_device(keymap.get(), connection_, deviceId_));
    if (!state) {
        return std::nullopt;
    }
    // The effective layout combines the base, latched and locked groups.
    const xkb_layout_index_t active = xkb_state_serialize_layout(state.get(), XKB_STATE_LAYOUT_EFFECTIVE);
    return translate(keymap.get(), active, virtualKeyCode);
}

const LiveKeyboard& liveKeyboard() {
    // A function-local static: built on the first call, once, even under concurrent first calls.
    static const LiveKeyboard keyboard;
    return keyboard;
}

TestKeyboard::TestKeyboard(const std::string& layouts, std::size_t activeLayout) : activeLayout_(activeLayout) {
    // No environment names, so XKB_DEFAULT_* variables cannot change the keymap a test compiles.
    context_ = quietContext(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    if (!context_) {
        throw std::invalid_argument("no XKB context");
    }
    // Rules, model, layouts, empty variant and empty options.
    const xkb_rule_names names{"evdev", "pc105", layouts.c_str(), "", ""};
    keymap_ = xkb_keymap_new_from_names(context_, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap_) {
        // The destructor does not run when the constructor throws, so the context is released
        // here.
        xkb_context_unref(context_);
        throw std::invalid_argument("the layouts \"" + layouts + "\" do not compile");
    }
}

TestKeyboard::~TestKeyboard() {
    xkb_keymap_unref(keymap_);
    xkb_context_unref(context_);
}

// Any index is accepted; one past the keymap's layouts makes asciiCapableLayout search from layout
// 0.
void TestKeyboard::setActiveLayout(std::size_t index) {
    std::lock_guard lock(mutex_);
    activeLayout_ = index;
}

std::optional<std::string> TestKeyboard::typedText(std::uint16_t virtualKeyCode) const {
    // States take references on the keymap, and its count is not atomic.
    std::lock_guard lock(mutex_);
    return translate(keymap_, static_cast<xkb_layout_index_t>(activeLayout_), virtualKeyCode);
}

}  // namespace vx::keyboard
