#include "capture/x11/x_connection.h"

#include <cstdlib>
#include <mutex>
#include <set>

namespace kvn::capture::x11 {
namespace {

void on_connection_lost(::Display* /*display*/, void* user_data) {
    // Returning instead of exiting leaves the connection unusable; the owner sees lost() and stops using it.
    static_cast<std::atomic<bool>*>(user_data)->store(true);
}

thread_local XErrorTrap* t_active_trap = nullptr;
XErrorHandler g_previous_handler = nullptr;
std::once_flag g_handler_installed;

std::mutex g_own_mutex;
std::multiset<::Display*> g_own_displays;  // connections opened here: their stray errors are never fatal

bool is_own(::Display* display) {
    std::lock_guard lock(g_own_mutex);
    return g_own_displays.count(display) != 0;
}

int on_x_error(::Display* display, XErrorEvent* event) {
    if (t_active_trap != nullptr && t_active_trap->take(display, event->error_code)) return 0;
    // An error nobody waits for on our own connection (a request sent without a sync): the next synced
    // request reports the state that matters, so it is dropped here.
    if (is_own(display)) return 0;
    // Not one of ours: keep whatever the process had before (the toolkit's handler or Xlib's default).
    if (g_previous_handler) return g_previous_handler(display, event);
    return 0;
}

XIOErrorHandler g_previous_io_handler = nullptr;

std::shared_mutex& extension_mutex() {
    static std::shared_mutex mutex;
    return mutex;
}

int on_io_error(::Display* display) {
    // Ours: return, so Xlib calls the connection's exit handler (which flags it lost) instead of exiting.
    if (is_own(display)) return 0;
    if (g_previous_io_handler) return g_previous_io_handler(display);
    return 0;
}

void install_handler() {
    std::call_once(g_handler_installed, [] {
        g_previous_handler = XSetErrorHandler(on_x_error);
        g_previous_io_handler = XSetIOErrorHandler(on_io_error);
    });
}

}  // namespace

CaptureResult<XConnection> XConnection::open(const std::string& name) {
    install_handler();
    ::Display* display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
    if (!display) {
        const char* env = std::getenv("DISPLAY");
        std::string shown = !name.empty() ? name : (env ? env : "(DISPLAY not set)");
        return CaptureError{CaptureErrorKind::NotCurrentlyAvailable, "cannot connect to the X display " + shown};
    }
    auto lost = std::make_unique<std::atomic<bool>>(false);
    XSetIOErrorExitHandler(display, on_connection_lost, lost.get());
    {
        std::lock_guard lock(g_own_mutex);
        g_own_displays.insert(display);
    }
    return XConnection(display, XDisplayString(display), std::move(lost));
}

XConnection::~XConnection() { close(); }

XConnection::XConnection(XConnection&& other) noexcept
    : display_(other.display_), name_(std::move(other.name_)), lost_(std::move(other.lost_)) {
    other.display_ = nullptr;
}

XConnection& XConnection::operator=(XConnection&& other) noexcept {
    if (this != &other) {
        close();
        display_ = other.display_;
        name_ = std::move(other.name_);
        lost_ = std::move(other.lost_);
        other.display_ = nullptr;
    }
    return *this;
}

void XConnection::close() {
    if (!display_) return;
    // A lost connection is left alone: closing it would talk to a server that is gone. The flag must then
    // outlive it, since Xlib keeps a pointer to it.
    if (lost()) {
        static_cast<void>(lost_.release());
    } else {
        std::unique_lock exclusive(extension_mutex());
        XCloseDisplay(display_);
    }
    {
        // After the close, so errors it flushes are still ours. A multiset: a new connection may reuse the address.
        std::lock_guard lock(g_own_mutex);
        if (auto it = g_own_displays.find(display_); it != g_own_displays.end()) g_own_displays.erase(it);
    }
    display_ = nullptr;
}

ExtensionUse::ExtensionUse() : lock_(extension_mutex()) {}

XErrorTrap::XErrorTrap(::Display* display) : display_(display), outer_(t_active_trap) {
    install_handler();
    t_active_trap = this;
}

XErrorTrap::~XErrorTrap() { t_active_trap = outer_; }

int XErrorTrap::sync() {
    XSync(display_, False);
    return error_code_;
}

bool XErrorTrap::take(::Display* display, int code) {
    for (XErrorTrap* trap = this; trap != nullptr; trap = trap->outer_) {
        if (trap->display_ == display) {
            if (trap->error_code_ == 0) trap->error_code_ = code;
            return true;
        }
    }
    return false;
}

std::string describe_x_error(::Display* display, int code) {
    char text[128] = {};
    XGetErrorText(display, code, text, sizeof(text));
    return std::string(text) + " (X error " + std::to_string(code) + ")";
}

}  // namespace kvn::capture::x11
