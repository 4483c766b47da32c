#include "capture/monitor_info.h"

#include <boost/json/object.hpp>

#include "base/log.h"

namespace kvn::capture {

MonitorInfo make_monitor_info(std::uint64_t index, const DesktopRect& rect) {
    MonitorInfo info;
    info.id = index;
    info.index = index;
    info.source_id = "screen:" + std::to_string(index) + ":0";
    info.name = index == 0 ? std::string("주 모니터") : "모니터 " + std::to_string(index + 1);
    info.width = rect.width();
    info.height = rect.height();
    info.is_primary = index == 0;
    return info;
}

std::vector<MonitorInfo> list_displays() {
    auto displays = Display::all();
    if (!displays) {
        log::get(log::Target::Capture)->warn("[capture] Display::all failed: {}", displays.error().message());
        return {};
    }
    std::vector<MonitorInfo> monitors;
    monitors.reserve(displays.value().size());
    for (std::size_t i = 0; i < displays.value().size(); ++i) {
        monitors.push_back(make_monitor_info(i, displays.value()[i].rect()));
    }
    return monitors;
}

boost::json::value to_json(const MonitorInfo& info) {
    // boost::json::object keeps insertion order, which is the order the page relies on.
    boost::json::object object;
    object["id"] = info.id;
    object["index"] = info.index;
    object["sourceId"] = info.source_id;
    object["name"] = info.name;
    object["width"] = info.width;
    object["height"] = info.height;
    object["isPrimary"] = info.is_primary;
    return object;
}

}  // namespace kvn::capture
