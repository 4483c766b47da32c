/*
 * Tests walk_adapters against simulated machines: each adapter is a list of outputs, and the test
 * callbacks report the end of the adapter or output lists by returning nothing. The cases pin down
 * when the walk skips an adapter and when it stops.
 */
#include "capture/adapter_walk.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// Each adapter is a list of outputs; false marks an output without desktop duplication.
using Machine = std::vector<std::vector<bool>>;

struct WalkCase {
    const char* label;
    Machine machine;
    std::vector<std::string> expected;  // "{adapter}:{output}"
    // Lets gtest print a case by its label instead of dumping its vectors.
    friend void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.label; }
};

// Turns a Machine into the two enumeration callbacks walk_adapters expects, then returns the
// outputs it collected.
std::vector<std::string> walk(const Machine& machine) {
    // An index past the last adapter returns nothing, which marks the end of the adapter list.
    auto enum_adapter = [&](std::uint32_t index) -> std::optional<std::size_t> {
        if (index >= machine.size()) return std::nullopt;
        return index;
    };
    auto enum_output = [&](std::size_t adapter, std::uint32_t index) -> std::optional<std::string> {
        const auto& outputs = machine[adapter];
        // Both an index past the end and an output marked false return nothing, so {true, false,
        // true} reports only output 0 for that adapter.
        if (index >= outputs.size() || !outputs[index]) return std::nullopt;
        return std::to_string(adapter) + ":" + std::to_string(index);
    };
    return kvn::capture::walk_adapters<std::string>(enum_adapter, enum_output);
}

class AdapterWalk : public testing::TestWithParam<WalkCase> {};

TEST_P(AdapterWalk, ListsOutputsUntilAnAdapterYieldsNoneAtOnce) {
    EXPECT_EQ(walk(GetParam().machine), GetParam().expected);
}

// Only the first adapter may be empty: {{}, {true, true}} still lists adapter 1. An empty adapter
// after outputs, as in {{true}, {}, {true}}, or a second empty one stops the walk.
INSTANTIATE_TEST_SUITE_P(
    Machines, AdapterWalk,
    testing::Values(WalkCase{"NoAdapter", {}, {}},
                    WalkCase{"OneOutput", {{true}}, {"0:0"}},
                    WalkCase{"TwoAdaptersThenOneWithoutOutputs", {{true}, {true}, {}}, {"0:0", "1:0"}},
                    WalkCase{"GapStopsTheWalk", {{true}, {}, {true}}, {"0:0"}},
                    WalkCase{"EmptyFirstAdapterThenOutputs", {{}, {true, true}}, {"1:0", "1:1"}},
                    WalkCase{"UnduplicableOutputEndsItsAdapter", {{true, false, true}, {true}}, {"0:0", "1:0"}},
                    WalkCase{"TwoEmptyAdapters", {{}, {}, {true}}, {}}),
    [](const testing::TestParamInfo<WalkCase>& param_info) { return std::string(param_info.param.label); });

}  // namespace
