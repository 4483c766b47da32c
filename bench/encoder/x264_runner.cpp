/*
 * Gives benchmarks an x264 encoder behind the X264Runner interface. open fills parameters from the
 * ultrafast/zerolatency preset with the requested size, rate and average bit rate, opens the
 * encoder, and hands it to Runner, which closes it on destruction. Runner keeps one input picture
 * whose strides are set once; each encode call points its three planes into a packed I420 buffer
 * and returns x264's result.
 */
#include "x264_runner.h"

extern "C" {
#include <x264.h>
}

namespace kvn::encoder::bench {
namespace {

class Runner final : public X264Runner {
public:
    Runner(x264_t* encoder, std::uint32_t width, std::uint32_t height) : encoder_(encoder), width_(width), height_(height) {
        x264_picture_init(&in_);
        in_.img.i_csp = X264_CSP_I420;
        in_.img.i_plane = 3;
        in_.img.i_stride[0] = static_cast<int>(width);
        in_.img.i_stride[1] = in_.img.i_stride[2] = static_cast<int>(width / 2);
    }
    ~Runner() override { x264_encoder_close(encoder_); }

    int encode(std::uint8_t* i420, std::int64_t pts) override {
        in_.img.plane[0] = i420;
        in_.img.plane[1] = i420 + std::size_t{width_} * height_;
        // The plane offsets match the packed layout used by the benchmark: V starts at W·H·5/4.
        in_.img.plane[2] = i420 + std::size_t{width_} * height_ * 5 / 4;
        in_.i_pts = pts;
        x264_nal_t* nals = nullptr;
        int nal_count = 0;
        // The NAL list is discarded; only the returned size is used.
        return x264_encoder_encode(encoder_, &nals, &nal_count, &in_, &out_);
    }

private:
    x264_t* encoder_;
    std::uint32_t width_;
    std::uint32_t height_;
    x264_picture_t in_{};
    x264_picture_t out_{};
};

}  // namespace

std::unique_ptr<X264Runner> X264Runner::open(std::uint32_t width, std::uint32_t height, std::uint32_t fps,
                                             std::uint32_t bitrate_bps) {
    x264_param_t param;
    // If the preset or tune is not recognised, open returns null, which callers report as an open
    // failure.
    if (x264_param_default_preset(&param, "ultrafast", "zerolatency") < 0) return nullptr;
    param.i_width = static_cast<int>(width);
    param.i_height = static_cast<int>(height);
    param.i_csp = X264_CSP_I420;
    param.i_fps_num = fps;
    param.i_fps_den = 1;
    param.rc.i_rc_method = X264_RC_ABR;
    // x264 takes kbit/s, so 5,000,000 bps becomes 5000.
    param.rc.i_bitrate = static_cast<int>(bitrate_bps / 1000);
    param.b_repeat_headers = 1;
    param.b_annexb = 1;
    param.i_log_level = X264_LOG_NONE;
    x264_t* encoder = x264_encoder_open(&param);
    if (encoder == nullptr) return nullptr;
    return std::make_unique<Runner>(encoder, width, height);
}

}  // namespace kvn::encoder::bench
