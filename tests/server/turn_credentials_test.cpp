/*
 * Checks the TURN credential helpers: the password is the base64 of an HMAC-SHA1 digest, the
 * username joins an expiry time with a label, random labels have a fixed length, and the ICE
 * server response lists STUN before TURN and includes TURN only when a secret is set.
 */
#include "signaling/turn_credentials.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

namespace {

using namespace kvn::signaling;

TEST(SignalTurnCredentials, PasswordIsBase64OfHmacSha1) {
    // HMAC-SHA1("key", "The quick brown fox jumps over the lazy dog") = de7c9b85b8b78aa6bc8a7a36f70a90701c9db4d9
    EXPECT_EQ(turn_password("key", "The quick brown fox jumps over the lazy dog"), "3nybhbi3iqa8ino29wqQcBydtNk=");
}

TEST(SignalTurnCredentials, UserNameCarriesExpiryAndLabel) {
    // The expiry is the issue time plus the lifetime, 1'700'000'000 + 600 = 1700000600, and a
    // colon joins it to the label.
    const auto credential = make_turn_credential("s3cret", 1'700'000'000, 600, "123456789");
    EXPECT_EQ(credential.username, "1700000600:123456789");
    EXPECT_EQ(credential.credential, turn_password("s3cret", "1700000600:123456789"));
}

// Two labels in a row are expected to differ, and each label has 16 characters.
TEST(SignalTurnCredentials, RandomLabelsDiffer) {
    const auto a = random_label();
    EXPECT_EQ(a.size(), 16u);
    EXPECT_NE(a, random_label());
}

TEST(SignalTurnCredentials, ResponseListsStunThenTurnAndLeavesTurnOutWithoutSecret) {
    IceConfig config;
    config.stun_urls = {"stun:a:3478"};
    config.turn_urls = {"turn:a:3478", "turns:a:5349"};
    config.turn_secret = "s";
    config.ttl_secs = 120;
    const auto full = ice_servers_response(config, 100, "x");
    EXPECT_EQ(full.at("ttl"), 120);
    EXPECT_EQ(full.at("iceServers").as_array().size(), 2u);
    // The second entry is the TURN one, after STUN, and its expiry is 100 + the 120-second ttl =
    // 220.
    EXPECT_EQ(full.at("iceServers").at(1).at("username"), "220:x");

    // With the secret emptied, the TURN entry is left out and only the STUN entry remains.
    config.turn_secret.clear();
    const auto stun_only = ice_servers_response(config, 100, "x");
    EXPECT_EQ(stun_only.at("iceServers").as_array().size(), 1u);
}

}  // namespace
