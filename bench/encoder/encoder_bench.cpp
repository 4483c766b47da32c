// Conversion and encoding speed, with the baselines measured in the same run:
//   convert/*  BGRA→I420 of a 1920×1080 frame: our kernels, libyuv's ARGBToI420 and a plain memcpy of
//              the frame; "hot" converts the same frame again and again, "dram" walks a ring of frames
//              larger than the caches.
//   encode/*   1920×1080 desktop scenes (small changes, a quarter changing, everything changing):
//              H264Encoder::encode_bgra against the library's own EncodeFrame on the same pictures
//              (interleaved, same preset), and x264 ultrafast/zerolatency at the same bit rate.
// After the runs the ratios the goals are stated in are printed (medians).
// Run: build/<dir>/bench/encoder_bench   (add --benchmark_filter=convert to skip the encoders)

#include <benchmark/benchmark.h>
#include <libyuv/convert.h>
#include <wels/codec_api.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/dynamic_library.h"
#include "encoder/bgra_to_i420.h"
#include "encoder/h264_encoder.h"
#include "test_pictures.h"
#include "x264_runner.h"

namespace {

using kvn::encoder::BgraView;
using kvn::encoder::ConversionKernel;
using kvn::encoder::I420Planes;
using kvn::encoder::test::BgraPicture;

// Each BGRA frame is 1920 × 1080 × 4 = 8,294,400 bytes, and the I420 picture is 1920 × 1080 × 3 /
// 2 = 3,110,400 bytes: a full Y plane plus two quarter-size chroma planes.
constexpr std::uint32_t kWidth = 1920;
constexpr std::uint32_t kHeight = 1080;
constexpr std::size_t kFrameBytes = std::size_t{kWidth} * kHeight * 4;
constexpr std::size_t kI420Bytes = std::size_t{kWidth} * kHeight * 3 / 2;
// 32 frames of 8 MB: well beyond any last-level cache, so every frame comes from memory.
constexpr std::size_t kRingFrames = 32;
// The frame rate and bit rate are shared by the wrapper, the raw library run and x264, so all
// encoders work to the same target of 5 Mbit/s at 30 fps.
constexpr std::uint32_t kFps = 30;
constexpr std::uint32_t kBitrateBps = 5'000'000;
// Passed to the library as --benchmark_repetitions in main; every ratio printed afterwards is a
// median over these runs.
constexpr int kRepetitions = 5;
// Pictures per encoder run: three seconds of video.
constexpr int kEncodeFrames = 90;

// Holds the source ring and one destination buffer for each kind of output; every conversion
// benchmark writes into these same buffers again and again.
struct ConversionFrames {
    std::vector<BgraPicture> ring;
    std::vector<std::uint8_t> i420 = std::vector<std::uint8_t>(kI420Bytes);
    std::vector<std::uint8_t> copy = std::vector<std::uint8_t>(kFrameBytes);

