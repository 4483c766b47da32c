// Malformed frames sent to the real server: each gets an "error" naming what was wrong, and the
// connection stays up for the next, well-formed message.

#include <gtest/gtest.h>

#include "support/signal_server.h"
#include "support/ws_client.h"

namespace {

using namespace std::chrono_literals;
using kvn::test::SignalServer;
using kvn::test::WsClient;

// Sends each malformed frame from the MalformedCase table to a fresh server and checks the exact
// text of the "error" reply, then registers again on the same connection to show that it survived.
// A case can be sent as a binary frame and can skip registering first, which all the
// register-field rows do. A last test joins a host and a viewer by password and relays a chat
// attachment close to the size limit.
enum class Frame { Text, Binary };

// One table row: the raw frame, the exact error message expected, the frame kind, and whether to
// register before sending.
struct MalformedCase {
    const char* name;
    std::string frame;
    std::string expected_message;
    Frame kind = Frame::Text;
    bool registered = true;  // sent after registering as 111111111
};

class SignalMalformedFrame : public testing::TestWithParam<MalformedCase> {};

// The follow-up register_as and the closed() check prove that the error did not end the
// connection.
TEST_P(SignalMalformedFrame, GetsAnErrorAndTheConnectionStays) {
    SignalServer server;
    WsClient client;
    ASSERT_FALSE(client.connect(server.port()));
    if (GetParam().registered) client.register_as("111111111");
    if (GetParam().kind == Frame::Binary) {
        client.send_binary(GetParam().frame);
    } else {
        client.send_text(GetParam().frame);
    }
    const auto error = client.expect("error");
    // contains is asserted first so that a reply without message stops the case instead of
    // throwing from at().
    ASSERT_TRUE(error.contains("message"));
    EXPECT_EQ(std::string(error.at("message").as_string()), GetParam().expected_message);
    client.register_as("111111111");
    EXPECT_FALSE(client.closed());
}

// Every text-frame error starts with this prefix; the binary and oversized messages are compared
// whole, without it.
const std::string kPrefix = "잘못된 메시지: ";

// Parse failures carry the JSON parser's own reason in parentheses, type errors name the kind
// actually received, IDs must be exactly nine digits, and a server-only type such as register_ok
// counts as unknown. The hostname row is 257 bytes, one over the 256-byte limit, and the oversized
// row is 1048577 bytes, one over 1048576.
INSTANTIATE_TEST_SUITE_P(
    Table, SignalMalformedFrame,
    testing::Values(
        MalformedCase{"not_json", "hello", kPrefix + "JSON이 아닙니다 (syntax error)"},
        MalformedCase{"truncated_json", R"({"type":"register","id":"1)", kPrefix + "JSON이 아닙니다 (incomplete JSON)"},
        MalformedCase{"empty_frame", "", kPrefix + "JSON이 아닙니다 (incomplete JSON)"},
        MalformedCase{"array", R"([{"type":"register"}])", kPrefix + "JSON 객체가 아닙니다 (받은 형식: array)"},
        MalformedCase{"string", R"("register")", kPrefix + "JSON 객체가 아닙니다 (받은 형식: string)"},
        MalformedCase{"no_type", R"({"id":"111111111"})", kPrefix + "'type' 필드가 없습니다"},
        MalformedCase{"type_not_string", R"({"type":7})", kPrefix + "'type' 필드는 string 형식이어야 합니다 (받은 형식: number)"},
        MalformedCase{"unknown_type", R"({"type":"teleport"})", kPrefix + "알 수 없는 메시지 형식 'teleport'"},
        MalformedCase{"server_only_type", R"({"type":"register_ok","id":"111111111"})",
                      kPrefix + "알 수 없는 메시지 형식 'register_ok'"},
        MalformedCase{"register_without_id", R"({"type":"register","password":""})", kPrefix + "'id' 필드가 없습니다",
                      Frame::Text, false},
        MalformedCase{"register_id_number", R"({"type":"register","id":111111111})",
                      kPrefix + "'id' 필드는 string 형식이어야 합니다 (받은 형식: number)", Frame::Text, false},
        MalformedCase{"register_id_short", R"({"type":"register","id":"12345678"})",
                      kPrefix + "'id' 필드는 9자리 숫자여야 합니다", Frame::Text, false},
        MalformedCase{"register_id_spaced", R"({"type":"register","id":"123 456 789"})",
                      kPrefix + "'id' 필드는 9자리 숫자여야 합니다", Frame::Text, false},
        MalformedCase{"register_password_object", R"({"type":"register","id":"111111111","password":{}})",
                      kPrefix + "'password' 필드는 string 형식이어야 합니다 (받은 형식: object)", Frame::Text, false},
        MalformedCase{"register_hostname_too_long",
                      R"({"type":"register","id":"111111111","hostname":")" + std::string(257, 'h') + "\"}",
                      kPrefix + "'hostname' 필드가 너무 깁니다 (최대 256 바이트)", Frame::Text, false},
        MalformedCase{"connect_request_without_to", R"({"type":"connect_request","fromId":"111111111"})",
                      kPrefix + "'toId' 필드가 없습니다"},
        MalformedCase{"connect_request_to_letters", R"({"type":"connect_request","fromId":"111111111","toId":"abcdefghi"})",
                      kPrefix + "'toId' 필드는 9자리 숫자여야 합니다"},
        MalformedCase{"connect_response_accepted_text", R"({"type":"connect_response","sessionId":"x","accepted":"yes"})",
                      kPrefix + "'accepted' 필드는 boolean 형식이어야 합니다 (받은 형식: string)"},
        MalformedCase{"connect_response_without_session", R"({"type":"connect_response","accepted":true})",
                      kPrefix + "'sessionId' 필드가 없습니다"},
        MalformedCase{"disconnect_session_null", R"({"type":"disconnect","sessionId":null})",
                      kPrefix + "'sessionId' 필드는 string 형식이어야 합니다 (받은 형식: null)"},
        MalformedCase{"offer_without_target", R"({"type":"offer","sdp":"v=0"})", kPrefix + "'targetId' 필드가 없습니다"},
        MalformedCase{"offer_without_sdp", R"({"type":"offer","targetId":"222222222"})", kPrefix + "'sdp' 필드가 없습니다"},
        MalformedCase{"candidate_as_text", R"({"type":"ice_candidate","targetId":"222222222","candidate":"candidate:1"})",
                      kPrefix + "'candidate' 필드는 object 형식이어야 합니다 (받은 형식: string)"},
        MalformedCase{"chat_attachment_text", R"({"type":"chat_message","targetId":"222222222","text":"a","attachment":"x"})",
                      kPrefix + "'attachment' 필드는 object 형식이어야 합니다 (받은 형식: string)"},
        MalformedCase{"input_without_event_type", R"({"type":"input_event","targetId":"222222222"})",
                      kPrefix + "'eventType' 필드가 없습니다"},
        MalformedCase{"binary_frame", std::string("\x01\x02\x03", 3), "바이너리 프레임은 지원하지 않습니다. JSON 텍스트 프레임을 보내세요",
                      Frame::Binary},
        MalformedCase{"oversized", std::string(1024 * 1024 + 1, ' '), "메시지가 너무 큽니다 (최대 1048576 바이트)"}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

// The pair is joined by the right password so the relay is open before the large chat_message is
// sent.
TEST(SignalFrames, AChatLineWithTheLargestAttachmentStillTravels) {
    // A 500 KB attachment as a base64 data URL is about 683 KB; it must pass.
    SignalServer server;
    WsClient host;
    WsClient viewer;
    ASSERT_FALSE(host.connect(server.port()));
    ASSERT_FALSE(viewer.connect(server.port()));
    host.register_as("111111111", "pw");
    viewer.register_as("222222222");
    viewer.send({{"type", "connect_request"}, {"fromId", "222222222"}, {"toId", "111111111"}, {"password", "pw"}});
    viewer.expect("connect_accepted");
    host.expect("connect_established");
    // Example: 500 KB is 512000 bytes, and base64 gives 4 × ceil(512000 / 3) = 4 × 170667 = 682668
    // characters, the length built here before the 23-character prefix.
    const std::string data_url = "data:image/jpeg;base64," + std::string(682'668, 'A');
    viewer.send({{"type", "chat_message"},
                 {"targetId", "111111111"},
                 {"text", ""},
                 {"attachment", boost::json::object{{"kind", "image"}, {"dataUrl", data_url}}}});
    const auto got = host.expect("chat_message");
    // The whole data URL must arrive unchanged, which stays well under the 1048576-byte frame
    // limit.
    EXPECT_EQ(got.at("attachment").at("dataUrl"), boost::json::value(data_url));
}

}  // namespace
