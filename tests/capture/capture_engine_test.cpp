/*
 * Tests the capture engine against a test X screen painted with a known pattern. The cases cover
 * frame geometry and pixel bytes, frames only after changes once the first has arrived, a
 * three-frame queue that drops the newest, held frames keeping their bytes, per-monitor
 * rectangles, and how the capture thread ends or keeps running. Pixels are read as four bytes in
 * blue, green, red order and compared as 0xRRGGBB values.
 */
#include "capture/capture_engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "log_capture.h"
#include "x_screen_fixture.h"

namespace {

using namespace std::chrono_literals;
using kvn::capture::CaptureEngine;
using kvn::capture::CapturedFrame;

// Generous bounds for a loaded CI machine; a passing test returns long before them.
constexpr auto kFrameWait = 5s;
// Twelve frame intervals at 30 fps: long enough that a spurious frame would have shown up.
constexpr auto kQuietWait = 400ms;

/// Mismatching pixels between `frame` and the test pattern of the screen rectangle at (left, top).
int pattern_mismatches(const CapturedFrame& frame, int left, int top) {
    // Compares each captured pixel with pattern_pixel at its screen position, shifted by the
    // frame's origin (left, top) on the screen.
    int mismatches = 0;
    for (std::uint32_t y = 0; y < frame.height; ++y) {
        for (std::uint32_t x = 0; x < frame.width; ++x) {
            // Rows are stepped by stride rather than width * 4, so any row padding is skipped.
            const std::uint8_t* p = frame.data.data() + y * frame.stride + x * 4;
            // Bytes {0x10, 0x20, 0x30} give 0x302010: byte 2 is red and byte 0 is blue.
            const std::uint32_t rgb = (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
            if (rgb != kvn::testing::pattern_pixel(left + static_cast<int>(x), top + static_cast<int>(y))) ++mismatches;
        }
    }
    return mismatches;
}

// Reads one pixel with the same byte layout that pattern_mismatches uses.
std::uint32_t rgb_at(const CapturedFrame& frame, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = frame.data.data() + y * frame.stride + x * 4;
    return (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
}

class CaptureEngineTest : public kvn::testing::XScreenTest {
protected:
    void SetUp() override {
        // Logging is set up before the X fixture, so the capture target exists before any engine
        // starts.
        kvn::log::init({"", kvn::log::ColorStyle::Never});
        XScreenTest::SetUp();
    }

    // Records the start error as a test failure.
    static CaptureEngine start(std::uint32_t fps, std::uint32_t monitor) {
        auto engine = CaptureEngine::start(fps, monitor);
        if (!engine) ADD_FAILURE() << engine.error().text();
        return std::move(engine).value();
    }

    /// Drops the engine and waits until its thread has ended (its queue closes as the thread's last act).
    static void stop(std::optional<CaptureEngine>& engine) {
        // Holds the queue before the engine is dropped, so it can still be watched after reset.
        auto queue = engine->frames();
        engine.reset();
        // Polls every 5 ms until the queue reports closed, giving up after kFrameWait.
        const auto deadline = std::chrono::steady_clock::now() + kFrameWait;
        while (!queue->closed() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
        ASSERT_TRUE(queue->closed()) << "the capture thread did not end after the engine was dropped";
    }
};

TEST(FrameInterval, IsOneSecondDividedByTheRateInWholeMicroseconds) {
    // Whole microseconds are truncated: 1,000,000 / 30 = 33,333.3 gives 33,333, and / 60 =
    // 16,666.7 gives 16,666.
    EXPECT_EQ(kvn::capture::frame_interval(30), 33'333us);
    EXPECT_EQ(kvn::capture::frame_interval(1), 1'000'000us);
    EXPECT_EQ(kvn::capture::frame_interval(60), 16'666us);
}

TEST_F(CaptureEngineTest, CapturesTheScreenBytesTopRowFirstWithTheirStride) {
    kvn::testing::paint_pattern(dpy(), 0, 0, kWidth, kHeight);
    // Wall-clock milliseconds since the epoch, taken before start; the first frame's timestamp
    // must not be earlier.
    const auto before_ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
    std::optional<CaptureEngine> engine = start(30, 0);
    auto frame = engine->frames()->pop_for(kFrameWait);
    ASSERT_TRUE(frame) << "no first frame";
    EXPECT_EQ(frame->width, 640u);
    EXPECT_EQ(frame->height, 480u);
    // A 640-pixel row is 2,560 bytes, so there is no padding; 2,560 × 480 = 1,228,800 bytes of
    // data.
    EXPECT_EQ(frame->stride, 640u * 4);
    EXPECT_EQ(frame->data.size(), std::size_t{frame->stride} * frame->height);
    EXPECT_EQ(pattern_mismatches(*frame, 0, 0), 0);
    EXPECT_GE(frame->timestamp_ms, before_ms);
    stop(engine);
}

TEST_F(CaptureEngineTest, DeliversNoFrameWhileStaticAndOneAfterAChange) {
    kvn::testing::paint_pattern(dpy(), 0, 0, kWidth, kHeight);
    std::optional<CaptureEngine> engine = start(30, 0);
    auto queue = engine->frames();
    // The first picture arrives even though nothing has changed yet; only after it must an
    // unchanged screen stay quiet.
    ASSERT_TRUE(queue->pop_for(kFrameWait)) << "the first picture is delivered even on a static screen";
    EXPECT_FALSE(queue->pop_for(kQuietWait)) << "a frame arrived although nothing changed";

    // Covers x 100–119 and y 50–59: (110, 55) is inside, while (99, 55) is one pixel left of it
    // and keeps the pattern.
    kvn::testing::fill_rect(dpy(), 100, 50, 20, 10, 0xFF0000);
    auto changed = queue->pop_for(kFrameWait);
    ASSERT_TRUE(changed) << "no frame after the screen changed";
    EXPECT_EQ(rgb_at(*changed, 110, 55), 0xFF0000u);
    EXPECT_EQ(rgb_at(*changed, 99, 55), kvn::testing::pattern_pixel(99, 55));
    stop(engine);
}

TEST_F(CaptureEngineTest, DrawingInsideAnApplicationWindowIsAChange) {
    kvn::testing::paint_pattern(dpy(), 0, 0, kWidth, kHeight);
    std::optional<CaptureEngine> engine = start(30, 0);
    auto queue = engine->frames();
    ASSERT_TRUE(queue->pop_for(kFrameWait));
    // Applications draw into their own windows, not onto the root window.
    XSetWindowAttributes attributes{};
    // override_redirect keeps the window manager from moving or decorating the window, so it sits
    // exactly at (200, 100).
    attributes.override_redirect = True;
    attributes.background_pixel = 0x00FF00;
    // The 50×40 window covers x 200–249 and y 100–139, so (220, 120) shows its green background
    // once it is on screen.
    const Window window = XCreateWindow(dpy(), XDefaultRootWindow(dpy()), 200, 100, 50, 40, 0, CopyFromParent,
                                        InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(dpy(), window);
    XSync(dpy(), False);
    std::optional<CapturedFrame> frame;
    // Skips frames taken before the window appeared, until one shows green or a wait times out.
    while ((frame = queue->pop_for(kFrameWait)) && rgb_at(*frame, 220, 120) != 0x00FF00u) {
    }
    ASSERT_TRUE(frame) << "the window never showed up in a frame";
    // Once the window is on screen, an unchanged screen must stay quiet again before the drawing
    // below.
    ASSERT_FALSE(queue->pop_for(kQuietWait));
    GC gc = XCreateGC(dpy(), window, 0, nullptr);
    XSetForeground(dpy(), gc, 0x0000FF);
    // Window coordinates (10, 10) are screen (210, 110); the 5×5 square covers (212, 112).
    XFillRectangle(dpy(), window, gc, 10, 10, 5, 5);
    XFreeGC(dpy(), gc);
    XSync(dpy(), False);
    auto drawn = queue->pop_for(kFrameWait);
    ASSERT_TRUE(drawn) << "no frame after drawing inside the window";
    EXPECT_EQ(rgb_at(*drawn, 212, 112), 0x0000FFu);
    stop(engine);
}

TEST_F(CaptureEngineTest, KeepsTheThreeOldestFramesWhileNobodyReceives) {
    std::optional<CaptureEngine> engine = start(30, 0);
    auto queue = engine->frames();
    // Each change writes its sequence number into the corner; the screen changes faster than the frame rate.
    std::uint32_t sequence = 0;
    // About 60 changes 10 ms apart over 600 ms, against roughly 18 frame intervals at 30 fps; the
    // assert below only needs more than 20.
    const auto until = std::chrono::steady_clock::now() + 600ms;
    while (std::chrono::steady_clock::now() < until) {
        // The sequence number is the fill colour, so rgb_at at (0, 0) reads it back as the marker.
        kvn::testing::fill_rect(dpy(), 0, 0, 8, 8, ++sequence);
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_GT(sequence, 20u);
    // The queue holds three frames; every frame captured after that was dropped.
    EXPECT_EQ(queue->size(), 3u);

    std::uint32_t previous = 0;
    std::uint64_t previous_ms = 0;
    std::uint32_t third = 0;
    for (int i = 0; i < 3; ++i) {
        auto frame = queue->try_pop();
        ASSERT_TRUE(frame);
        const std::uint32_t marker = rgb_at(*frame, 0, 0);
        if (i > 0) {
            // Markers rise from frame to frame, so the kept frames are in capture order.
            EXPECT_GT(marker, previous) << "frames out of order";
        }
        EXPECT_GE(frame->timestamp_ms, previous_ms);
        previous = marker;
        previous_ms = frame->timestamp_ms;
        third = marker;
    }
    // The last kept marker is below the final one, showing the queue kept the oldest frames and
    // not the newest.
    EXPECT_LT(third, sequence) << "the newest frames should have been discarded, not the oldest";

    // Room again: the next frame shows the screen as it is now, not one of the discarded pictures.
    kvn::testing::fill_rect(dpy(), 0, 0, 8, 8, sequence + 1);
    std::optional<CapturedFrame> next;
    // Pops until a frame shows the new marker, a pop times out, or the overall deadline passes.
    for (auto deadline = std::chrono::steady_clock::now() + kFrameWait; std::chrono::steady_clock::now() < deadline;) {
        next = queue->pop_for(kFrameWait);
        if (!next || rgb_at(*next, 0, 0) == sequence + 1) break;
    }
    ASSERT_TRUE(next);
    EXPECT_EQ(rgb_at(*next, 0, 0), sequence + 1);
    stop(engine);
}

TEST_F(CaptureEngineTest, HeldFramesAreNeverOverwrittenByLaterGrabs) {
    // More frames held at once than the backend's buffer rotation: later grabs must neither reuse a held
    // frame's bytes nor lose their own.
    std::optional<CaptureEngine> engine = start(30, 0);
    auto queue = engine->frames();
    ASSERT_TRUE(queue->pop_for(kFrameWait));
    std::vector<CapturedFrame> held;
    // Each marker is waited for before the next is painted, so held[i] should show marker i + 1
    // while all eight frames are kept alive at once.
    for (std::uint32_t marker = 1; marker <= 8; ++marker) {
        kvn::testing::fill_rect(dpy(), 0, 0, 8, 8, marker);
        std::optional<CapturedFrame> frame;
        while ((frame = queue->pop_for(kFrameWait)) && rgb_at(*frame, 0, 0) != marker) {
        }
        ASSERT_TRUE(frame) << "no frame showing marker " << marker;
        held.push_back(std::move(*frame));
    }
    // Every held frame must still show its own marker, so no later grab wrote into its bytes.
    for (std::uint32_t i = 0; i < held.size(); ++i) EXPECT_EQ(rgb_at(held[i], 0, 0), i + 1) << "frame " << i;
    stop(engine);
    // The bytes outlive the engine and its X connection.
    EXPECT_EQ(rgb_at(held.back(), 0, 0), 8u);
}

TEST_F(CaptureEngineTest, AMonitorOutOfRangeEndsTheThreadAndClosesTheQueue) {
    kvn::testing::LogCapture logs(kvn::log::Target::Capture);
    // Monitor 5 does not exist, yet start succeeds; the failure shows up as a closed queue with no
    // frame.
    auto started = CaptureEngine::start(30, 5);
    ASSERT_TRUE(started) << "the index is checked by the thread, not by start";
    std::optional<CaptureEngine> engine(std::move(started).value());
    auto queue = engine->frames();
    EXPECT_FALSE(queue->pop_for(kFrameWait));
    EXPECT_TRUE(queue->closed());
    EXPECT_FALSE(engine->running());
    // The exact log lines the engine writes on start and on the monitor failure.
    EXPECT_TRUE(logs.contains("info Capture engine started (30fps, monitor 5)"));
    EXPECT_TRUE(logs.contains("error Capture loop error: Monitor not found"));
    engine.reset();
}

TEST_F(CaptureEngineTest, EachOfTwoMonitorsCapturesItsOwnRectangle) {
    // As asserted below: the left monitor is 320×480 at (0, 0) and the right is 320×240 at (320,
    // 120).
    define_two_monitors();
    kvn::testing::paint_pattern(dpy(), 0, 0, kWidth, kHeight);
    kvn::testing::LogCapture logs(kvn::log::Target::Capture);
    std::optional<CaptureEngine> left = start(30, 0);
    std::optional<CaptureEngine> right = start(30, 1);
    auto left_frame = left->frames()->pop_for(kFrameWait);
    auto right_frame = right->frames()->pop_for(kFrameWait);
    ASSERT_TRUE(left_frame && right_frame);
    EXPECT_EQ(left_frame->width, 320u);
    EXPECT_EQ(left_frame->height, 480u);
    EXPECT_EQ(pattern_mismatches(*left_frame, 0, 0), 0);
    EXPECT_EQ(right_frame->width, 320u);
    EXPECT_EQ(right_frame->height, 240u);
    EXPECT_EQ(right_frame->stride, 320u * 4);
    // The right frame's pixel (0, 0) is screen (320, 120), so the pattern is checked from there.
    EXPECT_EQ(pattern_mismatches(*right_frame, 320, 120), 0);
    EXPECT_TRUE(logs.contains("info DXGI capture initialized: 320x240"));

    // A change on the left monitor is no news for the right one.
    kvn::testing::fill_rect(dpy(), 10, 10, 50, 50, 0x00FF00);
    EXPECT_TRUE(left->frames()->pop_for(kFrameWait));
    EXPECT_FALSE(right->frames()->pop_for(kQuietWait));
    // Screen (400, 200) minus the right monitor's origin (320, 120) gives (80, 80); the 10×10
    // square covers (85, 85).
    kvn::testing::fill_rect(dpy(), 400, 200, 10, 10, 0x0000FF);
    auto changed = right->frames()->pop_for(kFrameWait);
    ASSERT_TRUE(changed);
    EXPECT_EQ(rgb_at(*changed, 85, 85), 0x0000FFu);
    stop(left);
    stop(right);
}

TEST_F(CaptureEngineTest, DroppingTheEngineEndsASleepingThreadPromptly) {
    // At 1 fps the thread sleeps in one-second rounds between grabs.
    std::optional<CaptureEngine> engine = start(1, 0);  // one-second rounds
    ASSERT_TRUE(engine->frames()->pop_for(kFrameWait));
    auto queue = engine->frames();
    engine.reset();
    // Well inside the one-second round the thread was sleeping in.
    EXPECT_FALSE(queue->pop_for(800ms));
    EXPECT_TRUE(queue->closed());
}

TEST_F(CaptureEngineTest, ALostXServerIsLoggedAndDoesNotEndTheProcess) {
    kvn::testing::LogCapture logs(kvn::log::Target::Capture);
    std::optional<CaptureEngine> engine = start(30, 0);
    ASSERT_TRUE(engine->frames()->pop_for(kFrameWait));
    // The test's own X connection is closed before the server is killed.
    display_.reset();
    server_->kill();
    std::this_thread::sleep_for(300ms);
    // After the server is gone the engine is still running and has logged the loss as a warning.
    EXPECT_TRUE(engine->running());
    EXPECT_TRUE(logs.contains("warning DXGI capture error: access lost: the X server connection is gone"));
    stop(engine);
}

}  // namespace
