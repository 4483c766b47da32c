/*
 * Runs and stops a private Xvfb process for tests and provides small X helpers: painting a known
 * pixel pattern or a flat colour on the root window, and defining a primary RandR monitor. start
 * forks Xvfb with -displayfd and waits for the display number on a pipe, so an XvfbServer exists
 * only once the server accepts clients. kill, also run by the destructor, sends SIGTERM and falls
 * back to SIGKILL. The drawing helpers end with XSync, so the server has applied each request
 * before a test reads the screen.
 */
#include "xvfb_server.h"

#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace kvn::testing {
namespace {

// Deadline for the display number to arrive on the pipe; past it, start gives up and kills the
// child.
constexpr int kStartTimeoutMs = 10'000;  // Xvfb normally answers within a few hundred milliseconds
constexpr auto kStopTimeout = std::chrono::seconds(5);

// Polls waitpid with WNOHANG every 10 ms until the child is reaped or the timeout passes; returns
// true only when reaped, so no zombie is left on success.
bool wait_exit(pid_t pid, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace

std::unique_ptr<XvfbServer> XvfbServer::start(int width, int height, std::string* error) {
    int fds[2];
    if (pipe(fds) != 0) {
        *error = "pipe failed";
        return nullptr;
    }
    // The write end is passed to Xvfb as a decimal fd number, which the child keeps across fork
    // and exec.
    const std::string fd_text = std::to_string(fds[1]);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // -displayfd: the server picks a free display number and writes it to the pipe once it accepts clients.
    // -noreset: layouts survive the last client closing.
    std::vector<std::string> args = {"Xvfb", "-displayfd", fd_text, "-screen", "0", screen, "-nolisten", "tcp",
                                     "-noreset"};
    // argv points into the strings of args, so it stays valid only while args lives.
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // Taken before fork so the child can tell that its parent died before prctl took effect.
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // The server goes when the test process goes, even when a test crashes.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died between fork and prctl, no death signal would ever come, so the child
        // quits instead.
        if (getppid() != parent) _exit(1);
        close(fds[0]);
        // The server's stdout and stderr go to /dev/null, keeping test output quiet.
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execvp("Xvfb", argv.data());
        // Reached only when exec fails; 127 is the shell's code for a command that cannot be run.
        _exit(127);
    }
    // After this, only Xvfb holds a write end, so if it exits without writing, read returns 0 and
    // the loop stops before the deadline.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        *error = "fork failed";
        return nullptr;
    }
    std::string number;
    pollfd waiting{fds[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
    // The number may arrive in several reads, so bytes are collected until a newline appears.
    while (number.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The remaining time is recomputed on each pass; a poll timeout or error ends the wait.
        if (left.count() <= 0 || poll(&waiting, 1, static_cast<int>(left.count())) <= 0) break;
        char buffer[16];
        const ssize_t got = read(fds[0], buffer, sizeof(buffer));
        if (got <= 0) break;
        number.append(buffer, static_cast<std::size_t>(got));
    }
    close(fds[0]);
    // Without a full line the server is unusable, so it is killed and reaped before reporting
    // failure.
    if (number.find('\n') == std::string::npos) {
        ::kill(pid, SIGKILL);
        wait_exit(pid, std::chrono::milliseconds(kStopTimeout));
        *error = "Xvfb did not report its display number";
        return nullptr;
    }
    // Drops the newline and anything after it: "3\n" becomes the name ":3".
    number.erase(number.find('\n'));
    return std::unique_ptr<XvfbServer>(new XvfbServer(pid, ":" + number));
}

XvfbServer::~XvfbServer() { kill(); }

void XvfbServer::make_default() const { setenv("DISPLAY", name_.c_str(), 1); }

void XvfbServer::kill() {
    // pid_ is cleared below, so a second kill or the destructor after kill does nothing.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    if (!wait_exit(pid_, std::chrono::duration_cast<std::chrono::milliseconds>(kStopTimeout))) {
        ::kill(pid_, SIGKILL);
        wait_exit(pid_, std::chrono::duration_cast<std::chrono::milliseconds>(kStopTimeout));
    }
    pid_ = 0;
}

int run_with_display(const std::string& display, const std::string& command) {
    const std::string line = "DISPLAY=" + display + " " + command;
    // Runs through the shell; the value is std::system's raw status, which is 0 when the command
    // exits 0.
    return std::system(line.c_str());
}

XDisplayPtr open_display(const std::string& name) { return XDisplayPtr(XOpenDisplay(name.c_str())); }

// Example: (1, 2) gives blue 1, green 2 and red 7 + 26 = 33, that is 0x210201.
std::uint32_t pattern_pixel(int x, int y) {
    const auto blue = static_cast<std::uint32_t>(x & 0xFF);
    const auto green = static_cast<std::uint32_t>(y & 0xFF);
    const auto red = static_cast<std::uint32_t>((7 * x + 13 * y) & 0xFF);
    return (red << 16) | (green << 8) | blue;
}

// The pattern uses screen coordinates (left + x, top + y), so a capture of any region can be
// checked pixel by pixel against pattern_pixel.
void paint_pattern(::Display* display, int left, int top, int width, int height) {
    const int screen = XDefaultScreen(display);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
                pattern_pixel(left + x, top + y);
        }
    }
    // A 24-bit depth stored in 32 bits per pixel, with rows of width × 4 bytes, matching the
    // layout of pixels.
    XImage* image = XCreateImage(display, XDefaultVisual(display, screen), 24, ZPixmap, 0,
                                 reinterpret_cast<char*>(pixels.data()), static_cast<unsigned>(width),
                                 static_cast<unsigned>(height), 32, width * 4);
    GC gc = XCreateGC(display, XRootWindow(display, screen), 0, nullptr);
    XPutImage(display, XRootWindow(display, screen), gc, image, 0, 0, left, top, static_cast<unsigned>(width),
              static_cast<unsigned>(height));
    XFreeGC(display, gc);
    // XDestroyImage would otherwise free the vector's buffer.
    image->data = nullptr;  // owned by `pixels`
    XDestroyImage(image);
    XSync(display, False);
}

void fill_rect(::Display* display, int left, int top, int width, int height, std::uint32_t rgb) {
    const int screen = XDefaultScreen(display);
    GC gc = XCreateGC(display, XRootWindow(display, screen), 0, nullptr);
    // rgb is used directly as the pixel value.
    XSetForeground(display, gc, rgb);
    XFillRectangle(display, XRootWindow(display, screen), gc, left, top, static_cast<unsigned>(width),
                   static_cast<unsigned>(height));
    XFreeGC(display, gc);
    XSync(display, False);
}

void set_primary_monitor(::Display* display, const std::string& name, int left, int top, int width, int height) {
    const Window root = XDefaultRootWindow(display);
    XRRScreenResources* resources = XRRGetScreenResources(display, root);
    XRRMonitorInfo* monitor = XRRAllocateMonitor(display, 1);
    monitor->name = XInternAtom(display, name.c_str(), False);
    monitor->primary = True;
    monitor->automatic = False;
    monitor->x = left;
    monitor->y = top;
    monitor->width = width;
    monitor->height = height;
    // Physical size in millimetres is set to a quarter of the pixel size.
    monitor->mwidth = width / 4;
    monitor->mheight = height / 4;
    monitor->outputs[0] = resources->outputs[0];
    XRRSetMonitor(display, root, monitor);
    XSync(display, False);
    // Both allocations are freed only after XSync, once the request has been processed.
    XRRFreeMonitors(monitor);
    XRRFreeScreenResources(resources);
}

}  // namespace kvn::testing
