#pragma once
// Pure arithmetic of remote pointer events: fractions to pixels, wheel deltas to notches, and the placement
// of a monitor-relative position on the virtual desktop. No system calls; shared by every backend.

#include <cstdint>
#include <optional>

#include "capture/display.h"

namespace kvn::input {

/// Size used for pointer fractions when no display can be listed.
inline constexpr capture::DesktopRect kFallbackMonitor{0, 0, 1920, 1080};
/// Browser wheel delta (pixels) that makes one notch.
inline constexpr double kWheelDeltaPerNotch = 40.0;
/// Most notches one wheel event may turn, either way; a burst from the viewer cannot scroll away a document.
inline constexpr std::int32_t kMaxWheelNotches = 15;

/// Truncation toward zero, saturating at the limits of int32; NaN gives 0.
std::int32_t saturate_to_i32(double value);

struct PixelPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const PixelPoint&) const = default;
};

/// The event's position in pixels of `monitor`: from the fractions when both are present (each clamped to
/// 0..1, times the monitor's width or height), otherwise from the pixel fields (absent ones count as 0).
PixelPoint event_position(std::optional<double> nx, std::optional<double> ny, std::optional<double> x,
                          std::optional<double> y, const capture::DesktopRect& monitor);

/// Where a monitor-relative position lands on the virtual desktop: offset by the monitor's origin and kept
/// on that monitor (a fraction of 1 would otherwise fall onto the neighbour's first column).
PixelPoint to_desktop(const capture::DesktopRect& monitor, PixelPoint position);

/// Notches of a wheel delta: delta / 40 rounded half away from zero, saturated, clamped to ±15. Absent: 0.
std::int32_t wheel_notches(std::optional<double> delta);

}  // namespace kvn::input
