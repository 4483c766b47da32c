#pragma once
// H.264 encoding of BGRA pictures with the runtime-loaded OpenH264 library and a fixed low-latency
// preset for screen content. Output is the Annex B byte stream of one picture (empty when the rate
// control skips it).
// Thread: create, use and destroy an encoder on one thread (the capture pump's); it may be moved to
// that thread after creation but is never shared.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/dynamic_library.h"
#include "encoder/openh264_location.h"
#include "encoder/result.h"

class ISVCEncoder;
struct TagEncParamExt;

namespace kvn::encoder {

// The library's limits for a picture's larger and smaller side, in pixels.
inline constexpr std::uint32_t kMaxLongSidePx = 3840;
inline constexpr std::uint32_t kMaxShortSidePx = 2160;

/// Whether the last encode_bgra converted the caller's buffer directly or repacked padded rows first.
enum class InputPath { None, Direct, Repacked };

class H264Encoder {
public:
    /// Loads the library registered in the process-wide cell and creates an encoder instance for
    /// pictures of width × height (both even and non-zero) at `fps` frames per second and
    /// `bitrate_bps`. The library itself is initialised by the first picture.
    static Result<std::unique_ptr<H264Encoder>> create(std::uint32_t width, std::uint32_t height, std::uint32_t fps,
                                                       std::uint32_t bitrate_bps);
    /// Same with the location read from `location`.
    static Result<std::unique_ptr<H264Encoder>> create(const OpenH264Location& location, std::uint32_t width,
                                                       std::uint32_t height, std::uint32_t fps,
                                                       std::uint32_t bitrate_bps);

    H264Encoder(const H264Encoder&) = delete;
    H264Encoder& operator=(const H264Encoder&) = delete;
    /// Uninitialize, then WelsDestroySVCEncoder, then unload the library.
    ~H264Encoder();

    /// Encodes one picture: `height` rows of `stride` bytes of BGRA pixels in `data`. A picture of a
    /// size other than the current one re-initialises the library for it and starts with an IDR
    /// picture. Returns the Annex B stream of every layer and NAL unit, possibly empty.
    Result<std::vector<std::uint8_t>> encode_bgra(std::span<const std::uint8_t> data, std::uint32_t width,
                                                  std::uint32_t height, std::uint32_t stride);

    /// Changes the target bit rate. Before the first picture the new rate is kept for the library's
    /// initialisation; it also survives re-initialisations for a new size.
    Status set_bitrate(std::uint32_t bitrate_bps);

    /// Makes the next picture an IDR picture.
    void force_keyframe();

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    std::uint32_t bitrate_bps() const { return bitrate_bps_; }
    InputPath last_input_path() const { return last_input_path_; }

private:
    using DestroyFn = void(ISVCEncoder*);

    H264Encoder(DynamicLibrary library, ISVCEncoder* encoder, DestroyFn* destroy, std::uint32_t width,
                std::uint32_t height, std::uint32_t fps, std::uint32_t bitrate_bps);

    Status ensure_initialised(std::uint32_t width, std::uint32_t height);
    void fill_preset(TagEncParamExt& params, std::uint32_t width, std::uint32_t height) const;

    DynamicLibrary library_;  // declared first: unloaded after the encoder instance is destroyed
    ISVCEncoder* encoder_ = nullptr;
    DestroyFn* destroy_ = nullptr;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::uint32_t fps_ = 0;
    std::uint32_t bitrate_bps_ = 0;
    std::vector<std::uint8_t> picture_;  // I420: Y, then U, then V
    std::vector<std::uint8_t> scratch_;  // packed BGRA rows, only for padded input
    std::optional<std::pair<std::uint32_t, std::uint32_t>> initialised_size_;
    InputPath last_input_path_ = InputPath::None;
};

}  // namespace kvn::encoder
