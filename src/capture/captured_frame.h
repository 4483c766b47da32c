#pragma once
// One captured picture, moved from the capture thread to its consumer.

#include <cstdint>
#include <vector>

namespace kvn::capture {

struct CapturedFrame {
    /// `height` rows of `stride` bytes, top row first; 4 bytes a pixel: blue, green, red and a meaningless alpha.
    std::vector<std::uint8_t> data;
    std::uint32_t width = 0;   // pixels
    std::uint32_t height = 0;  // pixels
    std::uint32_t stride = 0;  // bytes between row starts; data.size() / height, at least width * 4
    std::uint64_t timestamp_ms = 0;  // wall clock of the copy, milliseconds since 1970-01-01 UTC
};

}  // namespace kvn::capture
