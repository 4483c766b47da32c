/*
 * Tests for H264Encoder against the real OpenH264 library whose path the build passes in as
 * KVN_TEST_OPENH264_PATH. Output is checked by scanning its Annex B NAL units, by decoding it with
 * libavcodec and by comparing PSNR with the encoder's own I420 conversion. Bad pictures, settings
 * and bit rates are checked for their exact error strings, and fake libraries cover each way
 * loading can fail. make_encoder and encode record a non-fatal failure and return null or empty,
 * so a test goes on or stops at its own ASSERT. Every test uses a file-local location cell, except
 * the last one, which uses the process-wide cell.
 */
#include "encoder/h264_encoder.h"

#include <gtest/gtest.h>

#include <functional>

#include "encoder/bgra_to_i420.h"
#include "h264_decoder.h"
#include "log_capture.h"
#include "temp_dir.h"
#include "test_pictures.h"

namespace kvn::encoder {
namespace {

using test::BgraPicture;
using test::desktop_picture;
using test::has_nal;
using test::LogCapture;
using test::TempDir;

// NAL unit type numbers from the H.264 standard: 5 is an IDR slice, 7 a sequence parameter set and
// 8 a picture parameter set.
constexpr int kNalIdr = 5;
constexpr int kNalSps = 7;
constexpr int kNalPps = 8;
constexpr std::uint32_t kFps = 30;
constexpr std::uint32_t kBitrateBps = 5'000'000;

// Set by the build, so the tests load the same library the build linked against.
const std::filesystem::path kRealLibrary = KVN_TEST_OPENH264_PATH;

// A function-local static cell, not the process-wide one; set is called on every call, always with
// the same path, so any test can use it first.
const OpenH264Location& real_library() {
    static OpenH264Location cell;
    cell.set(kRealLibrary);
    return cell;
}

// On failure, logs the creation error as a non-fatal failure and returns nullptr, so the caller's
// ASSERT_TRUE(encoder) ends the test with the reason already shown.
std::unique_ptr<H264Encoder> make_encoder(std::uint32_t width, std::uint32_t height,
                                          std::uint32_t bitrate_bps = kBitrateBps) {
    auto created = H264Encoder::create(real_library(), width, height, kFps, bitrate_bps);
    if (!created) ADD_FAILURE() << created.error();
    return created ? std::move(created).value() : nullptr;
}

// Passes the picture's own stride. A failure gives an empty vector after ADD_FAILURE, so an empty
// result from an accepted picture only means no output.
std::vector<std::uint8_t> encode(H264Encoder& encoder, BgraPicture& picture) {
    auto result = encoder.encode_bgra(picture.bytes, picture.width, picture.height,
                                      static_cast<std::uint32_t>(picture.stride));
    if (!result) ADD_FAILURE() << result.error();
    return result ? std::move(result).value() : std::vector<std::uint8_t>{};
}

// A picture where a block of noise changes every frame, so every picture costs bits.
BgraPicture busy_picture(std::uint32_t width, std::uint32_t height, std::uint32_t frame) {
    BgraPicture picture = desktop_picture(width, height, frame);
    // The noise is half the picture in each direction, packed at width/2*4 bytes per row, and
    // seeded by frame + 100 so it differs per frame; for 640x480 a 320x240 block (1280 bytes a
    // row) lands at (160, 120), the centre.
    BgraPicture noise = test::random_picture(width / 2, height / 2, std::size_t{width / 2} * 4, frame + 100);
    for (std::uint32_t y = 0; y < height / 2; ++y) {
        std::copy_n(noise.bytes.data() + std::size_t{y} * noise.stride, noise.stride, picture.pixel(width / 4, height / 4 + y));
    }
    return picture;
}

// The first encoded picture must carry SPS, PPS and an IDR slice, so a decoder can start from it
// alone.
TEST(H264Encoder, FirstPictureIsAnIdrWithItsParameterSets) {
    auto encoder = make_encoder(640, 480);
    ASSERT_TRUE(encoder);
    BgraPicture picture = desktop_picture(640, 480);
    const auto stream = encode(*encoder, picture);
    ASSERT_FALSE(stream.empty());
    EXPECT_TRUE(has_nal(stream, kNalSps));
    EXPECT_TRUE(has_nal(stream, kNalPps));
    EXPECT_TRUE(has_nal(stream, kNalIdr));
    // Annex B: the stream starts with a start code.
    EXPECT_TRUE(stream[0] == 0 && stream[1] == 0 && (stream[2] == 1 || (stream[2] == 0 && stream[3] == 1)));
}

// Only the test's own block writes to the captured stderr, so any library output during creation,
// encoding or destruction shows up.
TEST(H264Encoder, LibraryWritesNothingToStandardError) {
    // Without its trace level lowered before initialisation the library prints warnings about the
    // screen-content preset on every start.
    testing::internal::CaptureStderr();
    {
        auto encoder = make_encoder(640, 480);
        ASSERT_TRUE(encoder);
        BgraPicture picture = desktop_picture(640, 480);
        encode(*encoder, picture);
    }
    // Read after the block closes, so anything printed while the encoder is destroyed is also
    // caught.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Frame 0 is exempt because the first picture is always an IDR; frames 1 to 5 must not be, so the
// IDR after force_keyframe can only come from that call.
TEST(H264Encoder, ForcedKeyframeMakesTheNextPictureAnIdr) {
    auto encoder = make_encoder(640, 480);
    ASSERT_TRUE(encoder);
    for (std::uint32_t frame = 0; frame < 6; ++frame) {
        BgraPicture picture = desktop_picture(640, 480, frame);
        const auto stream = encode(*encoder, picture);
        if (frame > 0) {
            EXPECT_FALSE(has_nal(stream, kNalIdr)) << "frame " << frame << " is an IDR unasked";
        }
    }
    encoder->force_keyframe();
    BgraPicture next = desktop_picture(640, 480, 6);
    EXPECT_TRUE(has_nal(encode(*encoder, next), kNalIdr));
}

TEST(H264Encoder, NewSizeReinitialisesAndStartsWithAnIdr) {
    auto encoder = make_encoder(640, 480);
    ASSERT_TRUE(encoder);
    // The decoder sees the 640x480 pictures first, so the size change is decoded mid-stream, as a
    // receiver would see it.
    test::H264Decoder decoder;
    for (std::uint32_t frame = 0; frame < 3; ++frame) {
        BgraPicture picture = desktop_picture(640, 480, frame);
        decoder.decode(encode(*encoder, picture));
    }
    BgraPicture smaller = desktop_picture(320, 240, 3);
    const auto stream = encode(*encoder, smaller);
    EXPECT_TRUE(has_nal(stream, kNalSps));
    EXPECT_TRUE(has_nal(stream, kNalIdr));
    auto pictures = decoder.decode(stream);
    // finish flushes pictures the decoder still holds, so the new size is checked even if decode
    // returned nothing yet.
    for (auto& p : decoder.finish()) pictures.push_back(std::move(p));
    ASSERT_FALSE(pictures.empty());
    EXPECT_EQ(pictures.back().width, 320);
    EXPECT_EQ(pictures.back().height, 240);
}

// PrintTo makes gtest show a failing case as its size, e.g. 3842x2160.
struct ResolutionCase {
    std::uint32_t width;
    std::uint32_t height;
    bool accepted;
    friend void PrintTo(const ResolutionCase& c, std::ostream* os) { *os << c.width << "x" << c.height; }
};

class H264EncoderResolution : public testing::TestWithParam<ResolutionCase> {};

TEST_P(H264EncoderResolution, LimitIs3840x2160EitherWay) {
    const ResolutionCase& c = GetParam();
    // Every case, even one over the limit, must create fine: the limit is enforced by encode_bgra,
    // and its error carries the "encode: " prefix.
    auto encoder = make_encoder(c.width, c.height);
    ASSERT_TRUE(encoder);
    BgraPicture picture(c.width, c.height);
    picture.fill_rect(0, 0, c.width, c.height, 30, 60, 90);
    auto result = encoder->encode_bgra(picture.bytes, c.width, c.height, c.width * 4);
    if (c.accepted) {
        ASSERT_TRUE(result) << result.error();
        EXPECT_TRUE(has_nal(result.value(), kNalIdr));
    } else {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "encode: Encoder max resolution 3840x2160 horizontal or 2160x3840 vertical");
    }
}

// The limit holds in either orientation: 3840x2160 and 2160x3840 pass, 3842x2160 exceeds the width
// by two, and 2162x2162 fits neither orientation. All sizes are even, so only the limit can cause
// a refusal.
INSTANTIATE_TEST_SUITE_P(Sizes, H264EncoderResolution,
                         testing::Values(ResolutionCase{3840, 2160, true}, ResolutionCase{2160, 3840, true},
                                         ResolutionCase{2160, 2160, true}, ResolutionCase{3842, 2160, false},
                                         ResolutionCase{2162, 2162, false}),
                         [](const testing::TestParamInfo<ResolutionCase>& param) {
                             return std::to_string(param.param.width) + "x" + std::to_string(param.param.height);
                         });

TEST(H264Encoder, RefusedSizeLeavesTheEncoderWorking) {
    auto encoder = make_encoder(640, 480);
    ASSERT_TRUE(encoder);
    BgraPicture first = desktop_picture(640, 480, 0);
    encode(*encoder, first);
    // A different, over-wide size: the check below shows that refusing it does not start a new
    // stream.
    BgraPicture too_wide(3842, 2, 3842 * 4);
    EXPECT_FALSE(encoder->encode_bgra(too_wide.bytes, 3842, 2, 3842 * 4));
    BgraPicture next = desktop_picture(640, 480, 1);
    auto result = encoder->encode_bgra(next.bytes, 640, 480, 640 * 4);
    ASSERT_TRUE(result) << result.error();
    // The 640x480 picture after the refusal must not be an IDR, proving the encoder kept its
    // state.
    EXPECT_FALSE(has_nal(result.value(), kNalIdr)) << "the refused picture must not have reset the stream";
}

TEST(H264Encoder, PackedRowsAreUsedDirectlyAndPaddedRowsRepacked) {
    BgraPicture packed = desktop_picture(1920, 1080, 2);
    // 1920 pixels × 4 bytes = 7680 bytes of pixels per row; 7936 leaves 256 padding bytes per row.
    BgraPicture padded(1920, 1080, 7936);
    for (std::uint32_t y = 0; y < 1080; ++y) std::copy_n(packed.pixel(0, y), 7680, padded.pixel(0, y));
    // Marks only the first row's padding (bytes 7680 to 7935); if it reached the picture, the two
    // streams would differ.
    std::fill_n(padded.bytes.begin() + 7680, 256, 0xEE);  // padding must not leak into the picture

    // Two fresh encoders, so the streams can be compared byte for byte, with only the input path
    // differing.
    auto direct = make_encoder(1920, 1080);
    auto repacking = make_encoder(1920, 1080);
    ASSERT_TRUE(direct && repacking);
    const auto direct_stream = encode(*direct, packed);
    EXPECT_EQ(direct->last_input_path(), InputPath::Direct);
    const auto repacked_stream = encode(*repacking, padded);
    EXPECT_EQ(repacking->last_input_path(), InputPath::Repacked);
    EXPECT_EQ(direct_stream, repacked_stream) << "same picture, same stream";

    // A stride shorter than width × 4 would overlap rows, so it is refused even though the data is
    // big enough.
    auto refused = direct->encode_bgra(packed.bytes, 1920, 1080, 7000);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "stride 7000 < expected 7680");
}

struct BadInputCase {
    const char* name;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t stride;
    std::size_t bytes;
    const char* error;
    friend void PrintTo(const BadInputCase& c, std::ostream* os) { *os << c.name; }
};

class H264EncoderBadInput : public testing::TestWithParam<BadInputCase> {};

TEST_P(H264EncoderBadInput, IsRefusedWithItsReason) {
    const BadInputCase& c = GetParam();
    auto encoder = make_encoder(64, 64);
    ASSERT_TRUE(encoder);
    // Every byte is 128, so only the size, stride and length decide the outcome.
    std::vector<std::uint8_t> data(c.bytes, 128);
    auto result = encoder->encode_bgra(data, c.width, c.height, c.stride);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
}

// The expected length is stride × (height − 1) + width × 4, because the last row needs no padding:
// with stride 256 that is 256 × 63 + 256 = 16384, and with stride 300 it is 300 × 63 + 256 =
// 19156, so 19155 is one byte short.
INSTANTIATE_TEST_SUITE_P(
    Cases, H264EncoderBadInput,
    testing::Values(
        BadInputCase{"odd_width", 63, 64, 256, 16384, "picture size 63x64 not supported: width and height must be even and non-zero"},
        BadInputCase{"odd_height", 64, 63, 256, 16384, "picture size 64x63 not supported: width and height must be even and non-zero"},
        BadInputCase{"empty", 0, 0, 0, 0, "picture size 0x0 not supported: width and height must be even and non-zero"},
        BadInputCase{"short_data", 64, 64, 256, 16383,
                     "picture data holds 16383 bytes < expected 16384 for 64x64 with stride 256"},
        BadInputCase{"short_padded_data", 64, 64, 300, 300 * 63 + 255,
                     "picture data holds 19155 bytes < expected 19156 for 64x64 with stride 300"}),
    [](const testing::TestParamInfo<BadInputCase>& param) { return std::string(param.param.name); });

struct BadSettingsCase {
    const char* name;
    std::uint32_t width, height, fps, bitrate;
    const char* error;
    friend void PrintTo(const BadSettingsCase& c, std::ostream* os) { *os << c.name; }
};

class H264EncoderBadSettings : public testing::TestWithParam<BadSettingsCase> {};

// Unlike bad pictures, these are refused by create itself, with the "openh264 encoder" prefix.
TEST_P(H264EncoderBadSettings, AreRefusedAtCreation) {
    const BadSettingsCase& c = GetParam();
    auto created = H264Encoder::create(real_library(), c.width, c.height, c.fps, c.bitrate);
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error(), c.error);
}

