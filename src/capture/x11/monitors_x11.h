#pragma once
// The RandR monitors of the default X screen in listing order: the primary one first (when the server names
// one), then the others in the server's order. Without RandR 1.5 the whole screen is one monitor.
// Thread: the connection's owner.

#include <X11/Xlib.h>

#include <vector>

#include "capture/display.h"

namespace kvn::capture::x11 {

struct X11Monitor {
    DesktopRect rect;
    bool primary = false;
};

class MonitorQuery {
public:
    /// Checks the server's RandR version once; `display` must outlive the query.
    explicit MonitorQuery(::Display* display);

    CaptureResult<std::vector<X11Monitor>> monitors() const;

private:
    ::Display* display_;
    bool has_monitors_ = false;  // RandR 1.5 monitor requests available
};

}  // namespace kvn::capture::x11
