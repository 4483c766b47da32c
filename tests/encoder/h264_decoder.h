#pragma once
// A real H.264 decoder (libavcodec) for checking what the encoder produces, plus an Annex B scanner.
// Test-only: the product never decodes.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <cmath>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace kvn::encoder::test {

/// The nal_unit_type of every NAL unit in an Annex B stream, in order.
inline std::vector<int> nal_types(std::span<const std::uint8_t> stream) {
    std::vector<int> types;
    for (std::size_t i = 0; i + 3 < stream.size(); ++i) {
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
            types.push_back(stream[i + 3] & 0x1F);
            i += 3;
        }
    }
    return types;
}

inline bool has_nal(std::span<const std::uint8_t> stream, int type) {
    for (int t : nal_types(stream)) {
        if (t == type) return true;
    }
    return false;
}

struct DecodedPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> y, u, v;  // tightly packed
};

class H264Decoder {
public:
    H264Decoder() {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        if (codec == nullptr) throw std::runtime_error("libavcodec has no H.264 decoder");
        context_ = avcodec_alloc_context3(codec);
        context_->thread_count = 1;  // pictures come out in step with the packets
        if (avcodec_open2(context_, codec, nullptr) < 0) throw std::runtime_error("cannot open the H.264 decoder");
        packet_ = av_packet_alloc();
        frame_ = av_frame_alloc();
    }
    ~H264Decoder() {
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        avcodec_free_context(&context_);
    }
    H264Decoder(const H264Decoder&) = delete;
    H264Decoder& operator=(const H264Decoder&) = delete;

    /// Feeds one encoded picture; returns the pictures the decoder hands back (the decoder must accept it).
    std::vector<DecodedPicture> decode(std::span<const std::uint8_t> access_unit) {
        std::vector<std::uint8_t> padded(access_unit.begin(), access_unit.end());
        padded.resize(access_unit.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        packet_->data = padded.data();
        packet_->size = static_cast<int>(access_unit.size());
        const int rc = avcodec_send_packet(context_, packet_);
        if (rc < 0) throw std::runtime_error("decoder refused a picture: " + std::to_string(rc));
        return drain();
    }

    /// Flushes what the decoder still holds.
    std::vector<DecodedPicture> finish() {
        avcodec_send_packet(context_, nullptr);
        return drain();
    }

private:
    std::vector<DecodedPicture> drain() {
        std::vector<DecodedPicture> pictures;
        while (avcodec_receive_frame(context_, frame_) == 0) {
            if (frame_->format != AV_PIX_FMT_YUV420P) throw std::runtime_error("decoder gave a non-I420 picture");
            DecodedPicture p;
            p.width = frame_->width;
            p.height = frame_->height;
            auto copy = [](const AVFrame* f, int plane, int w, int h) {
                std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
                for (int row = 0; row < h; ++row) {
                    const std::uint8_t* src = f->data[plane] + static_cast<std::ptrdiff_t>(row) * f->linesize[plane];
                    std::copy(src, src + w, out.begin() + static_cast<std::ptrdiff_t>(row) * w);
                }
                return out;
            };
            p.y = copy(frame_, 0, p.width, p.height);
            p.u = copy(frame_, 1, p.width / 2, p.height / 2);
            p.v = copy(frame_, 2, p.width / 2, p.height / 2);
            pictures.push_back(std::move(p));
            av_frame_unref(frame_);
        }
        return pictures;
    }

    AVCodecContext* context_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
};

/// Peak signal-to-noise ratio of two 8-bit planes in dB (infinity when equal).
inline double psnr(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    double squared = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
        squared += d * d;
    }
    if (squared == 0) return INFINITY;
    const double mse = squared / static_cast<double>(a.size());
    return 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace kvn::encoder::test