    ConversionFrames() {
        for (std::size_t i = 0; i < kRingFrames; ++i) {
            // Each picture is seeded with its index, so the 32 frames differ and the dram walk
            // cannot reuse identical data.
            ring.push_back(kvn::encoder::test::desktop_picture(kWidth, kHeight, static_cast<std::uint32_t>(i)));
        }
    }
};

// The frames are built once on the first call. Each benchmark calls this before its timed loop, so
// building 32 pictures never lands in a measured iteration.
ConversionFrames& frames() {
    static ConversionFrames f;
    return f;
}

enum class Source { Hot, Dram };

// Hot always returns frame 0, which stays cached after the first pass. Dram steps through the
// ring: iteration 33 reads frame 33 % 32 = 1, about 256 MB after it was last touched.
const std::uint8_t* source_frame(Source source, std::size_t iteration) {
    return frames().ring[source == Source::Hot ? 0 : iteration % kRingFrames].bytes.data();
}

// This is the floor the conversion is measured against. DoNotOptimize and ClobberMemory keep the
// compiler from dropping a copy whose destination is never read.
void BM_Memcpy(benchmark::State& state, Source source) {
    auto& f = frames();
    std::size_t i = 0;
    for (auto _ : state) {
        std::memcpy(f.copy.data(), source_frame(source, i++), kFrameBytes);
        benchmark::DoNotOptimize(f.copy.data());
        benchmark::ClobberMemory();
    }
    // Throughput is counted in source bytes, 8 MB a frame, for memcpy, libyuv and our kernels
    // alike, so their rates compare directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFrameBytes));
}

void BM_Ours(benchmark::State& state, ConversionKernel kernel, Source source) {
    auto& f = frames();
    std::uint8_t* y = f.i420.data();
    // The plane layout is tightly packed: Y at offset 0, U at W·H = 2,073,600 and V at W·H·5/4 =
    // 2,592,000, with each chroma plane 960 × 540 = 518,400 bytes.
    const I420Planes planes{y, y + kWidth * kHeight, y + kWidth * kHeight * 5 / 4};
    std::size_t i = 0;
    for (auto _ : state) {
        // The source stride is kWidth * 4 = 7680 bytes, a packed frame with no row padding.
        kvn::encoder::convert_bgra_to_i420(kernel, BgraView{source_frame(source, i++), kWidth * 4, kWidth, kHeight}, planes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFrameBytes));
}

void BM_Libyuv(benchmark::State& state, Source source) {
    auto& f = frames();
    std::uint8_t* y = f.i420.data();
    std::size_t i = 0;
    for (auto _ : state) {
        // It gets the same source, the same output buffer and the same plane offsets as BM_Ours,
        // with the chroma strides at kWidth / 2 = 960.
        libyuv::ARGBToI420(source_frame(source, i++), kWidth * 4, y, kWidth, y + kWidth * kHeight, kWidth / 2,
                           y + kWidth * kHeight * 5 / 4, kWidth / 2, kWidth, kHeight);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFrameBytes));
}

// ---- Encoding -------------------------------------------------------------------------------------

enum class Scene { Small, Quarter, Full };

// These strings appear in the registered benchmark names, and print_ratios rebuilds those names to
// look up medians, so both sides must use this function.
const char* scene_name(Scene scene) {
    switch (scene) {
        case Scene::Small: return "small_changes";
        case Scene::Quarter: return "quarter_changes";
        case Scene::Full: return "all_changes";
    }
    // This line is reached only for a value outside the three enumerators.
    return "?";
}

// Picture `i` of a scene. Small: typing in a window and a moving pointer. Quarter: a 960×540 video
// area. Full: the whole desktop scrolls.
BgraPicture scene_picture(Scene scene, std::uint32_t i) {
    // The base desktop is built once. Each call copies its 8 MB and then changes only the part
    // that belongs to the scene.
    static const BgraPicture base = kvn::encoder::test::desktop_picture(kWidth, kHeight, 0);
    BgraPicture picture = base;
    switch (scene) {
        case Scene::Small: {
            // The typed bar grows 7 pixels a picture and wraps at 600: picture 85 gives 595, and
            // picture 86 gives 602 % 600 = 2.
            const std::uint32_t typed = (i * 7) % 600;
            picture.fill_rect(300, 700, typed, 12, 20, 20, 20);
            // A 2 × 8 light mark whose x offset, typed % 7, moves within 0..6 pixels of the bar's
            // start.
            picture.fill_rect(300 + typed % 7, 702, 2, 8, 250, 250, 250);
            // The pointer moves 13 px right and 5 px down each picture, wrapping within 400 × 200.
            // Picture 31 puts it at x = 1200 + 403 % 400 = 1203 and y = 300 + 155 = 455.
            picture.fill_rect(1200 + (i * 13) % 400, 300 + (i * 5) % 200, 12, 19, 255, 255, 255);  // pointer
            break;
        }
        case Scene::Quarter: {
            // The changing area covers x 480..1439 and y 270..809, a 960 × 540 block in the middle
            // of the screen.
            for (std::uint32_t y = 0; y < 540; ++y) {
                for (std::uint32_t x = 0; x < 960; ++x) {
                    std::uint8_t* p = picture.pixel(480 + x, 270 + y);
                    // The 32-bit unsigned sum wraps by definition; shifting right by 28 leaves its
                    // top four bits, so n is 0..15.
                    const std::uint32_t n = (x * 2654435761u + y * 40503u + i * 97u) >> 28;  // a little grain
                    // Each channel drifts with i, so almost every pixel of the area changes from
                    // one picture to the next. The cast keeps the low eight bits.
                    p[0] = static_cast<std::uint8_t>((x + 3 * i) / 4 + n);
                    p[1] = static_cast<std::uint8_t>((y + 2 * i) / 3 + n);
                    p[2] = static_cast<std::uint8_t>((x + y + 5 * i) / 6 + n);
                }
            }
            break;
        }
        case Scene::Full: {
            // The view scrolls 8 rows a picture. Since 135 × 8 = 1080, picture 135 has a shift of
            // 0, and the scroll repeats every 135 pictures.
            const std::uint32_t shift = (i * 8) % kHeight;
            for (std::uint32_t y = 0; y < kHeight; ++y) {
                // Rows are read from the unchanged base, not from picture, so row y of picture i
                // is base row (y + shift) % 1080, which moves the content upward.
                std::memcpy(picture.pixel(0, y), base.bytes.data() + std::size_t{(y + shift) % kHeight} * base.stride,
                            base.stride);
            }
            break;
        }
    }
    return picture;
}

