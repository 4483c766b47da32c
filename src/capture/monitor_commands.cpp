#include "capture/monitor_commands.h"

#include <charconv>
#include <string_view>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "base/active_monitor.h"

namespace kvn::capture {
namespace {

std::uint64_t parse_unsigned(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return 0;
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    auto [stop, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || stop != end) return 0;
    return value;
}

}  // namespace

std::uint64_t read_monitor_target(const boost::json::value& target) {
    if (const auto* number = target.if_int64()) return *number >= 0 ? static_cast<std::uint64_t>(*number) : 0;
    if (const auto* number = target.if_uint64()) return *number;
    const auto* text = target.if_string();
    if (!text) return 0;
    std::string_view view(*text);
    const auto first = view.find(':');
    if (first == std::string_view::npos) return 0;
    view.remove_prefix(first + 1);
    return parse_unsigned(view.substr(0, view.find(':')));
}

boost::json::value get_monitors() {
    boost::json::array list;
    for (const auto& info : list_displays()) list.push_back(to_json(info));
    return list;
}

boost::json::value screen_sources(const std::vector<MonitorInfo>& monitors) {
    boost::json::array list;
    for (const auto& info : monitors) {
        boost::json::object source;
        source["id"] = info.source_id;
        source["name"] = info.name;
        source["thumbnail"] = "";
        list.push_back(std::move(source));
    }
    return list;
}

boost::json::value get_screen_sources() { return screen_sources(list_displays()); }

boost::json::value switch_monitor(const boost::json::value& target, const std::vector<MonitorInfo>& monitors,
                                  std::atomic<std::uint32_t>& monitor_index) {
    const std::uint64_t index = read_monitor_target(target);
    if (index >= monitors.size()) return nullptr;
    const auto& info = monitors[index];
    // Below the monitor count, so it fits the 32-bit shared indexes.
    monitor_index.store(static_cast<std::uint32_t>(index));
    ACTIVE_MONITOR.store(static_cast<std::uint32_t>(index));
    boost::json::object result;
    result["sourceId"] = info.source_id;
    result["name"] = info.name;
    result["index"] = info.index;
    return result;
}

boost::json::value switch_monitor(const boost::json::value& target, std::atomic<std::uint32_t>& monitor_index) {
    return switch_monitor(target, list_displays(), monitor_index);
}

}  // namespace kvn::capture
