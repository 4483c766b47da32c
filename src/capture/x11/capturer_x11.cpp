// X11 backend of the capturer: an XShm grab of the monitor's rectangle of the root window, and an XDamage
// watch on the root window (every window drawn on it included) whose rectangles, read from the event stream
// without a round trip, tell whether anything inside that rectangle changed since the last grab.
// Grabs go straight into a small rotation of shared-memory segments that are handed to the frames, so a
// picture is written once by the server and never copied; a segment returns to the rotation when the last
// frame holding it is gone.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "capture/capture_engine.h"
#include "capture/capturer.h"
#include "capture/x11/native_output_x11.h"
#include "capture/x11/x_connection.h"

namespace kvn::capture {
namespace {

/// Segments in rotation: the queued frames, one with the consumer and one being grabbed. When all are held
/// (a consumer keeping frames), grabs go to a private segment and the engine copies.
constexpr std::size_t kMaxSharedSegments = kFrameQueueCapacity + 2;

/// One System V shared-memory segment mapped here and attached to the X server.
struct ShmSegment {
    XShmSegmentInfo info{};
    ShmSegment() = default;
    ShmSegment(const ShmSegment&) = delete;
    ShmSegment& operator=(const ShmSegment&) = delete;
    // The mapping lives as long as any frame holds the segment, even after the capturer is gone.
    ~ShmSegment() {
        if (info.shmaddr != nullptr && info.shmaddr != reinterpret_cast<char*>(-1)) shmdt(info.shmaddr);
    }
};

class X11Capturer final : public Capturer {
public:
    X11Capturer(x11::XConnection connection, DesktopRect rect) : connection_(std::move(connection)), rect_(rect) {}

    ~X11Capturer() override {
        ::Display* dpy = connection_.get();
        if (!connection_.lost()) {
            x11::ExtensionUse in_use;  // released before the connection closes
            if (damage_ != 0) XDamageDestroy(dpy, damage_);
            for (auto& info : attached_) XShmDetach(dpy, &info);
            XSync(dpy, False);
        }
        if (image_) {
            image_->data = nullptr;  // points into a segment, which its holders unmap
            XDestroyImage(image_);
        }
    }

    CaptureResult<bool> init() {
        x11::ExtensionUse in_use;
        ::Display* dpy = connection_.get();
        int major = 0;
        int minor = 0;
        Bool pixmaps = False;
        if (!XShmQueryVersion(dpy, &major, &minor, &pixmaps)) {
            return CaptureError{CaptureErrorKind::Unsupported, "the X server has no MIT-SHM extension"};
        }
        int damage_error = 0;
        if (!XDamageQueryExtension(dpy, &damage_event_base_, &damage_error) || !XDamageQueryVersion(dpy, &major, &minor)) {
            return CaptureError{CaptureErrorKind::Unsupported, "the X server has no DAMAGE extension"};
        }
        const int screen = XDefaultScreen(dpy);
        root_ = XRootWindow(dpy, screen);
        const int screen_width = XDisplayWidth(dpy, screen);
        const int screen_height = XDisplayHeight(dpy, screen);
        if (rect_.width() <= 0 || rect_.height() <= 0 || rect_.left < 0 || rect_.top < 0 ||
            rect_.right > screen_width || rect_.bottom > screen_height) {
            return CaptureError{CaptureErrorKind::InvalidCall,
                                "monitor rectangle " + describe(rect_) + " lies outside the " +
                                    std::to_string(screen_width) + "x" + std::to_string(screen_height) + " screen"};
        }

        const auto width = static_cast<unsigned>(rect_.width());
        const auto height = static_cast<unsigned>(rect_.height());
        image_ = XShmCreateImage(dpy, XDefaultVisual(dpy, screen), static_cast<unsigned>(XDefaultDepth(dpy, screen)),
                                 ZPixmap, nullptr, nullptr, width, height);
        if (!image_) return CaptureError{CaptureErrorKind::Other, "XShmCreateImage failed"};
        if (image_->bits_per_pixel != 32 || image_->byte_order != LSBFirst) {
            return CaptureError{CaptureErrorKind::Unsupported,
                                "the screen has " + std::to_string(image_->bits_per_pixel) +
                                    " bits per pixel; only 32-bit little-endian pixels are captured"};
        }
        segment_bytes_ = static_cast<std::size_t>(image_->bytes_per_line) * height;
        auto scratch = new_segment();
        if (!scratch) return scratch.error();
        scratch_segment_ = std::move(scratch.value());

        // Every drawing on the screen is reported as a rectangle; no reply is ever waited for.
        damage_ = XDamageCreate(dpy, root_, XDamageReportRawRectangles);
        x11::XErrorTrap trap(dpy);
        if (trap.sync() != 0) {
            return CaptureError{CaptureErrorKind::Other,
                                "watching screen changes failed: " + x11::describe_x_error(dpy, trap.error_code())};
        }
        return true;
    }