// The library driven directly, with the same preset as H264Encoder: the encode time the wrapper is
// measured against.
class RawOpenH264 {
public:
    RawOpenH264() {
        // The library comes from the build-configured path, and its entry points are looked up
        // with types taken from the header's declarations.
        library_ = kvn::DynamicLibrary::open(KVN_BENCH_OPENH264_PATH);
        auto* create = library_->function<decltype(WelsCreateSVCEncoder)>("WelsCreateSVCEncoder");
        destroy_ = library_->function<decltype(WelsDestroySVCEncoder)>("WelsDestroySVCEncoder");
        create(&encoder_);
        int quiet = 0;  // as H264Encoder does: no library warnings on standard error
        encoder_->SetOption(ENCODER_OPTION_TRACE_LEVEL, &quiet);
        SEncParamExt params;
        // The struct is zeroed before GetDefaultParams fills it in; the fields below then override
        // the defaults with the wrapper's preset.
        std::memset(&params, 0, sizeof params);
        encoder_->GetDefaultParams(&params);
        params.iUsageType = SCREEN_CONTENT_REAL_TIME;
        params.iPicWidth = kWidth;
        params.iPicHeight = kHeight;
        params.iTargetBitrate = kBitrateBps;
        // Bit-rate mode aims at kBitrateBps, the same 5 Mbit/s that x264 gets as ABR at 5000
        // kbit/s.
        params.iRCMode = RC_BITRATE_MODE;
        params.fMaxFrameRate = static_cast<float>(kFps);
        params.eSpsPpsIdStrategy = CONSTANT_ID;
        params.bEnableFrameSkip = true;
        params.iMultipleThreadIdc = 0;
        params.bEnableDenoise = false;
        encoder_->InitializeExt(&params);
        int level = 0;
        // The trace level is set to 0 again after InitializeExt, as well as before it.
        encoder_->SetOption(ENCODER_OPTION_TRACE_LEVEL, &level);
        int format = videoFormatI420;
        // I420 input matches what convert_bgra_to_i420 produces, so encode can take the shared
        // buffer as it is.
        encoder_->SetOption(ENCODER_OPTION_DATAFORMAT, &format);
    }
    // The encoder is uninitialised and then destroyed in the body. Members are destroyed only
    // after the body ends, so library_ stays loaded while destroy_ runs.
    ~RawOpenH264() {
        encoder_->Uninitialize();
        destroy_(encoder_);
    }

    // The buffer is read with the same packed offsets as the conversion output. The encoded size
    // is returned so BM_EncodePair can compare it with the wrapper's output.
    int encode(std::uint8_t* i420) {
        SSourcePicture picture;
        std::memset(&picture, 0, sizeof picture);
        picture.iColorFormat = videoFormatI420;
        picture.iStride[0] = kWidth;
        picture.iStride[1] = picture.iStride[2] = kWidth / 2;
        picture.pData[0] = i420;
        picture.pData[1] = i420 + kWidth * kHeight;
        picture.pData[2] = i420 + kWidth * kHeight * 5 / 4;
        picture.iPicWidth = kWidth;
        picture.iPicHeight = kHeight;
        SFrameBSInfo info;
        std::memset(&info, 0, sizeof info);
        encoder_->EncodeFrame(&picture, &info);
        return info.iFrameSizeInBytes;
    }

private:
    // Declared first, so it is destroyed last, after the encoder that depends on its code.
    std::optional<kvn::DynamicLibrary> library_;
    ISVCEncoder* encoder_ = nullptr;
    decltype(WelsDestroySVCEncoder)* destroy_ = nullptr;
};

