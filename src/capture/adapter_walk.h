#pragma once
// The order in which desktop duplication outputs are listed: adapter by adapter and, within an adapter,
// output by output. The walk ends at the first adapter that, when reached, yields no usable output at once;
// later adapters are not looked at. Kept apart from the DXGI calls so the rule can be checked anywhere.

#include <cstdint>
#include <optional>
#include <vector>

namespace kvn::capture {

/// `enum_adapter(index)` gives the adapter at `index` or nullopt when there is none. `enum_output(adapter,
/// index)` gives a display for the output at `index`, or nullopt when the adapter has no such output or the
/// output cannot be duplicated; both end that adapter.
template <typename DisplayT, typename EnumAdapter, typename EnumOutput>
std::vector<DisplayT> walk_adapters(EnumAdapter&& enum_adapter, EnumOutput&& enum_output) {
    std::vector<DisplayT> displays;
    std::uint32_t adapter_index = 0;
    auto adapter = enum_adapter(adapter_index);
    if (!adapter) return displays;
    std::uint32_t output_index = 0;
    while (true) {
        std::optional<DisplayT> display = enum_output(*adapter, output_index++);
        if (display) {
            displays.push_back(std::move(*display));
            continue;
        }
        // This adapter is exhausted: the next one must yield a display straight away or the walk ends.
        adapter = enum_adapter(++adapter_index);
        if (!adapter) break;
        output_index = 0;
        display = enum_output(*adapter, output_index++);
        if (!display) break;
        displays.push_back(std::move(*display));
    }
    return displays;
}

}  // namespace kvn::capture
