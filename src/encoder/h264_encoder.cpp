/*
 * Turns BGRA pictures into H.264 byte streams through an OpenH264 instance reached through a
 * runtime-loaded library. `create` checks the arguments, loads the library, resolves its create
 * and destroy entry points and makes an instance, but leaves the library uninitialised. Each
 * `encode_bgra` validates the picture and repacks padded rows into `scratch_` when needed. It then
 * converts the pixels into `picture_` as I420 and calls `ensure_initialised`, which initialises
 * the library on the first picture and reconfigures it when the size changes. It finally encodes
 * and joins every NAL unit into one vector. `set_bitrate` and `force_keyframe` change the running
 * instance, and `bitrate_bps_` carries the rate into later initialisations.
 */
#include "encoder/h264_encoder.h"

#include <wels/codec_api.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <system_error>

#include "base/log.h"
#include "encoder/bgra_to_i420.h"
#include "encoder/openh264_table.h"

namespace kvn::encoder {
namespace {

// The library stores bit rates in an int.
constexpr std::uint32_t kMaxBitrateBps = static_cast<std::uint32_t>(INT_MAX);

// Any value not listed here, including other codes the library may return, gets the generic
// default text.
const char* return_code_name(int rc) {
    switch (rc) {
        case cmResultSuccess: return "cmResultSuccess";
        case cmInitParaError: return "cmInitParaError: invalid parameters";
        case cmUnknownReason: return "cmUnknownReason";
        case cmMallocMemeError: return "cmMallocMemeError: out of memory";
        case cmInitExpected: return "cmInitExpected: encoder not initialised";
        case cmUnsupportedData: return "cmUnsupportedData";
        default: return "unknown return code";
    }
}

// The message names the call, the numeric code and its name from `return_code_name`, so a failure
// can be traced to the exact library call.
Error library_error(const char* call, int rc) {
    return Error{"encode: openh264 " + std::string(call) + " returned " + std::to_string(rc) + " (" +
                 return_code_name(rc) + ")"};
}

// Orientation does not matter because the sides are compared after sorting. For example, 2160x3840
// passes (long 3840, short 2160), but 3000x3000 fails because its short side 3000 exceeds 2160.
bool exceeds_resolution_limit(std::uint32_t width, std::uint32_t height) {
    return std::max(width, height) > kMaxLongSidePx || std::min(width, height) > kMaxShortSidePx;
}

// Y takes w·h bytes and U and V take (w/2)·(h/2) each, so 1920×1080 gives 2073600 + 2·518400 =
// 3110400 = w·h·3/2. Callers pass even sizes, so the halves are exact.
std::size_t i420_size(std::uint32_t width, std::uint32_t height) {
    return std::size_t{width} * height * 3 / 2;
}

}  // namespace

// Reads the library path from the process-wide location and otherwise behaves like the overload
// below.
Result<std::unique_ptr<H264Encoder>> H264Encoder::create(std::uint32_t width, std::uint32_t height, std::uint32_t fps,
                                                          std::uint32_t bitrate_bps) {
    return create(openh264_location(), width, height, fps, bitrate_bps);
}

// Checks run from cheap to costly: registered path, even non-zero size, frame rate, bit rate
// within int range, file presence, loading, both entry points, instance and function table. The
// resolution limit is not checked here; `encode_bgra` checks it per new size.
Result<std::unique_ptr<H264Encoder>> H264Encoder::create(const OpenH264Location& location, std::uint32_t width,
                                                          std::uint32_t height, std::uint32_t fps,
                                                          std::uint32_t bitrate_bps) {
    const std::optional<std::filesystem::path> path = location.get();
    if (!path) return Error{"openh264 DLL path not registered — call set_openh264_dll_path() first"};
    if (width == 0 || height == 0 || width % 2 != 0 || height % 2 != 0) {
        return Error{"openh264 encoder size " + std::to_string(width) + "x" + std::to_string(height) +
                     " not supported: width and height must be even and non-zero"};
    }
    if (fps == 0) return Error{"openh264 encoder frame rate 0 not supported: at least 1 frame per second"};
    if (bitrate_bps == 0 || bitrate_bps > kMaxBitrateBps) {
        return Error{"openh264 encoder bit rate " + std::to_string(bitrate_bps) + " bit/s out of range 1.." +
                     std::to_string(kMaxBitrateBps)};
    }

    std::error_code ec;
    // The error_code overload does not throw; an unreadable status counts as not found.
    if (!std::filesystem::exists(std::filesystem::status(*path, ec))) {
        return Error{"openh264 DLL not found at " + path_text(*path)};
    }

    std::string load_error;
    std::optional<DynamicLibrary> library = DynamicLibrary::open(*path, &load_error);
    if (!library) return Error{"openh264 load failed: " + load_error};
    auto* create_encoder = library->function<decltype(WelsCreateSVCEncoder)>("WelsCreateSVCEncoder", &load_error);
    if (create_encoder == nullptr) return Error{"openh264 load failed: " + load_error};
    auto* destroy_encoder = library->function<decltype(WelsDestroySVCEncoder)>("WelsDestroySVCEncoder", &load_error);
    if (destroy_encoder == nullptr) return Error{"openh264 load failed: " + load_error};

    ISVCEncoder* encoder = nullptr;
    const int rc = create_encoder(&encoder);
    // An instance returned alongside a failure code is still destroyed, so it does not leak.
    if (rc != 0) {
        if (encoder != nullptr) destroy_encoder(encoder);
        return Error{"openh264 encoder init: WelsCreateSVCEncoder returned " + std::to_string(rc)};
    }
    if (encoder == nullptr) return Error{"openh264 encoder init: WelsCreateSVCEncoder returned no encoder"};
    // A non-null result names an entry the instance's function table lacks; the instance is
    // destroyed before reporting it.
    if (const char* missing = kvn_openh264_missing_function(encoder)) {
        destroy_encoder(encoder);
        return Error{"openh264 encoder init: function table lacks " + std::string(missing)};
    }

    // The library writes its own warnings to standard error from InitializeExt on; quieten it now (the
    // level is set again after initialisation, where it is certain to be accepted).
    int trace_level = 0;
    // The return code is ignored here because the setting is applied again, and checked, after
    // InitializeExt.
    encoder->SetOption(ENCODER_OPTION_TRACE_LEVEL, &trace_level);

    log::get(log::Target::Encoder)
        ->info("[encoder] openh264 init {}x{} @ {}fps {}kbps (low-latency preset)", width, height, fps,
               bitrate_bps / 1000);
    return std::unique_ptr<H264Encoder>(
        new H264Encoder(std::move(*library), encoder, destroy_encoder, width, height, fps, bitrate_bps));
}

// `picture_` starts zero-filled at the creation size. `scratch_` reserves a full packed BGRA
// picture of that size, so repacking pictures of that size later resizes within capacity without
// reallocating.
H264Encoder::H264Encoder(DynamicLibrary library, ISVCEncoder* encoder, DestroyFn* destroy, std::uint32_t width,
                         std::uint32_t height, std::uint32_t fps, std::uint32_t bitrate_bps)
    : library_(std::move(library)),
      encoder_(encoder),
      destroy_(destroy),
      width_(width),
      height_(height),
      fps_(fps),
      bitrate_bps_(bitrate_bps),
      picture_(i420_size(width, height), 0) {
    scratch_.reserve(std::size_t{width} * height * 4);
}

H264Encoder::~H264Encoder() {
    // The instance is uninitialised and destroyed while the library is still loaded, because
    // `library_` is destroyed only after this body.
    encoder_->Uninitialize();
    destroy_(encoder_);
    // library_ is unloaded after this body, as the last member to be destroyed.
}

// Only these fields change the library defaults. The rate and frame rate come from the members, so
// a rate set by `set_bitrate` reaches later initialisations.
void H264Encoder::fill_preset(SEncParamExt& params, std::uint32_t width, std::uint32_t height) const {
    params.iUsageType = SCREEN_CONTENT_REAL_TIME;
    params.iPicWidth = static_cast<int>(width);
    params.iPicHeight = static_cast<int>(height);
    params.iTargetBitrate = static_cast<int>(bitrate_bps_);
    params.iRCMode = RC_BITRATE_MODE;
    params.fMaxFrameRate = static_cast<float>(fps_);
    params.eSpsPpsIdStrategy = CONSTANT_ID;
    params.bEnableFrameSkip = true;
    params.iMultipleThreadIdc = 0;  // the library picks the thread count
    params.bEnableDenoise = false;
}

// Has three outcomes: the same size returns at once, the first picture runs InitializeExt plus
// options, and a new size reconfigures the running encoder and forces an IDR.
Status H264Encoder::ensure_initialised(std::uint32_t width, std::uint32_t height) {
    if (initialised_size_ && initialised_size_->first == width && initialised_size_->second == height) {
        return Status::success();
    }
    SEncParamExt params;
    // Zeroed first so fields that GetDefaultParams leaves alone are not indeterminate.
    std::memset(&params, 0, sizeof params);
    if (int rc = encoder_->GetDefaultParams(&params); rc != 0) return library_error("GetDefaultParams", rc);
    fill_preset(params, width, height);

    if (!initialised_size_) {
        if (int rc = encoder_->InitializeExt(&params); rc != 0) return library_error("InitializeExt", rc);
        int trace_level = 0;  // the library's own logging off
        if (int rc = encoder_->SetOption(ENCODER_OPTION_TRACE_LEVEL, &trace_level); rc != 0) {
            encoder_->Uninitialize();  // back to the created state, so the next picture starts over
            return library_error("SetOption(ENCODER_OPTION_TRACE_LEVEL)", rc);
        }
        int format = videoFormatI420;
        if (int rc = encoder_->SetOption(ENCODER_OPTION_DATAFORMAT, &format); rc != 0) {
            encoder_->Uninitialize();
            return library_error("SetOption(ENCODER_OPTION_DATAFORMAT)", rc);
        }
    } else {
        // A later size reuses the running instance instead of re-initialising it; the forced intra
        // frame makes the first picture at the new size decodable on its own.
        if (int rc = encoder_->SetOption(ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &params); rc != 0) {
            return library_error("SetOption(ENCODER_OPTION_SVC_ENCODE_PARAM_EXT)", rc);
        }
        if (int rc = encoder_->ForceIntraFrame(true); rc != 0) return library_error("ForceIntraFrame", rc);
    }
    // Recorded only after every call has succeeded, so a failed attempt is retried on the next
    // picture.
    initialised_size_ = std::make_pair(width, height);
    return Status::success();
}

Result<std::vector<std::uint8_t>> H264Encoder::encode_bgra(std::span<const std::uint8_t> data, std::uint32_t width,
                                                            std::uint32_t height, std::uint32_t stride) {
    if (width == 0 || height == 0 || width % 2 != 0 || height % 2 != 0) {
        return Error{"picture size " + std::to_string(width) + "x" + std::to_string(height) +
                     " not supported: width and height must be even and non-zero"};
    }
    const std::size_t row_bytes = std::size_t{width} * 4;
    if (stride < row_bytes) return Error{"stride " + std::to_string(stride) + " < expected " + std::to_string(row_bytes)};
    // The last row need not carry padding: width 4, stride 20 and height 2 give row_bytes 16 and
    // need 20·1 + 16 = 36 bytes, not 40.
    const std::size_t needed = std::size_t{stride} * (height - 1) + row_bytes;
    if (data.size() < needed) {
        return Error{"picture data holds " + std::to_string(data.size()) + " bytes < expected " +
                     std::to_string(needed) + " for " + std::to_string(width) + "x" + std::to_string(height) +
                     " with stride " + std::to_string(stride)};
    }
    // Computed before `ensure_initialised` updates the size, because the limit is checked only for
    // a size the library has not yet accepted.
    const bool new_size = !initialised_size_ || initialised_size_->first != width || initialised_size_->second != height;
    // Checked before anything is allocated for a picture the library would refuse anyway.
    if (new_size && exceeds_resolution_limit(width, height)) {
        return Error{"encode: Encoder max resolution 3840x2160 horizontal or 2160x3840 vertical"};
    }
    // `assign` reallocates and zero-fills only when the size changes; pictures of the same size
    // reuse the buffer.
    if (picture_.size() != i420_size(width, height)) picture_.assign(i420_size(width, height), 0);

    // The source always describes tightly packed rows, either the caller's buffer or `scratch_`
    // below.
    BgraView source{data.data(), row_bytes, width, height};
    if (stride == row_bytes) {
        last_input_path_ = InputPath::Direct;
    } else {
        // Padded rows are packed first. The buffer keeps its size between pictures, so this costs a copy
        // but no allocation or zero-fill once it has grown.
        const std::size_t packed = row_bytes * height;
        if (scratch_.size() < packed) scratch_.resize(packed);
        for (std::uint32_t row = 0; row < height; ++row) {
            std::memcpy(scratch_.data() + row_bytes * row, data.data() + std::size_t{stride} * row, row_bytes);
        }
        source.data = scratch_.data();
        last_input_path_ = InputPath::Repacked;
    }

    std::uint8_t* y = picture_.data();
    // U follows the Y plane and V follows U; for 1920×1080, U starts at byte 2073600 and V at
    // 2592000.
    std::uint8_t* u = y + std::size_t{width} * height;
    std::uint8_t* v = u + std::size_t{width / 2} * (height / 2);
    convert_bgra_to_i420(source, I420Planes{y, u, v});

    if (Status status = ensure_initialised(width, height); !status) return Error{status.error()};

    SSourcePicture picture;
    std::memset(&picture, 0, sizeof picture);
    picture.iColorFormat = videoFormatI420;
    picture.iStride[0] = static_cast<int>(width);
    picture.iStride[1] = static_cast<int>(width / 2);
    picture.iStride[2] = static_cast<int>(width / 2);
    picture.pData[0] = y;
    picture.pData[1] = u;
    picture.pData[2] = v;
    picture.iPicWidth = static_cast<int>(width);
    picture.iPicHeight = static_cast<int>(height);
    picture.uiTimeStamp = 0;

    SFrameBSInfo info;
    std::memset(&info, 0, sizeof info);
    if (int rc = encoder_->EncodeFrame(&picture, &info); rc != 0) return library_error("EncodeFrame", rc);

    // Lengths come from the library; anything negative or beyond the layer table is ignored rather
    // than trusted.
    const int layers = std::clamp(info.iLayerNum, 0, MAX_LAYER_NUM_OF_FRAME);
    // A first pass sums the lengths so the output is allocated once, with negative lengths counted
    // as zero in both passes so the reserve and the copy agree.
    std::size_t total = 0;
    for (int l = 0; l < layers; ++l) {
        const SLayerBSInfo& layer = info.sLayerInfo[l];
        for (int n = 0; n < layer.iNalCount; ++n) total += static_cast<std::size_t>(std::max(layer.pNalLengthInByte[n], 0));
    }
    std::vector<std::uint8_t> stream;
    stream.reserve(total);
    for (int l = 0; l < layers; ++l) {
        const SLayerBSInfo& layer = info.sLayerInfo[l];
        // A layer's NAL units lie back to back in its buffer, so the cursor moves on by each
        // unit's length.
        const std::uint8_t* cursor = layer.pBsBuf;
        for (int n = 0; n < layer.iNalCount; ++n) {
            const auto length = static_cast<std::size_t>(std::max(layer.pNalLengthInByte[n], 0));
            stream.insert(stream.end(), cursor, cursor + length);
            cursor += length;
        }
    }
    // The stream is empty when the library reports no layers or no units, as for a picture the
    // rate control skips.
    return stream;
}

// Uses the same range as `create`, because the value is later cast to the library's int.
Status H264Encoder::set_bitrate(std::uint32_t bitrate_bps) {
    if (bitrate_bps == 0 || bitrate_bps > kMaxBitrateBps) {
        return Error{"bit rate " + std::to_string(bitrate_bps) + " bit/s out of range 1.." + std::to_string(kMaxBitrateBps)};
    }
    // Before the first picture there is no initialised encoder to update, so the rate is only
    // stored for `fill_preset`.
    if (initialised_size_) {
        SBitrateInfo info;
        std::memset(&info, 0, sizeof info);
        info.iLayer = SPATIAL_LAYER_ALL;
        info.iBitrate = static_cast<int>(bitrate_bps);
        if (int rc = encoder_->SetOption(ENCODER_OPTION_BITRATE, &info); rc != 0) {
            return Error{"openh264 set bitrate rc=" + std::to_string(rc)};
        }
    }
    // Kept in the preset too: the first initialisation and a re-initialisation for a new size use it.
    bitrate_bps_ = bitrate_bps;
    log::get(log::Target::Encoder)->info("[encoder] bitrate → {} kbps", bitrate_bps / 1000);
    return Status::success();
}

// The return code is ignored, so this never reports failure.
void H264Encoder::force_keyframe() {
    // Before the first initialisation the library refuses this; the first picture is an IDR anyway.
    encoder_->ForceIntraFrame(true);
}

}  // namespace kvn::encoder
