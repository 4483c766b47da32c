/*
 * Checks the arithmetic that turns browser pointer and wheel values into screen coordinates.
 * saturate_to_i32 truncates a double toward zero and clamps it to the int32 range, with NaN giving
 * 0. event_position prefers the fractions nx and ny scaled by the monitor size and falls back to
 * the pixel values x and y. It yields a PixelPoint local to the monitor, the same type that
 * to_desktop shifts by the monitor origin and keeps on that monitor. wheel_notches turns a wheel
 * delta into a clamped count of notches.
 */
#include "input/pointer_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <ostream>

namespace {

using kvn::capture::DesktopRect;
using kvn::input::PixelPoint;

constexpr auto kNone = std::nullopt;
// Saturated results must land exactly on these bounds, never wrap past them.
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

TEST(SaturateToI32, TruncatesTowardZeroAndSaturates) {
    EXPECT_EQ(kvn::input::saturate_to_i32(2.99), 2);
    EXPECT_EQ(kvn::input::saturate_to_i32(-0.9), 0);
    EXPECT_EQ(kvn::input::saturate_to_i32(-3.7), -3);
    EXPECT_EQ(kvn::input::saturate_to_i32(1e20), kMax);
    EXPECT_EQ(kvn::input::saturate_to_i32(-1e20), kMin);
    // NaN has no integer value, so it must come out as 0 rather than as either bound.
    EXPECT_EQ(kvn::input::saturate_to_i32(std::nan("")), 0);
}

// Each of the four inputs may be absent. The monitor is a DesktopRect of left, top, right and
// bottom, as the rows show: {1920, 300, 3200, 1324} is 1280 by 1024.
struct PositionCase {
    const char* label;
    std::optional<double> nx, ny, x, y;
    DesktopRect monitor;
    PixelPoint expected;
    friend void PrintTo(const PositionCase& c, std::ostream* os) { *os << c.label; }
};

class EventPosition : public testing::TestWithParam<PositionCase> {};

TEST_P(EventPosition, ComputesMonitorPixels) {
    const auto& c = GetParam();
    EXPECT_EQ(kvn::input::event_position(c.nx, c.ny, c.x, c.y, c.monitor), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EventPosition,
    testing::Values(
        PositionCase{"FractionsClampTo0And1", 1.7, -0.2, kNone, kNone, {0, 0, 2560, 1440}, {2560, 0}},
        PositionCase{"Centre", 0.5, 0.5, kNone, kNone, {0, 0, 1920, 1080}, {960, 540}},
        PositionCase{"OnlyMonitorSizeMatters", 0.5, 0.5, kNone, kNone, {1920, 300, 3200, 1324}, {640, 512}},
        PositionCase{"MissingNyFallsBackToPixels", 0.5, kNone, 100.0, 50.0, {0, 0, 1920, 1080}, {100, 50}},
        PositionCase{"NothingGivesOrigin", 0.5, kNone, kNone, kNone, {0, 0, 1920, 1080}, {0, 0}},
        PositionCase{"PixelsTruncate", kNone, kNone, 12.9, -3.7, {0, 0, 1920, 1080}, {12, -3}},
        PositionCase{"PixelsSaturate", kNone, kNone, 1e12, -1e12, {0, 0, 1920, 1080}, {kMax, kMin}},
        PositionCase{"NanFractionGivesZero", std::nan(""), 0.5, kNone, kNone, {0, 0, 1920, 1080}, {0, 540}}),
    [](const testing::TestParamInfo<PositionCase>& param_info) { return std::string(param_info.param.label); });

struct DesktopCase {
    const char* label;
    DesktopRect monitor;
    PixelPoint local;
    PixelPoint expected;
    friend void PrintTo(const DesktopCase& c, std::ostream* os) { *os << c.label; }
};

class ToDesktop : public testing::TestWithParam<DesktopCase> {};

TEST_P(ToDesktop, OffsetsByTheOriginAndStaysOnTheMonitor) {
    EXPECT_EQ(kvn::input::to_desktop(GetParam().monitor, GetParam().local), GetParam().expected);
}

// The local point is added to the monitor origin and then clamped to left..right-1 and
// top..bottom-1. For example, {800, 200, 1280, 560} with local 480, 360 gives 1280 and 560, which
// clamp to 1279 and 559. A local -5 clamps to the left edge at 800. The saturated kMax and kMin
// come out as 1919 and 0 without overflowing.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToDesktop,
    testing::Values(DesktopCase{"PrimaryUnchanged", {0, 0, 1920, 1080}, {960, 540}, {960, 540}},
                    DesktopCase{"SecondMonitorOrigin", {800, 200, 1280, 560}, {0, 0}, {800, 200}},
                    DesktopCase{"SecondMonitorInside", {800, 200, 1280, 560}, {240, 180}, {1040, 380}},
                    DesktopCase{"RightEdgeStaysOnMonitor", {0, 0, 2560, 1440}, {2560, 0}, {2559, 0}},
                    DesktopCase{"FarCornerStaysOnMonitor", {800, 200, 1280, 560}, {480, 360}, {1279, 559}},
                    DesktopCase{"NegativeClampsToEdge", {800, 200, 1280, 560}, {-5, 10}, {800, 210}},
                    DesktopCase{"LeftOfPrimary", {-1920, 0, 0, 1080}, {100, 100}, {-1820, 100}},
                    DesktopCase{"Saturated", {0, 0, 1920, 1080}, {kMax, kMin}, {1919, 0}}),
    [](const testing::TestParamInfo<DesktopCase>& param_info) { return std::string(param_info.param.label); });

struct WheelCase {
    std::optional<double> delta;
    std::int32_t notches;
    friend void PrintTo(const WheelCase& c, std::ostream* os) {
        if (c.delta) *os << *c.delta; else *os << "absent";
    }
};

class WheelNotches : public testing::TestWithParam<WheelCase> {};

TEST_P(WheelNotches, RoundsHalfAwayFromZeroAndClamps) {
    EXPECT_EQ(kvn::input::wheel_notches(GetParam().delta), GetParam().notches);
}

// The rows fit a step of 40 delta units per notch, rounded half away from zero and clamped to ±15.
// For example, 100/40 = 2.5 gives 3, 20/40 = 0.5 gives 1, and 19/40 = 0.475 gives 0. A delta of
// -1000 gives -25, which clamps to -15. An absent delta or NaN gives 0.
INSTANTIATE_TEST_SUITE_P(Deltas, WheelNotches,
                         testing::Values(WheelCase{100.0, 3}, WheelCase{19.0, 0}, WheelCase{20.0, 1},
                                         WheelCase{-20.0, -1}, WheelCase{60.0, 2}, WheelCase{59.0, 1},
                                         WheelCase{-1000.0, -15}, WheelCase{1000.0, 15}, WheelCase{0.0, 0},
                                         WheelCase{kNone, 0}, WheelCase{1e300, 15}, WheelCase{-1e300, -15},
                                         WheelCase{std::nan(""), 0}));

}  // namespace
