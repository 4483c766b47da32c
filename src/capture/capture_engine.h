#pragma once
// The capture engine: one thread named "capture-engine" grabs one monitor at a fixed rate and offers each
// changed picture to a bounded queue. The thread never waits for the consumer: a full queue discards the
// newest picture. The queue is closed when the thread ends (an initialisation error or a stop), so a
// consumer sees it drain and then report closed.
// Thread: start() and the destructor on the owner's thread; frames() may be shared with any thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/bounded_queue.h"
#include "capture/captured_frame.h"
#include "capture/result.h"

namespace kvn::capture {

/// Pictures waiting for the encoder: three bound the memory held between capture and encoding (~24 MB at 1080p).
inline constexpr std::size_t kFrameQueueCapacity = 3;
/// Pause after a failed grab before the next attempt, so a broken duplication does not spin.
inline constexpr std::chrono::milliseconds kCaptureErrorPause{100};

using FrameQueue = BoundedQueue<CapturedFrame>;

/// 1,000,000 / fps microseconds in integer arithmetic (33,333 µs at 30 fps); a rate of 0 counts as 1.
std::chrono::microseconds frame_interval(std::uint32_t fps);

struct EngineStartError {
    std::string message;  // "Failed to spawn capture thread"
    std::string cause;    // the operating system's reason
    std::string text() const { return cause.empty() ? message : message + ": " + cause; }
};

class CaptureEngine {
public:
    /// Spawns the capture thread for `monitor` at `fps` (at least 1). The monitor index is checked by the
    /// thread: a bad one ends it with "Capture loop error: Monitor not found" and closes the queue.
    static Result<CaptureEngine, EngineStartError> start(std::uint32_t fps, std::uint32_t monitor);

    /// Stops the engine without waiting: the thread finishes its current round, ends by itself and closes
    /// the queue. A sleeping thread is woken at once.
    ~CaptureEngine();
    CaptureEngine(CaptureEngine&& other) noexcept = default;
    CaptureEngine& operator=(CaptureEngine&& other) noexcept;
    CaptureEngine(const CaptureEngine&) = delete;
    CaptureEngine& operator=(const CaptureEngine&) = delete;

    /// The receiving end of the frame queue; holders may keep it after the engine is gone.
    std::shared_ptr<FrameQueue> frames() const { return queue_; }

    /// False once the thread gave up (an initialisation error) or the engine was stopped.
    bool running() const;

    struct Control;  // the running flag and the wake-up of the thread's sleeps, shared with the thread

private:
    CaptureEngine(std::shared_ptr<Control> control, std::shared_ptr<FrameQueue> queue)
        : control_(std::move(control)), queue_(std::move(queue)) {}
    void stop();

    std::shared_ptr<Control> control_;
    std::shared_ptr<FrameQueue> queue_;
};

}  // namespace kvn::capture