    CaptureResult<std::optional<FrameView>> frame() override {
        if (connection_.lost()) return CaptureError{CaptureErrorKind::LostAccess, "the X server connection is gone"};
        x11::ExtensionUse in_use;
        ::Display* dpy = connection_.get();
        // Already received damage reports only: a change whose report is still on its way shows up next round.
        // One read for the whole batch: each extra socket check costs a system call on every round.
        for (int queued = XEventsQueued(dpy, QueuedAfterReading); queued > 0; --queued) {
            XEvent event;
            XNextEvent(dpy, &event);
            if (event.type == damage_event_base_ + XDamageNotify &&
                overlaps(reinterpret_cast<const XDamageNotifyEvent&>(event).area)) {
                dirty_ = true;
            }
        }
        if (connection_.lost()) return CaptureError{CaptureErrorKind::LostAccess, "the X server connection is gone"};
        if (!dirty_) return std::optional<FrameView>{};

        std::shared_ptr<ShmSegment> segment = free_segment();
        ShmSegment& target = segment ? *segment : *scratch_segment_;
        image_->data = target.info.shmaddr;
        image_->obdata = reinterpret_cast<char*>(&target.info);
        x11::XErrorTrap trap(connection_.get());
        const Bool grabbed = XShmGetImage(dpy, root_, image_, rect_.left, rect_.top, AllPlanes);
        if (!grabbed || trap.error_code() != 0) {
            if (connection_.lost()) return CaptureError{CaptureErrorKind::LostAccess, "the X server connection is gone"};
            return CaptureError{CaptureErrorKind::InvalidCall,
                                "XShmGetImage of " + describe(rect_) + ": " +
                                    (trap.error_code() != 0 ? x11::describe_x_error(dpy, trap.error_code())
                                                            : std::string("refused"))};
        }
        dirty_ = false;
        const auto stride = static_cast<std::uint32_t>(image_->bytes_per_line);
        return std::optional<FrameView>{
            FrameView{reinterpret_cast<const std::uint8_t*>(image_->data),
                      static_cast<std::size_t>(stride) * static_cast<std::size_t>(rect_.height()), stride,
                      std::shared_ptr<const void>(std::move(segment))}};
    }

private:
    /// A new segment of the frame size, mapped here and attached to the server. Caller holds ExtensionUse.
    CaptureResult<std::shared_ptr<ShmSegment>> new_segment() {
        ::Display* dpy = connection_.get();
        auto segment = std::make_shared<ShmSegment>();
        segment->info.shmid = shmget(IPC_PRIVATE, segment_bytes_, IPC_CREAT | 0600);
        if (segment->info.shmid < 0) {
            return CaptureError{CaptureErrorKind::Other, "shared memory segment of " + std::to_string(segment_bytes_) +
                                                             " bytes: " + std::strerror(errno)};
        }
        segment->info.shmaddr = static_cast<char*>(shmat(segment->info.shmid, nullptr, SHM_RDONLY));
        // Marked for removal at once: the segment disappears with the last attachment, even after a crash.
        shmctl(segment->info.shmid, IPC_RMID, nullptr);
        if (segment->info.shmaddr == reinterpret_cast<char*>(-1)) {
            return CaptureError{CaptureErrorKind::Other, std::string("shmat: ") + std::strerror(errno)};
        }
        segment->info.readOnly = False;  // the server writes into it
        x11::XErrorTrap trap(dpy);
        XShmAttach(dpy, &segment->info);
        if (trap.sync() != 0) {
            return CaptureError{CaptureErrorKind::AccessDenied, "the X server cannot attach the shared memory (is it "
                                                                "remote?): " +
                                                                    x11::describe_x_error(dpy, trap.error_code())};
        }
        attached_.push_back(segment->info);
        return segment;
    }

    /// A segment no frame holds any more, a new one while the rotation is short, or nullptr when all are held.
    std::shared_ptr<ShmSegment> free_segment() {
        for (const auto& segment : shared_segments_) {
            if (segment.use_count() == 1) {  // only the rotation holds it
                // Pairs with the release of the last frame that read it.
                std::atomic_thread_fence(std::memory_order_acquire);
                return segment;
            }
        }
        if (shared_segments_.size() >= kMaxSharedSegments) return nullptr;
        auto created = new_segment();
        if (!created) return nullptr;
        shared_segments_.push_back(created.value());
        return created.value();
    }

    bool overlaps(const XRectangle& area) const {
        return area.x < rect_.right && rect_.left < area.x + area.width && area.y < rect_.bottom &&
               rect_.top < area.y + area.height;
    }

    static std::string describe(const DesktopRect& rect) {
        return std::to_string(rect.width()) + "x" + std::to_string(rect.height()) + "+" + std::to_string(rect.left) +
               "+" + std::to_string(rect.top);
    }

    x11::XConnection connection_;
    DesktopRect rect_;
    Window root_ = 0;
    XImage* image_ = nullptr;  // header only; its data points at the segment of the current grab
    std::size_t segment_bytes_ = 0;
    std::vector<XShmSegmentInfo> attached_;                     // every segment the server knows
    std::vector<std::shared_ptr<ShmSegment>> shared_segments_;  // the rotation handed to frames
    std::shared_ptr<ShmSegment> scratch_segment_;               // never handed out
    int damage_event_base_ = 0;
    Damage damage_ = 0;
    bool dirty_ = true;  // changed since the last grab; true at first, so the first grab is delivered
};

}  // namespace

CaptureResult<std::unique_ptr<Capturer>> Capturer::create(Display display) {
    auto connection = x11::XConnection::open(display.native().display_name);
    if (!connection) return connection.error();
    auto capturer = std::make_unique<X11Capturer>(std::move(connection.value()), display.rect());
    auto ready = capturer->init();
    if (!ready) return ready.error();
    return std::unique_ptr<Capturer>(std::move(capturer));
}

}  // namespace kvn::capture
