#pragma once
// The grab of one display, implemented by each backend (XShm + XDamage, DXGI desktop duplication).
// Thread: created, used and destroyed on the capture thread only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "capture/display.h"

namespace kvn::capture {

/// The bytes of the current picture: `length` = `stride` × height. Valid until the next frame() call, or,
/// when `owner` is set, for as long as `owner` is held: the frame may then adopt the bytes instead of copying.
struct FrameView {
    const std::uint8_t* bytes = nullptr;
    std::size_t length = 0;
    std::uint32_t stride = 0;
    std::shared_ptr<const void> owner;
};

class Capturer {
public:
    virtual ~Capturer() = default;
    Capturer() = default;
    Capturer(const Capturer&) = delete;
    Capturer& operator=(const Capturer&) = delete;

    /// The picture when it changed since the previous call (the first call always yields one), nullopt when
    /// nothing changed, or the error of the grab.
    virtual CaptureResult<std::optional<FrameView>> frame() = 0;

    /// Opens the duplication of `display`; consumes it.
    static CaptureResult<std::unique_ptr<Capturer>> create(Display display);
};

}  // namespace kvn::capture
