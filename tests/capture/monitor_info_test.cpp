/*
 * Tests the parts of monitor handling that need no X server. These are building MonitorInfo from
 * an index and a rectangle, its JSON form, reading a monitor target from a JSON value, and
 * switching the active monitor against a given list. switch_monitor still writes the global
 * ACTIVE_MONITOR, so each test resets that global before calling it. Parameterised tables list
 * which target forms are accepted and which are rejected.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <ostream>

#include <boost/json.hpp>

#include "base/active_monitor.h"
#include "capture/monitor_commands.h"
#include "capture/monitor_info.h"

namespace {

using kvn::capture::DesktopRect;
using kvn::capture::make_monitor_info;
using kvn::capture::MonitorInfo;

// Only index 0 is primary and gets the fixed first name; other monitors carry index + 1 in their
// name, and every source_id is "screen:<index>:0".
TEST(MonitorInfo, FirstIsTheMainMonitorOthersAreNumberedFromTwo) {
    const DesktopRect rect{0, 0, 1920, 1080};
    const MonitorInfo first = make_monitor_info(0, rect);
    EXPECT_EQ(first.id, 0u);
    EXPECT_EQ(first.index, 0u);
    EXPECT_EQ(first.source_id, "screen:0:0");
    EXPECT_EQ(first.name, "주 모니터");
    EXPECT_TRUE(first.is_primary);
    EXPECT_EQ(make_monitor_info(1, rect).name, "모니터 2");
    EXPECT_EQ(make_monitor_info(2, rect).name, "모니터 3");
    EXPECT_EQ(make_monitor_info(2, rect).source_id, "screen:2:0");
    EXPECT_FALSE(make_monitor_info(1, rect).is_primary);
}

TEST(MonitorInfo, SizeComesFromTheRectangleWhereverItLies) {
    // Width is right minus left, so a monitor left of the origin works: 0 − (−1920) = 1920.
    const MonitorInfo left = make_monitor_info(1, DesktopRect{-1920, 0, 0, 1080});
    EXPECT_EQ(left.width, 1920);
    EXPECT_EQ(left.height, 1080);
}

TEST(MonitorInfo, JsonKeepsTheKeyOrderThePageExpects) {
    // Size comes from edges: 3200 − 1920 = 1280 wide and 1024 − 0 high.
    const auto json = boost::json::serialize(kvn::capture::to_json(make_monitor_info(1, DesktopRect{1920, 0, 3200, 1024})));
    EXPECT_EQ(json, R"({"id":1,"index":1,"sourceId":"screen:1:0","name":"모니터 2","width":1280,"height":1024,"isPrimary":false})");
}

struct TargetCase {
    const char* json;
    std::uint64_t expected;
    // Printing the raw JSON names a failing row by its input.
    friend void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.json; }
};

class MonitorTarget : public testing::TestWithParam<TargetCase> {};

TEST_P(MonitorTarget, ReadsTheIndex) {
    EXPECT_EQ(kvn::capture::read_monitor_target(boost::json::parse(GetParam().json)), GetParam().expected)
        << GetParam().json;
}

// A JSON unsigned integer is taken as is, up to 2^64 − 1. A string needs a colon, and the text
// after its first colon, up to any next colon, must be a whole number with an optional plus sign.
// Everything else reads as 0: negatives, fractions, 2.0, strings without a colon, overflow,
// spaces, trailing letters, booleans, null, objects and arrays.
INSTANTIATE_TEST_SUITE_P(Targets, MonitorTarget,
                         testing::Values(TargetCase{R"("screen:2")", 2}, TargetCase{R"("screen:2:0")", 2},
                                         TargetCase{R"("2")", 0}, TargetCase{"-1", 0}, TargetCase{"1.5", 0},
                                         TargetCase{"2.0", 0}, TargetCase{"true", 0}, TargetCase{"null", 0},
                                         TargetCase{"3", 3}, TargetCase{"18446744073709551615", 18446744073709551615u},
                                         TargetCase{R"("screen:+2")", 2}, TargetCase{R"("screen:")", 0},
                                         TargetCase{R"("screen::1")", 0}, TargetCase{R"("screen:x")", 0},
                                         TargetCase{R"("screen:-1")", 0}, TargetCase{R"("screen: 1")", 0},
                                         TargetCase{R"("screen:2x")", 0}, TargetCase{R"(":7")", 7},
                                         TargetCase{R"("a:3:b")", 3},
                                         TargetCase{R"("screen:99999999999999999999")", 0},
                                         TargetCase{R"({"index":1})", 0}, TargetCase{"[1]", 0}));

// The second monitor is 3200 − 1920 = 1280 wide, so the two differ in size.
std::vector<MonitorInfo> two_monitors() {
    return {make_monitor_info(0, DesktopRect{0, 0, 1920, 1080}), make_monitor_info(1, DesktopRect{1920, 0, 3200, 1024})};
}

struct SwitchCase {
    const char* target;
    const char* expected;  // JSON result
    std::uint32_t index_after;
    friend void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.target; }
};

class SwitchMonitor : public testing::TestWithParam<SwitchCase> {};

TEST_P(SwitchMonitor, StoresTheIndexOnlyWhenItNamesAMonitor) {
    // Starting both counters at 7 makes a stored 0 distinguishable from an unchanged value.
    std::atomic<std::uint32_t> monitor_index{7};
    kvn::ACTIVE_MONITOR.store(7);
    const auto result = kvn::capture::switch_monitor(boost::json::parse(GetParam().target), two_monitors(), monitor_index);
    EXPECT_EQ(boost::json::serialize(result), GetParam().expected);
    EXPECT_EQ(monitor_index.load(), GetParam().index_after);
    EXPECT_EQ(kvn::ACTIVE_MONITOR.load(), GetParam().index_after);
}

// An unreadable target reads as 0 and so selects monitor 0 rather than failing. An index past the
// two monitors, such as 2 or screen:5:0, gives null and leaves 7 in place.
INSTANTIATE_TEST_SUITE_P(
    Targets, SwitchMonitor,
    testing::Values(SwitchCase{R"("screen:1")", R"({"sourceId":"screen:1:0","name":"모니터 2","index":1})", 1},
                    SwitchCase{"1", R"({"sourceId":"screen:1:0","name":"모니터 2","index":1})", 1},
                    SwitchCase{"-1", R"({"sourceId":"screen:0:0","name":"주 모니터","index":0})", 0},
                    SwitchCase{"1.5", R"({"sourceId":"screen:0:0","name":"주 모니터","index":0})", 0},
                    SwitchCase{"true", R"({"sourceId":"screen:0:0","name":"주 모니터","index":0})", 0},
                    SwitchCase{R"("1")", R"({"sourceId":"screen:0:0","name":"주 모니터","index":0})", 0},
                    SwitchCase{"2", "null", 7}, SwitchCase{R"("screen:5:0")", "null", 7}));

TEST(SwitchMonitor, OutOfRangeOnOneMonitorChangesNothing) {
    std::atomic<std::uint32_t> monitor_index{0};
    kvn::ACTIVE_MONITOR.store(0);
    const std::vector<MonitorInfo> one = {make_monitor_info(0, DesktopRect{0, 0, 1920, 1080})};
    // Index 1 names nothing in a one-element list, so null is returned and both counters stay 0.
    EXPECT_TRUE(kvn::capture::switch_monitor(boost::json::value(1), one, monitor_index).is_null());
    EXPECT_EQ(monitor_index.load(), 0u);
    EXPECT_EQ(kvn::ACTIVE_MONITOR.load(), 0u);
}

TEST(ScreenSources, OneEntryPerMonitorWithAnEmptyThumbnail) {
    // Each entry takes id from source_id and name from the monitor, in list order.
    EXPECT_EQ(boost::json::serialize(kvn::capture::screen_sources(two_monitors())),
              R"([{"id":"screen:0:0","name":"주 모니터","thumbnail":""},{"id":"screen:1:0","name":"모니터 2","thumbnail":""}])");
}

}  // namespace
