/*
 * Turns the server's RandR monitors into rectangles with a primary flag, falling back to the whole
 * default screen as the one primary monitor when RandR 1.5 is missing or lists none.
 */
#include "capture/x11/monitors_x11.h"

#include <X11/extensions/Xrandr.h>

#include <algorithm>

#include "capture/x11/x_connection.h"

namespace kvn::capture::x11 {

MonitorQuery::MonitorQuery(::Display* display) : display_(display) {
    ExtensionUse in_use;
    int event_base = 0;
    int error_base = 0;
    int major = 0;
    int minor = 0;
    if (XRRQueryExtension(display_, &event_base, &error_base) && XRRQueryVersion(display_, &major, &minor)) {
        // Monitor requests came with RandR 1.5: a 1.4 server fails this check, while 1.5 and 2.0
        // pass.
        has_monitors_ = major > 1 || (major == 1 && minor >= 5);
    }
}

CaptureResult<std::vector<X11Monitor>> MonitorQuery::monitors() const {
    std::vector<X11Monitor> result;
    const int screen = XDefaultScreen(display_);
    if (has_monitors_) {
        ExtensionUse in_use;
        XErrorTrap trap(display_);
        int count = 0;
        // The call waits for a reply, so any error has already reached the trap when it returns.
        XRRMonitorInfo* list = XRRGetMonitors(display_, XRootWindow(display_, screen), True, &count);
        if (trap.error_code() != 0) {
            if (list) XRRFreeMonitors(list);
            return CaptureError{CaptureErrorKind::Other,
                                "listing the RandR monitors failed: " + describe_x_error(display_, trap.error_code())};
        }
        for (int i = 0; list && i < count; ++i) {
            const XRRMonitorInfo& m = list[i];
            // Right and bottom are exclusive: a 1920-wide monitor at x 1920 spans 1920 up to 3840.
            result.push_back({{m.x, m.y, m.x + m.width, m.y + m.height}, m.primary != 0});
        }
        if (list) XRRFreeMonitors(list);
    }
    if (result.empty()) {
        // No RandR monitors (old server, or every output off): the screen itself is the one monitor.
        result.push_back({{0, 0, XDisplayWidth(display_, screen), XDisplayHeight(display_, screen)}, true});
    }
    // Stable, so the primary comes first and the others keep the server's order.
    std::stable_partition(result.begin(), result.end(), [](const X11Monitor& m) { return m.primary; });
    return result;
}

}  // namespace kvn::capture::x11
