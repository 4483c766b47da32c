// X11 backend of the input simulator: XTest fake input on the X server the desktop runs on.
//
// Characters: a key value is the character the viewer's own layout produced, so the host types exactly that
// character. When the current keymap has a key that yields it in the present Shift state, that key is pressed
// (so shortcuts such as Ctrl+C reach applications as the real key). Otherwise one of the keymap's unused
// keycodes is bound to the character for the moment and pressed, as xdotool does; bound keycodes are reused
// least recently used first and never rebound while held down.

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <chrono>
#include <list>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "capture/x11/monitors_x11.h"
#include "capture/x11/x_connection.h"
#include "input/input_simulator.h"
#include "input/x11/keysyms_x11.h"

namespace kvn::input {
namespace {

/// After a failed connection attempt, the next one waits this long, so events during an X outage stay cheap.
constexpr std::chrono::seconds kReconnectInterval{1};
/// How long a monitor listing is reused for pointer placement. Asking the server on every move would make
/// each move wait behind the server's work on the previous ones; a hot-plug or resolution change (RandR
/// screen-change event) refreshes at once, a monitor layout redefined by hand is seen within this time.
constexpr std::chrono::milliseconds kMonitorListMaxAge{250};
constexpr unsigned kButtonWheelUp = 4;
constexpr unsigned kButtonWheelDown = 5;
constexpr unsigned kButtonWheelLeft = 6;
constexpr unsigned kButtonWheelRight = 7;

}  // namespace

struct InputSimulator::Backend {
    std::mutex mutex;  // the connection and the keymap state; every backend call holds it
    std::optional<capture::x11::XConnection> connection;
    std::optional<capture::x11::MonitorQuery> monitors;
    std::chrono::steady_clock::time_point next_attempt{};
    int randr_event_base = -1;
    std::optional<std::vector<capture::DesktopRect>> monitor_rects;
    std::chrono::steady_clock::time_point monitor_rects_at{};

    int min_keycode = 0;
    int max_keycode = 0;
    int syms_per_code = 0;
    std::vector<KeySym> keymap;  // (max - min + 1) × syms_per_code

    std::vector<KeyCode> spare;           // keycodes that were unused when we connected
    std::list<KeyCode> spare_order;       // least recently used first
    std::map<KeyCode, KeySym> spare_bound;
    std::map<KeySym, KeyCode> held;       // keysym → keycode pressed for it and not yet released

    ::Display* display() {
        if (connection && !connection->lost()) return connection->get();
        const auto now = std::chrono::steady_clock::now();
        if (now < next_attempt) return nullptr;
        next_attempt = now + kReconnectInterval;
        reset();
        auto opened = capture::x11::XConnection::open({});
        if (!opened) return nullptr;
        int event_base = 0;
        int error_base = 0;
        int major = 0;
        int minor = 0;
        bool has_xtest = false;
        {
            capture::x11::ExtensionUse in_use;
            has_xtest = XTestQueryExtension(opened.value().get(), &event_base, &error_base, &major, &minor) != 0;
        }
        if (!has_xtest) return nullptr;
        connection.emplace(std::move(opened.value()));
        monitors.emplace(connection->get());
        {
            capture::x11::ExtensionUse in_use;
            int randr_error_base = 0;
            if (XRRQueryExtension(connection->get(), &randr_event_base, &randr_error_base)) {
                XRRSelectInput(connection->get(), XDefaultRootWindow(connection->get()), RRScreenChangeNotifyMask);
            } else {
                randr_event_base = -1;
            }
        }
        load_keymap();
        find_spare_keycodes();
        return connection->get();
    }

    void reset() {
        monitor_rects.reset();
        monitors.reset();
        connection.reset();
        keymap.clear();
        spare.clear();
        spare_order.clear();
        spare_bound.clear();
        held.clear();
    }

    void load_keymap() {
        ::Display* dpy = connection->get();
        XDisplayKeycodes(dpy, &min_keycode, &max_keycode);
        const int count = max_keycode - min_keycode + 1;
        KeySym* syms = XGetKeyboardMapping(dpy, static_cast<KeyCode>(min_keycode), count, &syms_per_code);
        keymap.assign(syms, syms + static_cast<std::ptrdiff_t>(count) * syms_per_code);
        XFree(syms);
    }

