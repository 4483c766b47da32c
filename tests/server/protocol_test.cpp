/*
 * Checks the signaling message layer. parse_client_message turns JSON text into a ClientMessage
 * variant or a ParseError, DeviceId::parse accepts only nine ASCII digits, and the out functions
 * build outgoing frames as text. Outgoing frames are compared as parsed JSON, so key order and
 * spacing don't matter, but an extra or missing field fails.
 */
#include "signaling/protocol.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

namespace {

using namespace kvn::signaling;

// Throws with the parser's message when parsing failed, so a bad input reports why. std::get
// throws in turn if the message parsed as another type.
template <typename T>
const T& parsed_as(const ParseResult& result) {
    const auto* message = std::get_if<ClientMessage>(&result);
    if (!message) throw std::runtime_error("parse failed: " + std::get<ParseError>(result).message);
    return std::get<T>(*message);
}

TEST(SignalProtocol, ReadsEveryClientMessage) {
    // The camelCase JSON keys land in snake_case fields, such as toId in to_id.
    const auto reg = parse_client_message(
        R"({"type":"register","id":"000000042","password":"pw","hostname":"Linux PC","platform":"Linux x86_64"})");
    EXPECT_EQ(parsed_as<RegisterMessage>(reg).id.str(), "000000042");
    EXPECT_EQ(parsed_as<RegisterMessage>(reg).password, "pw");
    EXPECT_EQ(parsed_as<RegisterMessage>(reg).hostname, "Linux PC");

    const auto request = parse_client_message(R"({"type":"connect_request","fromId":"111111111","toId":"222222222"})");
    EXPECT_EQ(parsed_as<ConnectRequestMessage>(request).to_id.str(), "222222222");
    EXPECT_EQ(parsed_as<ConnectRequestMessage>(request).password, "") << "an absent password is empty";

    const auto response = parse_client_message(R"({"type":"connect_response","sessionId":"abc","accepted":false})");
    EXPECT_FALSE(parsed_as<ConnectResponseMessage>(response).accepted);

    // Relay types share RelayMessage: kind records the type, and body keeps the JSON object.
    const auto relay = parse_client_message(R"({"type":"ice_candidate","targetId":"222222222","candidate":{"candidate":""}})");
    EXPECT_EQ(parsed_as<RelayMessage>(relay).kind, RelayKind::IceCandidate);
    EXPECT_TRUE(parsed_as<RelayMessage>(relay).body.contains("candidate"));

    const auto disconnect = parse_client_message(R"({"type":"disconnect","sessionId":"222222222"})");
    EXPECT_EQ(parsed_as<DisconnectMessage>(disconnect).session_id, "222222222");
}

TEST(SignalProtocol, DeviceIdsAreExactlyNineDigits) {
    EXPECT_EQ(DeviceId::parse("000000000")->str(), "000000000");
    EXPECT_EQ(DeviceId::parse("999999999")->str(), "999999999");
    // Eight or ten digits, a letter, a leading space or sign, and full-width digits are all
    // refused.
    for (const char* bad : {"", "12345678", "1234567890", "12345678a", " 12345678", "-12345678", "１２３４５６７８９"}) {
        EXPECT_FALSE(DeviceId::parse(bad)) << bad;
    }
}

struct OutCase {
    std::string text;
    std::string expected;
};

class SignalOutgoing : public testing::TestWithParam<OutCase> {};

TEST_P(SignalOutgoing, HasExactlyTheCatalogueFields) {
    EXPECT_EQ(boost::json::parse(GetParam().text), boost::json::parse(GetParam().expected));
}

// The literal is nine ASCII digits, so the dereference is on a parsed value.
const DeviceId kPeer = *DeviceId::parse("012345678");

// Empty info fields are left out: {} gives a fromInfo with only ip, and an empty platform is
// dropped. unattended appears only when true. relayed keeps the other fields but sets fromId to
// the given ID, replacing "999999999".
INSTANTIATE_TEST_SUITE_P(
    Messages, SignalOutgoing,
    testing::Values(
        OutCase{out::register_ok(kPeer), R"({"type":"register_ok","id":"012345678"})"},
        OutCase{out::error("x"), R"({"type":"error","message":"x"})"},
        OutCase{out::connect_error("offline"), R"({"type":"connect_error","error":"offline"})"},
        OutCase{out::connect_pending(), R"({"type":"connect_pending"})"},
        OutCase{out::incoming_connection("s1", kPeer, {"pc", "Win32"}, "10.0.0.2"),
                R"({"type":"incoming_connection","sessionId":"s1","fromId":"012345678",
                    "fromInfo":{"hostname":"pc","platform":"Win32","ip":"10.0.0.2"}})"},
        OutCase{out::incoming_connection("s1", kPeer, {}, "10.0.0.2"),
                R"({"type":"incoming_connection","sessionId":"s1","fromId":"012345678","fromInfo":{"ip":"10.0.0.2"}})"},
        OutCase{out::connect_established("s1", kPeer, {"pc", ""}, true),
                R"({"type":"connect_established","sessionId":"s1","peerId":"012345678","peerInfo":{"hostname":"pc"},
                    "unattended":true})"},
        OutCase{out::connect_established("s1", kPeer, {}, false),
                R"({"type":"connect_established","sessionId":"s1","peerId":"012345678","peerInfo":{}})"},
        OutCase{out::connect_accepted("s1", kPeer, {"pc", "Linux"}),
                R"({"type":"connect_accepted","sessionId":"s1","peerId":"012345678",
                    "peerInfo":{"hostname":"pc","platform":"Linux"}})"},
        OutCase{out::connect_rejected(), R"({"type":"connect_rejected"})"},
        OutCase{out::connect_timeout(), R"({"type":"connect_timeout"})"},
        OutCase{out::peer_disconnected(), R"({"type":"peer_disconnected"})"},
        OutCase{out::relayed({{"type", "answer"}, {"targetId", "111111111"}, {"sdp", "v=0"}, {"fromId", "999999999"}}, kPeer),
                R"({"type":"answer","targetId":"111111111","sdp":"v=0","fromId":"012345678"})"}));

}  // namespace
