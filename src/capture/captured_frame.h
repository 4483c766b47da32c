#pragma once
// One captured picture, moved from the capture thread to its consumer.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace kvn::capture {

/// Read-only picture bytes with shared ownership: either a copy made for the frame, or a capture buffer the
/// backend handed over (the X11 backend grabs straight into rotating shared-memory segments, so no copy is
/// needed). Either way the bytes stay valid for as long as the frame (or a copy of the buffer) lives.
class FrameBuffer {
public:
    FrameBuffer() = default;
    FrameBuffer(std::shared_ptr<const void> owner, const std::uint8_t* bytes, std::size_t size)
        : owner_(std::move(owner)), bytes_(bytes), size_(size) {}

    /// A buffer of its own holding a copy of `size` bytes.
    static FrameBuffer copy_of(const std::uint8_t* bytes, std::size_t size) {
        std::shared_ptr<std::uint8_t[]> copy(new std::uint8_t[size]);  // no zero fill: every byte is written
        std::memcpy(copy.get(), bytes, size);
        const std::uint8_t* start = copy.get();
        return FrameBuffer(std::move(copy), start, size);
    }

    const std::uint8_t* data() const { return bytes_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const std::uint8_t& operator[](std::size_t i) const { return bytes_[i]; }
    const std::uint8_t* begin() const { return bytes_; }
    const std::uint8_t* end() const { return bytes_ + size_; }

private:
    std::shared_ptr<const void> owner_;
    const std::uint8_t* bytes_ = nullptr;
    std::size_t size_ = 0;
};

struct CapturedFrame {
    /// `height` rows of `stride` bytes, top row first; 4 bytes a pixel: blue, green, red and a meaningless alpha.
    FrameBuffer data;
    std::uint32_t width = 0;   // pixels
    std::uint32_t height = 0;  // pixels
    std::uint32_t stride = 0;  // bytes between row starts; data.size() / height, at least width * 4
    std::uint64_t timestamp_ms = 0;  // wall clock of the copy, milliseconds since 1970-01-01 UTC
};

}  // namespace kvn::capture