    void find_spare_keycodes() {
        for (int code = min_keycode; code <= max_keycode; ++code) {
            const KeySym* syms = row(static_cast<KeyCode>(code));
            if (std::all_of(syms, syms + syms_per_code, [](KeySym s) { return s == NoSymbol; })) {
                spare.push_back(static_cast<KeyCode>(code));
                spare_order.push_back(static_cast<KeyCode>(code));
            }
        }
    }

    const KeySym* row(KeyCode code) const {
        return keymap.data() + static_cast<std::ptrdiff_t>(code - min_keycode) * syms_per_code;
    }

    /// Another client changed the keyboard mapping: reread it before looking keys up.
    void process_events() {
        ::Display* dpy = connection->get();
        bool remapped = false;
        while (XPending(dpy) > 0) {
            XEvent event;
            XNextEvent(dpy, &event);
            if (event.type == MappingNotify) {
                XRefreshKeyboardMapping(&event.xmapping);
                remapped = true;
            } else if (randr_event_base >= 0 && event.type == randr_event_base + RRScreenChangeNotify) {
                monitor_rects.reset();
            }
        }
        if (remapped) load_keymap();
    }

    /// The keysym a keycode yields in the first group with Shift up or down (core protocol rules).
    KeySym effective(KeyCode code, bool shift) const {
        if (syms_per_code < 1) return NoSymbol;
        const KeySym* syms = row(code);
        if (!shift) return syms[0];
        const KeySym shifted = syms_per_code > 1 ? syms[1] : NoSymbol;
        if (shifted != NoSymbol) return shifted;
        KeySym lower = NoSymbol;
        KeySym upper = NoSymbol;
        XConvertCase(syms[0], &lower, &upper);
        return upper;
    }

    bool shift_down() {
        ::Display* dpy = connection->get();
        XkbStateRec state{};
        if (XkbGetState(dpy, XkbUseCoreKbd, &state) != Success) return false;
        return (state.mods & ShiftMask) != 0;
    }

    std::optional<KeyCode> keycode_for(KeySym sym) {
        if (keymap.empty()) return std::nullopt;
        const bool shift = shift_down();
        for (int code = min_keycode; code <= max_keycode; ++code) {
            if (spare_bound.count(static_cast<KeyCode>(code)) != 0) continue;
            if (effective(static_cast<KeyCode>(code), shift) == sym) return static_cast<KeyCode>(code);
        }
        return std::nullopt;
    }

    bool is_held(KeyCode code) const {
        return std::any_of(held.begin(), held.end(), [code](const auto& entry) { return entry.second == code; });
    }

    /// Binds `sym` to a spare keycode (the one already bound to it, or the least recently used free one).
    std::optional<KeyCode> bind_spare(KeySym sym) {
        ::Display* dpy = connection->get();
        for (const auto& [code, bound] : spare_bound) {
            if (bound == sym) {
                spare_order.remove(code);
                spare_order.push_back(code);
                return code;
            }
        }
        for (KeyCode code : spare_order) {
            if (is_held(code)) continue;
            // The same symbol on both levels, so the Shift state does not matter.
            KeySym syms[2] = {sym, sym};
            capture::x11::XErrorTrap trap(dpy);
            XChangeKeyboardMapping(dpy, code, 2, syms, 1);
            if (trap.sync() != 0) return std::nullopt;
            spare_bound[code] = sym;
            spare_order.remove(code);
            spare_order.push_back(code);
            load_keymap();
            return code;
        }
        return std::nullopt;
    }

