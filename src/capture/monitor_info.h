#pragma once
// The monitor records the page sees (get_monitors, get_screen_sources, switch_monitor): one per display, in
// enumeration order, the first one named as the main monitor.

#include <cstdint>
#include <string>
#include <vector>

#include <boost/json/value.hpp>

#include "capture/display.h"

namespace kvn::capture {

struct MonitorInfo {
    std::uint64_t id = 0;
    std::uint64_t index = 0;
    std::string source_id;  // "screen:{index}:0"
    std::string name;       // "주 모니터" for index 0, "모니터 {index + 1}" otherwise
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool is_primary = false;
};

/// The record of the display at `index` with rectangle `rect`.
MonitorInfo make_monitor_info(std::uint64_t index, const DesktopRect& rect);

/// One record per display. Never fails: when the displays cannot be listed it logs the warning
/// "[capture] Display::all failed: {error}" and returns an empty list. Thread: any.
std::vector<MonitorInfo> list_displays();

/// {id, index, sourceId, name, width, height, isPrimary} in that key order.
boost::json::value to_json(const MonitorInfo& info);

}  // namespace kvn::capture
