/*
 * Checks the content security policy built from the deployment's signaling, credential and release
 * URLs, and checks origin_of, which reduces a URL to its origin.
 */
#include "app/content_security_policy.h"

#include <gtest/gtest.h>

namespace {

TEST(ContentSecurityPolicy, ConnectSourcesFollowTheDeployment) {
    const std::string policy = kvn::app::content_security_policy(
        {"wss://signal.example.test/ws", "https://api.example.test/api/turn-credential",
         "https://releases.example.test/repos/x/releases/latest"});
    const auto connect_start = policy.find("connect-src");
    ASSERT_NE(connect_start, std::string::npos);
    // Takes the connect-src directive up to its ';'. If there is no ';', npos minus the start is
    // huge, and substr then takes the rest of the policy.
    const std::string connect = policy.substr(connect_start, policy.find(';', connect_start) - connect_start);
    for (const char* source : {"'self'", "app://localhost", "https://api.example.test", "https://releases.example.test",
                               "wss://signal.example.test", "https://signal.example.test", "stun:", "turn:", "turns:"}) {
        EXPECT_NE(connect.find(source), std::string::npos) << source << " missing from " << connect;
    }
    EXPECT_NE(policy.find("media-src 'self' blob: mediastream: data:"), std::string::npos);
    EXPECT_NE(policy.find("worker-src 'self' blob:"), std::string::npos);
    EXPECT_NE(policy.find("frame-src 'self'"), std::string::npos);
}

TEST(ContentSecurityPolicy, LoopbackDevelopmentServerIsReachable) {
    const std::string policy = kvn::app::content_security_policy(
        {"ws://127.0.0.1:8787/ws", "http://127.0.0.1:8787/api/turn-credential", "http://127.0.0.1:8787/api/releases"});
    // Loopback URLs keep their port, e.g. 8787, in the policy.
    EXPECT_NE(policy.find("ws://127.0.0.1:8787"), std::string::npos);
    EXPECT_NE(policy.find("http://127.0.0.1:8787"), std::string::npos);
    // A signaling server the user picks on this machine may listen on any port.
    EXPECT_NE(policy.find("ws://127.0.0.1:*"), std::string::npos);
}

TEST(OriginOf, KeepsSchemeHostAndPortOnly) {
    // The path and query are dropped but an explicit port stays.
    EXPECT_EQ(kvn::app::origin_of("wss://a.test:8443/ws?x=1"), "wss://a.test:8443");
    EXPECT_EQ(kvn::app::origin_of("https://a.test"), "https://a.test");
    EXPECT_EQ(kvn::app::origin_of("not a url"), "");
    // A URL with no host yields an empty origin, the same as text that is not a URL.
    EXPECT_EQ(kvn::app::origin_of("http:///path"), "");
}

}  // namespace
