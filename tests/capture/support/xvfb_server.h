#pragma once
// Test support: a private Xvfb server per test process or suite, so screen layouts made by one test (such as
// two RandR monitors on one screen) never disturb another. The server picks a free display number itself.

#include <X11/Xlib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kvn::testing {

class XvfbServer {
public:
    /// Starts Xvfb with one screen of `width` × `height` at 24 bits; nullptr (with `error`) when it cannot.
    static std::unique_ptr<XvfbServer> start(int width, int height, std::string* error);
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    /// ":N"
    const std::string& name() const { return name_; }
    /// Points $DISPLAY at this server, for code that connects to the default display.
    void make_default() const;
    /// Stops the server now (tests of a lost connection); the destructor then does nothing.
    void kill();

private:
    XvfbServer(pid_t pid, std::string name) : pid_(pid), name_(std::move(name)) {}
    pid_t pid_;
    std::string name_;
};

/// Runs a command line with DISPLAY set to `display`; its exit status (0 on success).
int run_with_display(const std::string& display, const std::string& command);

/// A client connection of the test itself.
struct XDisplayCloser {
    void operator()(::Display* display) const { XCloseDisplay(display); }
};
using XDisplayPtr = std::unique_ptr<::Display, XDisplayCloser>;
XDisplayPtr open_display(const std::string& name);

/// The test pattern: blue = x, green = y, red = 7x + 13y (all modulo 256), in screen coordinates.
std::uint32_t pattern_pixel(int x, int y);
/// Paints the pattern over the rectangle of the root window, then waits until the server has done it.
void paint_pattern(::Display* display, int left, int top, int width, int height);
/// Fills a rectangle of the root window with one colour (0xRRGGBB) and waits until it is done.
void fill_rect(::Display* display, int left, int top, int width, int height, std::uint32_t rgb);

/// Defines an RandR monitor with the protocol request that `xrandr --setmonitor` sends, marking it primary
/// (a primary monitor needs an output: the screen's first one is assigned).
void set_primary_monitor(::Display* display, const std::string& name, int left, int top, int width, int height);

}  // namespace kvn::testing
