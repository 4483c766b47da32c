/*
 * Tests log initialisation from a filter text, which sets a level per target, and tests
 * colour-style parsing and target naming.
 */
#include "base/log.h"

#include <gtest/gtest.h>

namespace {

// One filter text, the target it is checked on, and the level that target must end up with.
struct FilterCase {
    const char* filter;
    kvn::log::Target target;
    spdlog::level::level_enum expected;
};

class LogFilter : public testing::TestWithParam<FilterCase> {};

TEST_P(LogFilter, AppliesPerTargetLevels) {
    const auto& c = GetParam();
    // Each case re-initialises logging with its own filter, so no case depends on another.
    kvn::log::init({c.filter, kvn::log::ColorStyle::Never});
    EXPECT_EQ(kvn::log::get(c.target)->level(), c.expected) << "filter '" << c.filter << "'";
}

// An empty filter leaves every target at err. A bare level applies to all targets. In
// "error,kavendel_lite_lib::adaptive=debug", Adaptive gets debug while Lib stays at the default
// err. "kavendel_lite_lib=warn" sets the library target by name.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogFilter,
    testing::Values(FilterCase{"", kvn::log::Target::Lib, spdlog::level::err},
                    FilterCase{"", kvn::log::Target::Capture, spdlog::level::err},
                    FilterCase{"info", kvn::log::Target::Encoder, spdlog::level::info},
                    FilterCase{"error,kavendel_lite_lib::adaptive=debug", kvn::log::Target::Adaptive,
                               spdlog::level::debug},
                    FilterCase{"error,kavendel_lite_lib::adaptive=debug", kvn::log::Target::Lib,
                               spdlog::level::err},
                    FilterCase{"kavendel_lite_lib=warn", kvn::log::Target::Lib, spdlog::level::warn}));

TEST(LogStyle, ParsesKnownNamesAndFallsBackToAuto) {
    EXPECT_EQ(kvn::log::parse_color_style("always"), kvn::log::ColorStyle::Always);
    EXPECT_EQ(kvn::log::parse_color_style("never"), kvn::log::ColorStyle::Never);
    // An unknown style name falls back to Auto instead of failing.
    EXPECT_EQ(kvn::log::parse_color_style("purple"), kvn::log::ColorStyle::Auto);
}

TEST(LogTargets, NamesCarryTheLibraryPrefix) {
    EXPECT_EQ(kvn::log::target_name(kvn::log::Target::Lib), "kavendel_lite_lib");
    EXPECT_EQ(kvn::log::target_name(kvn::log::Target::WebrtcSession), "kavendel_lite_lib::webrtc_session");
}

}  // namespace
