#pragma once
// The desktop outputs in enumeration order. On X11 these are the RandR monitors of the screen, the primary
// one first; on Windows the DXGI outputs, adapter by adapter. A display's index is its position in the list.
// Thread: any; every call to all() talks to the system afresh.

#include <cstdint>
#include <memory>
#include <vector>

#include "capture/capture_error.h"

namespace kvn::capture {

/// Virtual-desktop pixels; right and bottom are exclusive.
struct DesktopRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    std::int32_t width() const { return right - left; }
    std::int32_t height() const { return bottom - top; }
    bool operator==(const DesktopRect&) const = default;
};

/// What the backend needs to capture an output (the X display and monitor name, or the DXGI output and its
/// adapter). Defined by each backend.
struct NativeOutput;

class Display {
public:
    using NativeDeleter = void (*)(NativeOutput*);

    Display(DesktopRect rect, NativeOutput* native, NativeDeleter deleter) : rect_(rect), native_(native, deleter) {}

    const DesktopRect& rect() const { return rect_; }
    NativeOutput& native() const { return *native_; }

    /// Every output in enumeration order, or the error that kept the listing from starting.
    static CaptureResult<std::vector<Display>> all();

private:
    DesktopRect rect_;
    std::unique_ptr<NativeOutput, NativeDeleter> native_;
};

}  // namespace kvn::capture
