/*
 * Lists one Display per monitor of the X server that $DISPLAY names, in the monitor query's order.
 */
#include "capture/display.h"
#include "capture/x11/monitors_x11.h"
#include "capture/x11/native_output_x11.h"
#include "capture/x11/x_connection.h"

namespace kvn::capture {

CaptureResult<std::vector<Display>> Display::all() {
    auto connection = x11::XConnection::open({});
    if (!connection) return connection.error();
    auto monitors = x11::MonitorQuery(connection.value().get()).monitors();
    if (!monitors) return monitors.error();
    std::vector<Display> displays;
    displays.reserve(monitors.value().size());
    for (const auto& monitor : monitors.value()) {
        // Each Display keeps only the server's name, with a deleter that frees it, because this
        // connection closes when the function returns.
        displays.emplace_back(monitor.rect, new NativeOutput{connection.value().name()},
                              [](NativeOutput* native) { delete native; });
    }
    return displays;
}

}  // namespace kvn::capture