double elapsed_ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

// Both encoders get the same pictures in the same order, alternately first, so drift of a shared
// machine lands on both alike.
void BM_EncodePair(benchmark::State& state, Scene scene) {
    // The location is a function-local static passed by reference, so it lives as long as the
    // program, beyond the wrapper it configures.
    auto created = kvn::encoder::H264Encoder::create(
        [] {
            static kvn::encoder::OpenH264Location cell;
            cell.set(KVN_BENCH_OPENH264_PATH);
            return std::cref(cell);
        }(),
        kWidth, kHeight, kFps, kBitrateBps);
    if (!created) {
        state.SkipWithError(created.error().c_str());
        return;
    }
    auto& wrapper = *created.value();
    // The raw encoder uses the same dimensions and rate, and its preset mirrors the wrapper's.
    RawOpenH264 raw;
    std::vector<std::uint8_t> i420(kI420Bytes);
    double library_ms = 0;
    double wrapper_ms = 0;
    double convert_ms = 0;
    std::size_t mismatched = 0;
    std::uint32_t frame = 0;
    {
        // The first picture initialises the library (lazily in the wrapper); that one-time cost is
        // the library's own and stays out of the per-picture figures.
        BgraPicture picture = scene_picture(scene, frame++);
        // Picture 0 is converted and encoded by both encoders outside the timed loop, so the loop
        // starts at frame = 1.
        kvn::encoder::convert_bgra_to_i420(BgraView{picture.bytes.data(), picture.stride, kWidth, kHeight},
                                           I420Planes{i420.data(), i420.data() + kWidth * kHeight,
                                                      i420.data() + kWidth * kHeight * 5 / 4});
        raw.encode(i420.data());
        if (auto out = wrapper.encode_bgra(picture.bytes, kWidth, kHeight, kWidth * 4); !out) {
            state.SkipWithError(out.error().c_str());
            return;
        }
    }
    for (auto _ : state) {
        // Building the scene picture is not added to any of the sums, so it does not count toward
        // the results.
        BgraPicture picture = scene_picture(scene, frame);
        const auto convert_start = std::chrono::steady_clock::now();
        kvn::encoder::convert_bgra_to_i420(BgraView{picture.bytes.data(), picture.stride, kWidth, kHeight},
                                           I420Planes{i420.data(), i420.data() + kWidth * kHeight,
                                                      i420.data() + kWidth * kHeight * 5 / 4});
        // Conversion time is kept in its own counter and is not part of the iteration time
        // reported to the library.
        convert_ms += elapsed_ms(convert_start);
        std::size_t wrapper_bytes = 0;
        int raw_bytes = 0;
        auto run_wrapper = [&] {
            const auto start = std::chrono::steady_clock::now();
            auto out = wrapper.encode_bgra(picture.bytes, kWidth, kHeight, kWidth * 4);
            wrapper_ms += elapsed_ms(start);
            // A failed wrapper encode counts as 0 bytes, so it shows up as a size mismatch unless
            // the raw encode also produced 0.
            wrapper_bytes = out ? out.value().size() : 0;
        };
        auto run_raw = [&] {
            const auto start = std::chrono::steady_clock::now();
            raw_bytes = raw.encode(i420.data());
            library_ms += elapsed_ms(start);
        };
        // Even pictures run the wrapper first and odd pictures run the library first. The first
        // timed picture is frame 1, so the library goes first.
        if (frame % 2 == 0) {
            run_wrapper();
            run_raw();
        } else {
            run_raw();
            run_wrapper();
        }
        // A nonzero count means the two encoders produced output of different sizes from the same
        // picture.
        if (wrapper_bytes != static_cast<std::size_t>(raw_bytes)) ++mismatched;
        state.SetIterationTime((library_ms + wrapper_ms) / 1000.0);
        ++frame;
    }
    // The counters are per-picture averages over the 90 iterations. For example, a wrapper at 10.3
    // ms against a library at 10.0 ms gives overhead_pct = 3.
    const double n = static_cast<double>(state.iterations());
    state.counters["library_ms"] = library_ms / n;
    state.counters["wrapper_ms"] = wrapper_ms / n;
    state.counters["convert_ms"] = convert_ms / n;
    state.counters["overhead_pct"] = 100.0 * (wrapper_ms - library_ms) / library_ms;
    state.counters["size_mismatches"] = static_cast<double>(mismatched);
}

