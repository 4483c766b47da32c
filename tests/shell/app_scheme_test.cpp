/*
 * Checks how app-scheme URL paths map onto files under a resource root, and how a
 * Content-Security-Policy is injected into an HTML page.
 */
#include "shell/qt/app_scheme.h"

#include <gtest/gtest.h>

namespace {

struct PathCase {
    const char* url_path;
    const char* expected;  // empty: refused
};

class AppSchemePath : public testing::TestWithParam<PathCase> {};

TEST_P(AppSchemePath, StaysInsideTheResourceRoot) {
    const auto& c = GetParam();
    // Every case uses the same ":/page" root, and the URL path is added to the failure message.
    EXPECT_EQ(kvn::shell::resource_path_for(":/page", c.url_path).toStdString(), c.expected) << c.url_path;
}

// An empty path and "/" both give index.html, and a ".." that stays under the root is resolved.
// Any path that climbs above the root gives an empty result, even when it names a real resource
// next to the root.
INSTANTIATE_TEST_SUITE_P(Cases, AppSchemePath,
                         testing::Values(PathCase{"/", ":/page/index.html"}, PathCase{"", ":/page/index.html"},
                                         PathCase{"/index.html", ":/page/index.html"},
                                         PathCase{"/assets/main.js", ":/page/assets/main.js"},
                                         PathCase{"/assets/../index.html", ":/page/index.html"},
                                         PathCase{"/../kvn/bridge_bootstrap.js", ""}, PathCase{"/..", ""},
                                         PathCase{"/a/../../x", ""}));

TEST(AppScheme, PolicyIsPlacedAtTheStartOfHeadAndEscaped) {
    const QByteArray html = "<!doctype html><html><head><title>t</title></head><body></body></html>";
    // The meta tag must come straight after "<head>", and double quotes in the policy become
    // &quot; so they cannot end the content attribute.
    const QByteArray out = kvn::shell::with_content_security_policy(html, "default-src 'self' \"x\"");
    EXPECT_TRUE(out.contains("<head><meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'self' "
                             "&quot;x&quot;\"><title>"))
        << out.toStdString();
}

}  // namespace