// The bit rate must fit in a positive 32-bit signed int: 3000000000 fits the uint32_t argument but
// exceeds 2147483647.
INSTANTIATE_TEST_SUITE_P(
    Cases, H264EncoderBadSettings,
    testing::Values(BadSettingsCase{"odd_width", 1919, 1080, 30, 5000000,
                                    "openh264 encoder size 1919x1080 not supported: width and height must be even and non-zero"},
                    BadSettingsCase{"zero_height", 1920, 0, 30, 5000000,
                                    "openh264 encoder size 1920x0 not supported: width and height must be even and non-zero"},
                    BadSettingsCase{"zero_fps", 1920, 1080, 0, 5000000,
                                    "openh264 encoder frame rate 0 not supported: at least 1 frame per second"},
                    BadSettingsCase{"zero_bitrate", 1920, 1080, 30, 0,
                                    "openh264 encoder bit rate 0 bit/s out of range 1..2147483647"},
                    BadSettingsCase{"huge_bitrate", 1920, 1080, 30, 3000000000u,
                                    "openh264 encoder bit rate 3000000000 bit/s out of range 1..2147483647"}),
    [](const testing::TestParamInfo<BadSettingsCase>& param) { return std::string(param.param.name); });

TEST(H264Encoder, CreationLogsTheInitRecord) {
    LogCapture encoder_log(log::Target::Encoder);
    auto encoder = make_encoder(1920, 1080);
    ASSERT_TRUE(encoder);
    // 5000000 bit/s is logged as 5000kbps, i.e. divided by 1000.
    EXPECT_TRUE(encoder_log.contains(spdlog::level::info,
                                     "[encoder] openh264 init 1920x1080 @ 30fps 5000kbps (low-latency preset)"));
}