void BM_X264(benchmark::State& state, Scene scene) {
    // The same frame rate and bit rate as the OpenH264 runs, with x264's fastest low-latency
    // preset.
    auto x264 = kvn::encoder::bench::X264Runner::open(kWidth, kHeight, kFps, kBitrateBps);
    if (!x264) {
        state.SkipWithError("x264_encoder_open failed");
        return;
    }
    std::vector<std::uint8_t> i420(kI420Bytes);
    std::uint32_t frame = 0;
    double encode_ms = 0;
    for (auto _ : state) {
        BgraPicture picture = scene_picture(scene, frame);
        // Conversion happens outside the timed span; only the x264 call is measured.
        kvn::encoder::convert_bgra_to_i420(BgraView{picture.bytes.data(), picture.stride, kWidth, kHeight},
                                           I420Planes{i420.data(), i420.data() + kWidth * kHeight,
                                                      i420.data() + kWidth * kHeight * 5 / 4});
        const auto start = std::chrono::steady_clock::now();
        // The picture index is the presentation timestamp, so timestamps rise by one per frame.
        x264->encode(i420.data(), frame++);
        const double ms = elapsed_ms(start);
        encode_ms += ms;
        state.SetIterationTime(ms / 1000.0);
    }
    // This average is what print_ratios compares with the pair's library_ms.
    state.counters["encode_ms"] = encode_ms / static_cast<double>(state.iterations());
}

// Collects the medians the ratios are computed from, while printing as usual.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // With report_aggregates_only, runs carry mean, median and other aggregates; only the median
    // is kept. Its real time is stored under the run name, its CPU time under name#cpu and each
    // counter under name:counter, and then the runs go on to the console as usual.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median") continue;
            const std::string name = run.run_name.str();
            // The times are in the run's unit, milliseconds here, because main sets
            // --benchmark_time_unit=ms.
            medians_[name] = run.GetAdjustedRealTime();
            medians_[name + "#cpu"] = run.GetAdjustedCPUTime();
            for (const auto& [counter, value] : run.counters) medians_[name + ":" + counter] = value.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // This must run after RunSpecifiedBenchmarks. A ratio whose benchmarks were filtered out or
    // skipped finds no median and is left out.
    void print_ratios() {
        std::printf("\nRatios (medians of %d repetitions, this run):\n", kRepetitions);
        // Conversions show wall-clock and CPU time: on a shared machine the CPU time is the steadier one.
        auto ratio = [this](const std::string& a, const std::string& b, const std::string& label) {
            const auto ia = medians_.find(a);
            const auto ib = medians_.find(b);
            if (ia == medians_.end() || ib == medians_.end()) return;
            // The first figure is a / b. For example, 1.8 ms for ours against 2.4 ms for libyuv
            // prints 0.750.
            std::printf("  %-56s %6.3f  (%.3f / %.3f ms)", label.c_str(), ia->second / ib->second, ia->second,
                        ib->second);
            const auto ca = medians_.find(a + "#cpu");
            const auto cb = medians_.find(b + "#cpu");
            if (a.rfind("convert/", 0) == 0 && ca != medians_.end() && cb != medians_.end()) {
                std::printf("   cpu %6.3f  (%.3f / %.3f ms)", ca->second / cb->second, ca->second, cb->second);
            }
            std::printf("\n");
        };
        // The best kernel's name rebuilds the same "convert/ours_<name>/<source>" names that
        // register_benchmarks gave.
        const std::string best(kvn::encoder::kernel_name(kvn::encoder::best_kernel()));
        for (const char* source : {"hot", "dram"}) {
            const std::string ours = "convert/ours_" + best + "/" + source;
            ratio(ours, std::string("convert/libyuv/") + source,
                  std::string("ours (") + best + ") / libyuv, " + source + "  [goal <= 1.0]");
            ratio(ours, std::string("convert/memcpy/") + source,
                  std::string("ours (") + best + ") / memcpy, " + source + "  [goal <= 2.0]");
            // If the avx2 kernel is not among supported_kernels, it was never registered, and this
            // line is skipped by the lookup.
            ratio("convert/ours_avx2/" + std::string(source), std::string("convert/libyuv/") + source,
                  std::string("ours (avx2) / libyuv, ") + source);
            ratio("convert/ours_scalar/" + std::string(source), ours,
                  std::string("scalar / ") + best + ", " + source);
        }
        for (Scene scene : {Scene::Small, Scene::Quarter, Scene::Full}) {
            // Fixed iterations and manual time add "/iterations:90/manual_time" to the registered
            // name, so the lookup key must include that suffix.
            const std::string pair = std::string("encode/pair/") + scene_name(scene) + "/iterations:" +
                                     std::to_string(kEncodeFrames) + "/manual_time";
            const std::string x264 = std::string("encode/x264/") + scene_name(scene) + "/iterations:" +
                                     std::to_string(kEncodeFrames) + "/manual_time";
            // The overhead is computed within each repetition from interleaved pictures, so its median
            // is steadier than a ratio of two medians.
            if (const auto it = medians_.find(pair + ":overhead_pct"); it != medians_.end()) {
                // This prints the median of the per-repetition overhead, together with that
                // repetition set's median wrapper and library times per picture.
                std::printf("  %-56s %+6.2f %%  (wrapper %.3f / library %.3f ms a picture)\n",
                            (std::string("wrapper overhead, ") + scene_name(scene) + "  [goal < 3 %]").c_str(),
                            it->second, medians_[pair + ":wrapper_ms"], medians_[pair + ":library_ms"]);
            }
            // Both sides are per-picture encode averages taken from counters, not run times.
            ratio(pair + ":library_ms", x264 + ":encode_ms",
                  std::string("openh264 / x264 encode, ") + scene_name(scene));
        }
    }

