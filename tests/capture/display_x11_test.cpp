/*
 * Checks the X11 side of capture against a private 640 × 480 Xvfb screen from XScreenTest. The
 * tests cover listing displays and their rectangles, the JSON monitor list, switching the active
 * monitor and the screen-source list. Each test first builds its RandR monitor layout, through
 * define_two_monitors or xrandr directly, and then queries the code under test. The last test runs
 * with no server and expects an empty list plus a logged warning.
 */
#include <gtest/gtest.h>

#include <atomic>

#include <boost/json.hpp>

#include "base/active_monitor.h"
#include "capture/display.h"
#include "capture/monitor_commands.h"
#include "capture/monitor_info.h"
#include "log_capture.h"
#include "x_screen_fixture.h"

namespace {

using kvn::capture::DesktopRect;

class X11Displays : public kvn::testing::XScreenTest {};

// With no RandR monitor defined, the whole 640 × 480 screen comes back as monitor 0, and it is
// primary.
TEST_F(X11Displays, OneScreenIsOneMainMonitor) {
    EXPECT_EQ(boost::json::serialize(kvn::capture::get_monitors()),
              R"([{"id":0,"index":0,"sourceId":"screen:0:0","name":"주 모니터","width":640,"height":480,"isPrimary":true}])");
}

TEST_F(X11Displays, TwoMonitorsAreListedInOrderWithTheirRectangles) {
    define_two_monitors();
    auto displays = kvn::capture::Display::all();
    ASSERT_TRUE(displays) << displays.error().message();
    ASSERT_EQ(displays.value().size(), 2u);
    EXPECT_EQ(displays.value()[0].rect(), (DesktopRect{0, 0, 320, 480}));
    // DesktopRect holds edges, not a size: the right monitor of 320 × 240 placed at +320+120 ends
    // at 320 + 320 = 640 and 120 + 240 = 360.
    EXPECT_EQ(displays.value()[1].rect(), (DesktopRect{320, 120, 640, 360}));

    // The JSON width and height are the differences of those edges, so the second monitor reports
    // 320 × 240.
    EXPECT_EQ(boost::json::serialize(kvn::capture::get_monitors()),
              R"([{"id":0,"index":0,"sourceId":"screen:0:0","name":"주 모니터","width":320,"height":480,"isPrimary":true},)"
              R"({"id":1,"index":1,"sourceId":"screen:1:0","name":"모니터 2","width":320,"height":240,"isPrimary":false}])");
}

TEST_F(X11Displays, ThePrimaryMonitorComesFirst) {
    // The left monitor gets no output (none) here, because set_primary_monitor below gives the
    // screen's first output to the right one.
    ASSERT_EQ(kvn::testing::run_with_display(server_->name(), "xrandr --setmonitor left 320/80x480/120+0+0 none"), 0);
    kvn::testing::set_primary_monitor(dpy(), "right", 320, 120, 320, 240);
    auto displays = kvn::capture::Display::all();
    ASSERT_TRUE(displays) << displays.error().message();
    ASSERT_EQ(displays.value().size(), 2u);
    // The primary monitor is listed first, even though the left monitor starts at the origin.
    EXPECT_EQ(displays.value()[0].rect(), (DesktopRect{320, 120, 640, 360}));
    EXPECT_EQ(displays.value()[1].rect(), (DesktopRect{0, 0, 320, 480}));
}

TEST_F(X11Displays, SwitchMonitorSelectsTheSecondOfTwo) {
    define_two_monitors();
    std::atomic<std::uint32_t> monitor_index{0};
    kvn::ACTIVE_MONITOR.store(0);
    // This overload reads the live monitor list, and it writes the chosen index both to the passed
    // atomic and to the global ACTIVE_MONITOR.
    const auto result = kvn::capture::switch_monitor(boost::json::value("screen:1"), monitor_index);
    EXPECT_EQ(boost::json::serialize(result), R"({"sourceId":"screen:1:0","name":"모니터 2","index":1})");
    EXPECT_EQ(monitor_index.load(), 1u);
    EXPECT_EQ(kvn::ACTIVE_MONITOR.load(), 1u);
}

TEST_F(X11Displays, SwitchMonitorBeyondTheOnlyMonitorReturnsNull) {
    std::atomic<std::uint32_t> monitor_index{0};
    kvn::ACTIVE_MONITOR.store(0);
    // With one monitor, index 1 is out of range: the result is JSON null and neither counter
    // moves.
    EXPECT_TRUE(kvn::capture::switch_monitor(boost::json::value(1), monitor_index).is_null());
    EXPECT_EQ(monitor_index.load(), 0u);
    EXPECT_EQ(kvn::ACTIVE_MONITOR.load(), 0u);
}

TEST_F(X11Displays, ScreenSourcesListEveryMonitor) {
    define_two_monitors();
    EXPECT_EQ(boost::json::serialize(kvn::capture::get_screen_sources()),
              R"([{"id":"screen:0:0","name":"주 모니터","thumbnail":""},{"id":"screen:1:0","name":"모니터 2","thumbnail":""}])");
}

// No fixture is used here, so no server is started for this test.
TEST(X11DisplaysWithoutServer, ListingIsEmptyAndWarns) {
    kvn::log::init({"", kvn::log::ColorStyle::Never});
    kvn::testing::LogCapture logs(kvn::log::Target::Capture);
    // A display number no test server uses: nothing listens there.
    setenv("DISPLAY", ":65000", 1);
    // A failing Display::all does not propagate: list_displays returns an empty list and logs a
    // warning that names the display it tried.
    EXPECT_TRUE(kvn::capture::list_displays().empty());
    EXPECT_TRUE(logs.contains("warning [capture] Display::all failed: not currently available: cannot connect to the "
                              "X display :65000"));
}

}  // namespace
