#pragma once
// x264 behind a small interface: its header and OpenH264's define the same NAL names, so each lives in
// its own translation unit.

#include <cstdint>
#include <memory>

namespace kvn::encoder::bench {

class X264Runner {
public:
    /// ultrafast / zerolatency, average bit rate `bitrate_bps`, Annex B with repeated headers.
    static std::unique_ptr<X264Runner> open(std::uint32_t width, std::uint32_t height, std::uint32_t fps,
                                            std::uint32_t bitrate_bps);
    virtual ~X264Runner() = default;
    /// Encodes one tightly packed I420 picture; returns the encoded size in bytes.
    virtual int encode(std::uint8_t* i420, std::int64_t pts) = 0;
};

}  // namespace kvn::encoder::bench
