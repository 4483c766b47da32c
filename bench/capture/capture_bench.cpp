// Capture benchmarks on a private 1920×1080 Xvfb screen.
//
// BM_EngineRound / BM_BareXShmGetImage: time per captured frame of the engine's round (damage check, XShm
// grab, copy into an owned CapturedFrame) against a bare XShmGetImage of the same rectangle. Each iteration
// first damages one pixel (untimed), so every round really grabs. Goal: ratio <= 1.1.
// BM_StaticScreenThreadCpu: CPU time of the "capture-engine" thread running at 30 fps for a few seconds on
// an unchanging screen, as a share of one core. Goal: under 2 %.

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "capture/capture_engine.h"
#include "capture/capturer.h"
#include "capture/display.h"
#include "xvfb_server.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr auto kCpuWindow = std::chrono::seconds(3);

kvn::testing::XvfbServer& server() {
    static std::unique_ptr<kvn::testing::XvfbServer> instance = [] {
        std::string error;
        auto started = kvn::testing::XvfbServer::start(kWidth, kHeight, &error);
        if (!started) {
            std::fprintf(stderr, "Xvfb: %s\n", error.c_str());
            std::exit(1);
        }
        started->make_default();
        return started;
    }();
    return *instance;
}

/// Changes one pixel so the next grab has something to report.
void damage(::Display* display, unsigned long& colour) {
    kvn::testing::fill_rect(display, 5, 5, 1, 1, static_cast<std::uint32_t>(++colour & 0xFFFFFF));
}

void BM_EngineRound(benchmark::State& state) {
    auto painter = kvn::testing::open_display(server().name());
    kvn::testing::paint_pattern(painter.get(), 0, 0, kWidth, kHeight);
    auto displays = kvn::capture::Display::all();
    if (!displays || displays.value().empty()) {
        state.SkipWithError("no display");
        return;
    }
    auto capturer = kvn::capture::Capturer::create(std::move(displays.value()[0]));
    if (!capturer) {
        state.SkipWithError(capturer.error().message().c_str());
        return;
    }
    unsigned long colour = 0;
    for (auto _ : state) {
        state.PauseTiming();
        damage(painter.get(), colour);
        state.ResumeTiming();
        auto grabbed = capturer.value()->frame();
        if (!grabbed || !grabbed.value()) {
            state.SkipWithError("no frame after a change");
            return;
        }
        // What the engine does with it: adopt the grabbed buffer, or copy when the backend keeps it.
        auto& view = *grabbed.value();
        kvn::capture::CapturedFrame frame;
        frame.data = view.owner ? kvn::capture::FrameBuffer(std::move(view.owner), view.bytes, view.length)
                                : kvn::capture::FrameBuffer::copy_of(view.bytes, view.length);
        frame.stride = view.stride;
        benchmark::DoNotOptimize(frame.data.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kWidth * kHeight * 4);
}
BENCHMARK(BM_EngineRound)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareXShmGetImage(benchmark::State& state) {
    auto painter = kvn::testing::open_display(server().name());
    kvn::testing::paint_pattern(painter.get(), 0, 0, kWidth, kHeight);
    auto grabber = kvn::testing::open_display(server().name());
    ::Display* dpy = grabber.get();
    const int screen = XDefaultScreen(dpy);
    XShmSegmentInfo shm{};
    XImage* image = XShmCreateImage(dpy, XDefaultVisual(dpy, screen), static_cast<unsigned>(XDefaultDepth(dpy, screen)),
                                    ZPixmap, nullptr, &shm, kWidth, kHeight);
    shm.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image->bytes_per_line) * kHeight, IPC_CREAT | 0600);
    shm.shmaddr = image->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
    shmctl(shm.shmid, IPC_RMID, nullptr);
    XShmAttach(dpy, &shm);
    XSync(dpy, False);
    unsigned long colour = 0;
    for (auto _ : state) {
        state.PauseTiming();
        damage(painter.get(), colour);
        state.ResumeTiming();
        XShmGetImage(dpy, XDefaultRootWindow(dpy), image, 0, 0, AllPlanes);
        benchmark::DoNotOptimize(image->data);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kWidth * kHeight * 4);
    XShmDetach(dpy, &shm);
    XSync(dpy, False);
    image->data = nullptr;
    XDestroyImage(image);
    shmdt(shm.shmaddr);
}
BENCHMARK(BM_BareXShmGetImage)->Unit(benchmark::kMillisecond)->UseRealTime();

/// CPU seconds of this process's thread named `name` (nanosecond run time from schedstat), or -1.
double thread_cpu_seconds(const std::string& name) {
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return -1;
    double seconds = -1;
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        const std::string base = std::string("/proc/self/task/") + entry->d_name;
        std::ifstream comm(base + "/comm");
        std::string comm_name;
        std::getline(comm, comm_name);
        if (comm_name != name) continue;
        std::ifstream schedstat(base + "/schedstat");
        unsigned long long run_ns = 0;
        if (schedstat >> run_ns) seconds = static_cast<double>(run_ns) / 1e9;
    }
    closedir(tasks);
    return seconds;
}

void BM_StaticScreenThreadCpu(benchmark::State& state) {
    auto painter = kvn::testing::open_display(server().name());
    kvn::testing::paint_pattern(painter.get(), 0, 0, kWidth, kHeight);
    for (auto _ : state) {
        auto engine = kvn::capture::CaptureEngine::start(30, 0);
        if (!engine) {
            state.SkipWithError(engine.error().text().c_str());
            return;
        }
        auto queue = engine.value().frames();
        queue->pop_for(std::chrono::seconds(5));  // the first picture; from here the screen is static
        const double before = thread_cpu_seconds("capture-engine");
        const auto started = std::chrono::steady_clock::now();
        std::size_t frames = 0;
        while (std::chrono::steady_clock::now() - started < kCpuWindow) {
            if (queue->pop_for(std::chrono::milliseconds(100))) ++frames;
        }
        const double after = thread_cpu_seconds("capture-engine");
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        state.counters["cpu_percent_of_core"] = before < 0 || after < 0 ? -1 : 100.0 * (after - before) / wall;
        state.counters["frames_while_static"] = static_cast<double>(frames);
    }
}
BENCHMARK(BM_StaticScreenThreadCpu)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
