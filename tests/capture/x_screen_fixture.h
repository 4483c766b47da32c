#pragma once
// A test that owns a private X screen: its own Xvfb, $DISPLAY pointed at it, and a client connection for
// drawing. Each test process gets its own server, so layouts never leak between tests.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/log.h"
#include "xvfb_server.h"

namespace kvn::testing {

class XScreenTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 480;

    void SetUp() override {
        std::string error;
        server_ = XvfbServer::start(kWidth, kHeight, &error);
        ASSERT_TRUE(server_) << error;
        server_->make_default();
        display_ = open_display(server_->name());
        ASSERT_TRUE(display_) << "cannot open " << server_->name();
    }

    void TearDown() override {
        display_.reset();
        server_.reset();
    }

    /// Two monitors on the one screen, as `xrandr --setmonitor` makes them: the left half (with the screen's
    /// output) and a smaller one on the right that does not start at the origin.
    void define_two_monitors() {
        ASSERT_EQ(run_with_display(server_->name(), "xrandr --setmonitor left 320/80x480/120+0+0 screen"), 0);
        ASSERT_EQ(run_with_display(server_->name(), "xrandr --setmonitor right 320/80x240/60+320+120 none"), 0);
    }

    ::Display* dpy() const { return display_.get(); }

    std::unique_ptr<XvfbServer> server_;
    XDisplayPtr display_;
};

}  // namespace kvn::testing