    bool press_keysym(KeySym sym, KeyDirection direction) {
        ::Display* dpy = display();
        if (!dpy || sym == NoSymbol) return false;
        process_events();
        std::optional<KeyCode> code;
        if (direction == KeyDirection::Release) {
            if (auto it = held.find(sym); it != held.end()) {
                code = it->second;
                held.erase(it);
            }
        }
        if (!code) code = keycode_for(sym);
        if (!code) code = bind_spare(sym);
        if (!code) return false;
        if (direction == KeyDirection::Press) held[sym] = *code;
        capture::x11::ExtensionUse in_use;
        const Bool sent = XTestFakeKeyEvent(dpy, *code, direction == KeyDirection::Press ? True : False, CurrentTime);
        XFlush(dpy);
        return sent != 0 && !connection->lost();
    }
};

InputSimulator& InputSimulator::instance() {
    // Never destroyed: events may still arrive from other threads while the process ends.
    static InputSimulator* simulator = new InputSimulator();
    return *simulator;
}

InputSimulator::InputSimulator() : backend_(std::make_unique<Backend>()) {}
InputSimulator::~InputSimulator() = default;

std::optional<std::vector<capture::DesktopRect>> InputSimulator::display_rects() {
    std::lock_guard lock(backend_->mutex);
    if (!backend_->display()) return std::nullopt;
    backend_->process_events();
    const auto now = std::chrono::steady_clock::now();
    if (backend_->monitor_rects && now - backend_->monitor_rects_at < kMonitorListMaxAge) return backend_->monitor_rects;
    auto monitors = backend_->monitors->monitors();
    if (!monitors) return std::nullopt;
    std::vector<capture::DesktopRect> rects;
    for (const auto& monitor : monitors.value()) rects.push_back(monitor.rect);
    backend_->monitor_rects = rects;
    backend_->monitor_rects_at = now;
    return rects;
}

bool InputSimulator::move_to(PixelPoint desktop) {
    std::lock_guard lock(backend_->mutex);
    ::Display* dpy = backend_->display();
    if (!dpy) return false;
    capture::x11::ExtensionUse in_use;
    const Bool sent = XTestFakeMotionEvent(dpy, XDefaultScreen(dpy), desktop.x, desktop.y, CurrentTime);
    XFlush(dpy);
    return sent != 0 && !backend_->connection->lost();
}

bool InputSimulator::button(MouseButton button, KeyDirection direction) {
    std::lock_guard lock(backend_->mutex);
    ::Display* dpy = backend_->display();
    if (!dpy) return false;
    capture::x11::ExtensionUse in_use;
    const unsigned number = button == MouseButton::Left ? 1 : button == MouseButton::Middle ? 2 : 3;
    const Bool sent = XTestFakeButtonEvent(dpy, number, direction == KeyDirection::Press ? True : False, CurrentTime);
    XFlush(dpy);
    return sent != 0 && !backend_->connection->lost();
}

bool InputSimulator::scroll(ScrollAxis axis, std::int32_t notches) {
    std::lock_guard lock(backend_->mutex);
    ::Display* dpy = backend_->display();
    if (!dpy || notches == 0) return false;
    // X has no wheel amount: each notch is one click of the wheel's button.
    const unsigned number = axis == ScrollAxis::Vertical ? (notches > 0 ? kButtonWheelDown : kButtonWheelUp)
                                                         : (notches > 0 ? kButtonWheelRight : kButtonWheelLeft);
    capture::x11::ExtensionUse in_use;
    bool sent = true;
    for (std::int32_t i = 0; i < std::abs(notches); ++i) {
        sent = XTestFakeButtonEvent(dpy, number, True, CurrentTime) != 0 && sent;
        sent = XTestFakeButtonEvent(dpy, number, False, CurrentTime) != 0 && sent;
    }
    XFlush(dpy);
    return sent && !backend_->connection->lost();
}

bool InputSimulator::key(NamedKey key, KeyDirection direction) {
    std::lock_guard lock(backend_->mutex);
    return backend_->press_keysym(x11::named_keysym(key), direction);
}

bool InputSimulator::character(char32_t character, KeyDirection direction) {
    std::lock_guard lock(backend_->mutex);
    return backend_->press_keysym(x11::character_keysym(character), direction);
}

unsigned InputSimulator::send_ime_key(ImeKey key, KeyDirection direction) {
    std::lock_guard lock(backend_->mutex);
    return backend_->press_keysym(x11::ime_keysym(key), direction) ? 1 : 0;
}

}  // namespace kvn::input