// Encodes busy 640x480 pictures for frames first_frame to first_frame + frames − 1 and returns the
// total output size in bytes.
std::size_t total_bytes(H264Encoder& encoder, std::uint32_t first_frame, std::uint32_t frames) {
    std::size_t total = 0;
    for (std::uint32_t frame = first_frame; frame < first_frame + frames; ++frame) {
        BgraPicture picture = busy_picture(640, 480, frame);
        total += encode(encoder, picture).size();
    }
    return total;
}

TEST(H264Encoder, LowerBitrateLogsAndLowersTheOutput) {
    auto steady = make_encoder(640, 480, 2'000'000);
    auto lowered = make_encoder(640, 480, 2'000'000);
    ASSERT_TRUE(steady && lowered);
    // Both encoders see the same first ten pictures, so they are in the same state, with their
    // IDRs behind them, before one is lowered.
    total_bytes(*steady, 0, 10);
    total_bytes(*lowered, 0, 10);
    {
        // Scoped so the capture only holds what set_bitrate logs.
        LogCapture encoder_log(log::Target::Encoder);
        ASSERT_TRUE(lowered->set_bitrate(500'000));
        EXPECT_TRUE(encoder_log.contains(spdlog::level::info, "[encoder] bitrate → 500 kbps"));
    }
    const std::size_t steady_bytes = total_bytes(*steady, 10, 30);
    const std::size_t lowered_bytes = total_bytes(*lowered, 10, 30);
    RecordProperty("steady_bytes", std::to_string(steady_bytes));
    RecordProperty("lowered_bytes", std::to_string(lowered_bytes));
    // The bit rate was cut to a quarter; over frames 10 to 39 the lowered encoder must produce
    // under half the steady one's bytes.
    EXPECT_LT(lowered_bytes * 2, steady_bytes) << "steady " << steady_bytes << " B, lowered " << lowered_bytes << " B";
}

TEST(H264Encoder, SetBitrateLogsKilobitsPerSecond) {
    auto encoder = make_encoder(640, 480);
    ASSERT_TRUE(encoder);
    BgraPicture picture = desktop_picture(640, 480);
    encode(*encoder, picture);
    LogCapture encoder_log(log::Target::Encoder);
    ASSERT_TRUE(encoder->set_bitrate(2'500'000));
    // 2500000 bit/s is logged as 2500 kbps, and bitrate_bps then returns the new value.
    EXPECT_TRUE(encoder_log.contains(spdlog::level::info, "[encoder] bitrate → 2500 kbps"));
    EXPECT_EQ(encoder->bitrate_bps(), 2'500'000u);
}

TEST(H264Encoder, BitrateSetBeforeTheFirstPictureIsUsedForInitialisation) {
    auto changed = make_encoder(640, 480, 5'000'000);
    auto created_low = make_encoder(640, 480, 300'000);
    ASSERT_TRUE(changed && created_low);
    // Changed before any picture was encoded: the streams must match an encoder created at 300
    // kbit/s byte for byte, so the new rate was used to initialise.
    ASSERT_TRUE(changed->set_bitrate(300'000));
    for (std::uint32_t frame = 0; frame < 5; ++frame) {
        BgraPicture a = busy_picture(640, 480, frame);
        // A separate copy of the same picture for each encoder, since encode takes the picture by
        // non-const reference.
        BgraPicture b = busy_picture(640, 480, frame);
        EXPECT_EQ(encode(*changed, a), encode(*created_low, b)) << "frame " << frame;
    }
}

TEST(H264Encoder, BitrateSurvivesAReinitialisationForANewSize) {
    auto lowered = make_encoder(640, 480, 4'000'000);
    auto steady = make_encoder(640, 480, 4'000'000);
    ASSERT_TRUE(lowered && steady);
    BgraPicture first = busy_picture(640, 480, 0);
    encode(*lowered, first);
    encode(*steady, first);
    // Lowered after one picture at the old size; the first 320x240 picture then forces a
    // reinitialisation, which must keep 400 kbit/s.
    ASSERT_TRUE(lowered->set_bitrate(400'000));
    std::size_t lowered_bytes = 0;
    std::size_t steady_bytes = 0;
    for (std::uint32_t frame = 1; frame < 20; ++frame) {
        BgraPicture picture = busy_picture(320, 240, frame);  // a new size from the first of these
        lowered_bytes += encode(*lowered, picture).size();
        steady_bytes += encode(*steady, picture).size();
    }
    // At a tenth of the rate, the lowered encoder must stay under half the steady one's bytes, so
    // the rate survived the new size.
    EXPECT_LT(lowered_bytes * 2, steady_bytes) << "steady " << steady_bytes << " B, lowered " << lowered_bytes << " B";
}

TEST(H264Encoder, RefusedBitratesKeepTheCurrentOne) {
    auto encoder = make_encoder(640, 480);
    ASSERT_TRUE(encoder);
    // Zero and a value above 2147483647 are both out of range; the error lacks create's "openh264
    // encoder" prefix.
    for (std::uint32_t bitrate : {0u, 3'000'000'000u}) {
        Status status = encoder->set_bitrate(bitrate);
        EXPECT_FALSE(status);
        EXPECT_EQ(status.error(), "bit rate " + std::to_string(bitrate) + " bit/s out of range 1..2147483647");
    }
    // Refusals leave the rate the encoder was created with.
    EXPECT_EQ(encoder->bitrate_bps(), kBitrateBps);
}

// The whole path: desktop pictures through the encoder and a real decoder, compared with the I420
// the encoder was given.
TEST(H264Encoder, DecodedPicturesMatchTheSource) {
    constexpr std::uint32_t kWidth = 1280;
    constexpr std::uint32_t kHeight = 720;
    constexpr std::uint32_t kFrames = 15;
    constexpr double kMinPsnrDb = 35.0;
    auto encoder = make_encoder(kWidth, kHeight);
    ASSERT_TRUE(encoder);
    test::H264Decoder decoder;
    // Only pictures that produced output get a source entry, so sources[i] lines up with
    // decoded[i].
    std::vector<std::vector<std::uint8_t>> sources;  // I420 of each picture that produced output
    std::vector<test::DecodedPicture> decoded;
    for (std::uint32_t frame = 0; frame < kFrames; ++frame) {
        BgraPicture picture = desktop_picture(kWidth, kHeight, frame);
        const auto stream = encode(*encoder, picture);
        if (stream.empty()) continue;  // skipped by the rate control
        // One I420 buffer: Y is width × height bytes, then U and V at a quarter each; for
        // 1280x720, U starts at 921600 and V at 1152000.
        std::vector<std::uint8_t> i420(std::size_t{kWidth} * kHeight * 3 / 2);
        ASSERT_TRUE(convert_bgra_to_i420(BgraView{picture.bytes.data(), picture.stride, kWidth, kHeight},
                                         I420Planes{i420.data(), i420.data() + kWidth * kHeight,
                                                    i420.data() + kWidth * kHeight * 5 / 4}));
        sources.push_back(std::move(i420));
        for (auto& p : decoder.decode(stream)) decoded.push_back(std::move(p));
    }
    for (auto& p : decoder.finish()) decoded.push_back(std::move(p));

    // At least 15 / 2 = 7 of the 15 pictures must have produced output.
    ASSERT_GE(sources.size(), kFrames / 2);
    // Every encoded picture must decode to exactly one picture, or the index pairing breaks.
    ASSERT_EQ(decoded.size(), sources.size());
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        const auto& d = decoded[i];
        ASSERT_EQ(d.width, static_cast<int>(kWidth));
        ASSERT_EQ(d.height, static_cast<int>(kHeight));
        const std::span<const std::uint8_t> src(sources[i]);
        const double y_db = test::psnr(d.y, src.subspan(0, kWidth * kHeight));
        const double u_db = test::psnr(d.u, src.subspan(kWidth * kHeight, kWidth * kHeight / 4));
        const double v_db = test::psnr(d.v, src.subspan(kWidth * kHeight * 5 / 4, kWidth * kHeight / 4));
        EXPECT_GE(y_db, kMinPsnrDb) << "picture " << i;
        EXPECT_GE(u_db, kMinPsnrDb) << "picture " << i;
        EXPECT_GE(v_db, kMinPsnrDb) << "picture " << i;
    }
}

// Loading: each way the library can be missing or broken gives its own error, never a crash.
struct LoadCase {
    const char* name;
    // The fields below combine: the error must start with expected_start, followed by the path
    // when then_path is set, and must also contain expected_part.
    std::function<std::filesystem::path(const TempDir&)> library;  // empty path: nothing registered
    std::string expected_start;  // the error begins with this ...
    bool then_path;              // ... followed by the registered path
    std::string expected_part;   // and contains this (the loader's own reason)
    friend void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }
};

class H264EncoderLoading : public testing::TestWithParam<LoadCase> {};

TEST_P(H264EncoderLoading, BrokenLibrariesAreRefusedWithTheirError) {
    const LoadCase& c = GetParam();
    // A fresh directory and cell per case, so no case sees another's library or registration.
    TempDir dir;
    OpenH264Location cell;
    const std::filesystem::path path = c.library(dir);
    if (!path.empty()) cell.set(path);
    auto created = H264Encoder::create(cell, 1920, 1080, 30, 5'000'000);
    ASSERT_FALSE(created);
    const std::string start = c.expected_start + (c.then_path ? path.string() : std::string());
    EXPECT_EQ(created.error().substr(0, start.size()), start) << created.error();
    // An empty expected_part is always found, so this check only matters where a case names the
    // loader's reason.
    EXPECT_NE(created.error().find(c.expected_part), std::string::npos) << created.error();
}

// The fake libraries are built from fake_openh264.c, one per KVN_FAKE_ macro. The 4096-byte file
// of 'x' is not an ELF file, so the system loader reports an invalid ELF header. Failures after
// loading do not name the path.
INSTANTIATE_TEST_SUITE_P(
    Cases, H264EncoderLoading,
    testing::Values(
        LoadCase{"nothing_registered", [](const TempDir&) { return std::filesystem::path(); },
                 "openh264 DLL path not registered — call set_openh264_dll_path() first", false, ""},
        LoadCase{"no_file", [](const TempDir& d) { return d.path() / "libopenh264.so.7"; }, "openh264 DLL not found at ",
                 true, ""},
        LoadCase{"not_a_library", [](const TempDir& d) { return d.write("libopenh264.so.7", std::string(4096, 'x')); },
                 "openh264 load failed: ", true, "invalid ELF header"},
        LoadCase{"no_entry_points", [](const TempDir&) { return std::filesystem::path(KVN_FAKE_NO_ENTRY_POINTS); },
                 "openh264 load failed: symbol WelsCreateSVCEncoder not found in ", true, ""},
        LoadCase{"no_destroy_entry_point", [](const TempDir&) { return std::filesystem::path(KVN_FAKE_CREATE_ONLY); },
                 "openh264 load failed: symbol WelsDestroySVCEncoder not found in ", true, ""},
        LoadCase{"create_fails", [](const TempDir&) { return std::filesystem::path(KVN_FAKE_CREATE_FAILS); },
                 "openh264 encoder init: WelsCreateSVCEncoder returned 1", false, ""},
        LoadCase{"incomplete_function_table",
                 [](const TempDir&) { return std::filesystem::path(KVN_FAKE_INCOMPLETE_TABLE); },
                 "openh264 encoder init: function table lacks EncodeParameterSets", false, ""}),
    [](const testing::TestParamInfo<LoadCase>& param) { return std::string(param.param.name); });

TEST(H264Encoder, LibraryFoundOnlyInTheExecutablesFolderIsUsed) {
    TempDir dir;
    // Only bin holds the library: resource_dir is never created and current_dir holds just the bin
    // folder, so the search can succeed only through executable_dir.
    std::filesystem::create_directories(dir.path() / "bin");
    // A symlink to the real library, so loading it can really encode.
    std::filesystem::create_symlink(kRealLibrary, dir.path() / "bin" / "libopenh264.so.7");
    SearchContext context;
    context.resource_dir = dir.path() / "resources";
    context.executable_dir = dir.path() / "bin";
    context.current_dir = dir.path();
    LogCapture lib_log(log::Target::Lib);
    OpenH264Location cell;

    // Fills cell with the path it finds, so the create call below reads the result from it.
    const auto found = locate_openh264(context, cell);

    ASSERT_EQ(found, dir.path() / "bin" / "libopenh264.so.7");
    // The path appears in the log as quoted_path formats it, on the Lib target.
    EXPECT_TRUE(lib_log.contains(spdlog::level::info, "[encoder] openh264 DLL found at " + quoted_path(*found)));
    auto created = H264Encoder::create(cell, 640, 480, 30, 1'000'000);
    ASSERT_TRUE(created) << created.error();
    BgraPicture picture = desktop_picture(640, 480);
    EXPECT_TRUE(has_nal(encode(*created.value(), picture), kNalIdr));
}

// The process-wide registration persists once set, so the unregistered case is checked first, and
// no other test here registers it.
TEST(H264Encoder, ProcessWideLocationIsWhatCreateReads) {
    // This binary's only use of the process-wide cell: unset first, then registered.
    auto unset = H264Encoder::create(640, 480, 30, 1'000'000);
    ASSERT_FALSE(unset);
    EXPECT_EQ(unset.error(), "openh264 DLL path not registered — call set_openh264_dll_path() first");
    set_openh264_dll_path(kRealLibrary);
    auto created = H264Encoder::create(640, 480, 30, 1'000'000);
    EXPECT_TRUE(created) << created.error();
}

}  // namespace
}  // namespace kvn::encoder
