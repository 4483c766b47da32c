#include "capture/capture_engine.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "base/log.h"
#include "capture/capturer.h"
#include "capture/display.h"
#include "capture/thread_name.h"

namespace kvn::capture {

struct CaptureEngine::Control {
    std::atomic<bool> running{true};
    std::mutex mutex;
    std::condition_variable wake;

    /// Sleeps up to `duration`; returns early when the engine is stopped.
    void sleep_for(std::chrono::microseconds duration) {
        std::unique_lock lock(mutex);
        wake.wait_for(lock, duration, [this] { return !running.load(); });
    }

    void stop() {
        running.store(false);
        { std::lock_guard lock(mutex); }  // a sleeper between its check and its wait sees the flag
        wake.notify_all();
    }
};

namespace {

std::uint64_t unix_time_ms() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

/// The loop body; returns the error that ended the thread before capturing, or nullopt after a stop.
std::optional<std::string> run_capture(CaptureEngine::Control& control, FrameQueue& queue, std::uint32_t monitor,
                                       std::uint32_t fps) {
    auto logger = log::get(log::Target::Capture);
    const auto interval = frame_interval(fps);

    auto displays = Display::all();
    if (!displays) {
        logger->warn("[capture] {}", displays.error().message());
        return "Failed to enumerate displays";
    }
    if (monitor >= displays.value().size()) return "Monitor not found";
    Display display = std::move(displays.value()[monitor]);
    displays.value().clear();

    // Fixed for the life of the thread, even if the monitor's resolution changes later.
    const auto width = static_cast<std::uint32_t>(std::max(display.rect().width(), 0));
    const auto height = static_cast<std::uint32_t>(std::max(display.rect().height(), 0));

    auto capturer = Capturer::create(std::move(display));
    if (!capturer) {
        logger->warn("[capture] {}", capturer.error().message());
        return "Failed to create DXGI capturer";
    }
    logger->info("DXGI capture initialized: {}x{}", width, height);

    while (control.running.load()) {
        const auto round_start = std::chrono::steady_clock::now();
        auto grabbed = capturer.value()->frame();
        if (!grabbed) {
            logger->warn("DXGI capture error: {}", grabbed.error().message());
            control.sleep_for(kCaptureErrorPause);
        } else if (grabbed.value() && height > 0) {
            FrameView& view = *grabbed.value();
            CapturedFrame frame;
            // Independent of the next grab either way: adopted when the backend handed the buffer over.
            frame.data = view.owner ? FrameBuffer(std::move(view.owner), view.bytes, view.length)
                                    : FrameBuffer::copy_of(view.bytes, view.length);
            frame.width = width;
            frame.height = height;
            frame.stride = static_cast<std::uint32_t>(view.length / height);
            frame.timestamp_ms = unix_time_ms();
            // Never waits: a full queue or one nobody reads any more discards the newest picture.
            queue.push(std::move(frame));
        }
        const auto elapsed = std::chrono::steady_clock::now() - round_start;
        if (elapsed < interval) {
            control.sleep_for(std::chrono::duration_cast<std::chrono::microseconds>(interval - elapsed));
        }
    }
    return std::nullopt;
}

void capture_thread(std::shared_ptr<CaptureEngine::Control> control, std::shared_ptr<FrameQueue> queue,
                    std::uint32_t monitor, std::uint32_t fps) {
    set_current_thread_name("capture-engine");
    if (auto error = run_capture(*control, *queue, monitor, fps)) {
        log::get(log::Target::Capture)->error("Capture loop error: {}", *error);
        control->running.store(false);
    }
    // Last act: receivers drain what is queued, then see the queue closed.
    queue->close();
}

}  // namespace

std::chrono::microseconds frame_interval(std::uint32_t fps) {
    return std::chrono::microseconds(1'000'000 / std::max<std::uint32_t>(fps, 1));
}

Result<CaptureEngine, EngineStartError> CaptureEngine::start(std::uint32_t fps, std::uint32_t monitor) {
    fps = std::max<std::uint32_t>(fps, 1);
    auto queue = std::make_shared<FrameQueue>(kFrameQueueCapacity);
    auto control = std::make_shared<Control>();
    try {
        std::thread(capture_thread, control, queue, monitor, fps).detach();
    } catch (const std::system_error& error) {
        return EngineStartError{"Failed to spawn capture thread", error.what()};
    }
    log::get(log::Target::Capture)->info("Capture engine started ({}fps, monitor {})", fps, monitor);
    return CaptureEngine(std::move(control), std::move(queue));
}

CaptureEngine::~CaptureEngine() { stop(); }

CaptureEngine& CaptureEngine::operator=(CaptureEngine&& other) noexcept {
    if (this != &other) {
        stop();
        control_ = std::move(other.control_);
        queue_ = std::move(other.queue_);
    }
    return *this;
}

void CaptureEngine::stop() {
    if (control_) control_->stop();
}

bool CaptureEngine::running() const { return control_ && control_->running.load(); }

}  // namespace kvn::capture