private:
    // Keys are run names, optionally followed by "#cpu" or ":counter"; values are medians in
    // milliseconds or the counter's own value.
    std::map<std::string, double> medians_;
};

void register_benchmarks() {
    for (Source source : {Source::Hot, Source::Dram}) {
        const std::string suffix = source == Source::Hot ? "/hot" : "/dram";
        benchmark::RegisterBenchmark(("convert/memcpy" + suffix).c_str(), BM_Memcpy, source);
        benchmark::RegisterBenchmark(("convert/libyuv" + suffix).c_str(), BM_Libyuv, source);
        // Only kernels returned by supported_kernels get a benchmark, so the set of convert/ours_*
        // names differs between machines.
        for (ConversionKernel kernel : kvn::encoder::supported_kernels()) {
            benchmark::RegisterBenchmark(
                ("convert/ours_" + std::string(kvn::encoder::kernel_name(kernel)) + suffix).c_str(), BM_Ours, kernel,
                source);
        }
    }
    for (Scene scene : {Scene::Small, Scene::Quarter, Scene::Full}) {
        // Ninety iterations give each repetition the same 90 scene pictures. The function is
        // entered anew each repetition, so frame starts over every time.
        benchmark::RegisterBenchmark((std::string("encode/pair/") + scene_name(scene)).c_str(), BM_EncodePair, scene)
            ->Iterations(kEncodeFrames)
            ->UseManualTime();
        benchmark::RegisterBenchmark((std::string("encode/x264/") + scene_name(scene)).c_str(), BM_X264, scene)
            ->Iterations(kEncodeFrames)
            ->UseManualTime();
    }
}

}  // namespace

int main(int argc, char** argv) {
    register_benchmarks();
    // Medians of several repetitions; every benchmark in milliseconds.
    std::vector<char*> args(argv, argv + argc);
    // These strings must outlive Initialize, because args holds pointers into their buffers.
    std::string repetitions = "--benchmark_repetitions=" + std::to_string(kRepetitions);
    std::string aggregates = "--benchmark_report_aggregates_only=true";
    std::string unit = "--benchmark_time_unit=ms";
    // The flags go right after the program name, before the user's own arguments, so a user flag
    // of the same name is parsed after them.
    args.insert(args.begin() + 1, {repetitions.data(), aggregates.data(), unit.data()});
    int count = static_cast<int>(args.size());
    // Initialize removes the flags it recognises from args and updates count.
    benchmark::Initialize(&count, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The ratios are printed once every benchmark has reported its medians to the reporter.
    reporter.print_ratios();
    benchmark::Shutdown();
    return 0;
}
