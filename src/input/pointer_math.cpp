/*
 * Pointer and wheel arithmetic. Fractions or pixels become a monitor-local point, which is clamped
 * onto the monitor and offset into desktop coordinates. Wheel deltas become bounded notch counts.
 * All of it goes through a saturating double-to-int32 conversion.
 */
#include "input/pointer_math.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kvn::input {

// NaN gives 0, values beyond the int32 range pin to its ends, and others truncate: -2.7 gives -2,
// and 3e9 gives 2147483647.
std::int32_t saturate_to_i32(double value) {
    if (std::isnan(value)) return 0;
    constexpr double kMin = std::numeric_limits<std::int32_t>::min();
    constexpr double kMax = std::numeric_limits<std::int32_t>::max();
    if (value <= kMin) return std::numeric_limits<std::int32_t>::min();
    if (value >= kMax) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value);  // truncates toward zero
}

PixelPoint event_position(std::optional<double> nx, std::optional<double> ny, std::optional<double> x,
                          std::optional<double> y, const capture::DesktopRect& monitor) {
    // Both fractions are needed; otherwise x and y are used as monitor pixels, and a missing one
    // reads as 0.
    if (nx && ny) {
        const double width = monitor.width();
        const double height = monitor.height();
        // std::clamp keeps NaN as NaN, which the saturating conversion turns into 0.
        return {saturate_to_i32(std::clamp(*nx, 0.0, 1.0) * width), saturate_to_i32(std::clamp(*ny, 0.0, 1.0) * height)};
    }
    return {saturate_to_i32(x.value_or(0.0)), saturate_to_i32(y.value_or(0.0))};
}

PixelPoint to_desktop(const capture::DesktopRect& monitor, PixelPoint position) {
    const std::int64_t last_x = std::max<std::int64_t>(monitor.width() - 1, 0);
    const std::int64_t last_y = std::max<std::int64_t>(monitor.height() - 1, 0);
    // For a monitor at left 1920 with width 1280, a local x of 1280 clamps to 1279 and lands at
    // 3199.
    const std::int64_t x = monitor.left + std::clamp<std::int64_t>(position.x, 0, last_x);
    const std::int64_t y = monitor.top + std::clamp<std::int64_t>(position.y, 0, last_y);
    return {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
}

std::int32_t wheel_notches(std::optional<double> delta) {
    // Rounds to the nearest notch, with halves going away from zero, before clamping to
    // kMaxWheelNotches in either direction.
    const std::int32_t notches = saturate_to_i32(std::round(delta.value_or(0.0) / kWheelDeltaPerNotch));
    return std::clamp(notches, -kMaxWheelNotches, kMaxWheelNotches);
}

}  // namespace kvn::input
