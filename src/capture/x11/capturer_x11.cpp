// X11 backend of the capturer: an XShm grab of the monitor's rectangle of the root window, and an XDamage
// watch on the root window that tells whether anything inside that rectangle changed since the last grab.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cerrno>
#include <cstring>

#include "capture/capturer.h"
#include "capture/x11/native_output_x11.h"
#include "capture/x11/x_connection.h"

namespace kvn::capture {
namespace {

class X11Capturer final : public Capturer {
public:
    X11Capturer(x11::XConnection connection, DesktopRect rect) : connection_(std::move(connection)), rect_(rect) {}

    ~X11Capturer() override {
        ::Display* dpy = connection_.get();
        if (!connection_.lost()) {
            if (region_ != 0) XFixesDestroyRegion(dpy, region_);
            if (scratch_ != 0) XFixesDestroyRegion(dpy, scratch_);
            if (damage_ != 0) XDamageDestroy(dpy, damage_);
            if (attached_) XShmDetach(dpy, &shm_);
            XSync(dpy, False);
        }
        if (image_) {
            image_->data = nullptr;  // points into the segment, which is detached below rather than freed
            XDestroyImage(image_);
        }
        if (shm_.shmaddr != nullptr && shm_.shmaddr != reinterpret_cast<char*>(-1)) shmdt(shm_.shmaddr);
    }

    CaptureResult<bool> init() {
        ::Display* dpy = connection_.get();
        int major = 0;
        int minor = 0;
        Bool pixmaps = False;
        if (!XShmQueryVersion(dpy, &major, &minor, &pixmaps)) {
            return CaptureError{CaptureErrorKind::Unsupported, "the X server has no MIT-SHM extension"};
        }
        int damage_event = 0;
        int damage_error = 0;
        if (!XDamageQueryExtension(dpy, &damage_event, &damage_error) || !XDamageQueryVersion(dpy, &major, &minor)) {
            return CaptureError{CaptureErrorKind::Unsupported, "the X server has no DAMAGE extension"};
        }
        int fixes_event = 0;
        int fixes_error = 0;
        if (!XFixesQueryExtension(dpy, &fixes_event, &fixes_error) || !XFixesQueryVersion(dpy, &major, &minor)) {
            return CaptureError{CaptureErrorKind::Unsupported, "the X server has no XFIXES extension"};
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
                                 ZPixmap, nullptr, &shm_, width, height);
        if (!image_) return CaptureError{CaptureErrorKind::Other, "XShmCreateImage failed"};
        if (image_->bits_per_pixel != 32 || image_->byte_order != LSBFirst) {
            return CaptureError{CaptureErrorKind::Unsupported,
                                "the screen has " + std::to_string(image_->bits_per_pixel) +
                                    " bits per pixel; only 32-bit little-endian pixels are captured"};
        }
        const auto segment_bytes = static_cast<std::size_t>(image_->bytes_per_line) * height;
        shm_.shmid = shmget(IPC_PRIVATE, segment_bytes, IPC_CREAT | 0600);
        if (shm_.shmid < 0) {
            return CaptureError{CaptureErrorKind::Other,
                                std::string("shared memory segment of ") + std::to_string(segment_bytes) +
                                    " bytes: " + std::strerror(errno)};
        }
        shm_.shmaddr = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
        // Marked for removal at once: the segment disappears with the last attachment, even after a crash.
        shmctl(shm_.shmid, IPC_RMID, nullptr);
        if (shm_.shmaddr == reinterpret_cast<char*>(-1)) {
            return CaptureError{CaptureErrorKind::Other, std::string("shmat: ") + std::strerror(errno)};
        }
        image_->data = shm_.shmaddr;
        shm_.readOnly = False;
        {
            x11::XErrorTrap trap(dpy);
            XShmAttach(dpy, &shm_);
            if (trap.sync() != 0) {
                return CaptureError{CaptureErrorKind::AccessDenied,
                                    "the X server cannot attach the shared memory (is it remote?): " +
                                        x11::describe_x_error(dpy, trap.error_code())};
            }
        }
        attached_ = true;

        XRectangle area{static_cast<short>(rect_.left), static_cast<short>(rect_.top),
                        static_cast<unsigned short>(width), static_cast<unsigned short>(height)};
        region_ = XFixesCreateRegion(dpy, &area, 1);
        scratch_ = XFixesCreateRegion(dpy, nullptr, 0);
        // Damage to the root window includes every window drawn on it.
        damage_ = XDamageCreate(dpy, root_, XDamageReportNonEmpty);
        x11::XErrorTrap trap(dpy);
        if (trap.sync() != 0) {
            return CaptureError{CaptureErrorKind::Other,
                                "watching screen changes failed: " + x11::describe_x_error(dpy, trap.error_code())};
        }
        return true;
    }

    CaptureResult<std::optional<FrameView>> frame() override {
        if (connection_.lost()) return CaptureError{CaptureErrorKind::LostAccess, "the X server connection is gone"};
        ::Display* dpy = connection_.get();
        // Damage notifications only wake readers; the region itself is read below. Drop them so they do not pile up.
        while (XPending(dpy) > 0) {
            XEvent event;
            XNextEvent(dpy, &event);
        }
        // Take and clear everything damaged so far, then keep the part inside this monitor.
        XDamageSubtract(dpy, damage_, None, scratch_);
        XFixesIntersectRegion(dpy, scratch_, scratch_, region_);
        int rectangles = 0;
        XRectangle bounds{};
        XRectangle* parts = XFixesFetchRegionAndBounds(dpy, scratch_, &rectangles, &bounds);
        if (parts) XFree(parts);
        if (connection_.lost()) return CaptureError{CaptureErrorKind::LostAccess, "the X server connection is gone"};
        if (rectangles == 0 && !first_) return std::optional<FrameView>{};

        x11::XErrorTrap trap(connection_.get());
        const Bool grabbed = XShmGetImage(dpy, root_, image_, rect_.left, rect_.top, AllPlanes);
        if (!grabbed || trap.error_code() != 0) {
            if (connection_.lost()) return CaptureError{CaptureErrorKind::LostAccess, "the X server connection is gone"};
            return CaptureError{CaptureErrorKind::InvalidCall,
                                "XShmGetImage of " + describe(rect_) + ": " +
                                    (trap.error_code() != 0 ? x11::describe_x_error(dpy, trap.error_code())
                                                            : std::string("refused"))};
        }
        first_ = false;
        const auto stride = static_cast<std::uint32_t>(image_->bytes_per_line);
        return std::optional<FrameView>{
            FrameView{reinterpret_cast<const std::uint8_t*>(image_->data),
                      static_cast<std::size_t>(stride) * static_cast<std::size_t>(rect_.height()), stride}};
    }

private:
    static std::string describe(const DesktopRect& rect) {
        return std::to_string(rect.width()) + "x" + std::to_string(rect.height()) + "+" + std::to_string(rect.left) +
               "+" + std::to_string(rect.top);
    }

    x11::XConnection connection_;
    DesktopRect rect_;
    Window root_ = 0;
    XImage* image_ = nullptr;
    XShmSegmentInfo shm_{};
    bool attached_ = false;
    Damage damage_ = 0;
    XserverRegion region_ = 0;
    XserverRegion scratch_ = 0;
    bool first_ = true;  // the first grab is delivered whatever the damage says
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
