// The connection handshake, the relay and the session lifecycle, driven by real WebSocket clients
// against the real kavendel-signal process.

#include <thread>

#include <gtest/gtest.h>

#include "support/signal_server.h"
#include "support/ws_client.h"

namespace {

using namespace std::chrono_literals;
using boost::json::object;
using boost::json::value;
using kvn::test::SignalServer;
using kvn::test::WsClient;

// Tests the connection handshake, the relay and the session lifecycle through a SignalSession
// fixture that starts a server and registers host 111111111 and viewer 222222222 with hostnames
// and platforms. establish() runs the full ask-and-accept exchange in its required order and
// returns the session ID: the viewer's request, connect_pending, incoming_connection, the host's
// connect_response, then the two confirmations. Parameterised suites reuse the fixture to relay
// each message type in either direction and to end sessions from either side, and a subclass
// overrides server_args to shorten the request timeout. The remaining tests cover refusals:
// offline or unknown targets, taken IDs, a forged fromId, unregistered senders, self-connection
// and a full wait queue.
constexpr const char* kHost = "111111111";
constexpr const char* kViewer = "222222222";
// A third device ID, used outside the host–viewer pair and as a forged fromId.
constexpr const char* kOther = "333333333";

// password defaults to empty, so these requests go to the host for an answer unless a password is
// given.
object connect_request(const char* from, const char* to, const char* password = "") {
    return {{"type", "connect_request"}, {"fromId", from}, {"toId", to}, {"password", password}};
}

// Empty string for an absent or non-string field, so expectations on missing fields fail instead
// of throwing.
std::string text_of(const object& message, const char* key) {
    const value* found = message.if_contains(key);
    return found && found->is_string() ? std::string(found->get_string()) : std::string();
}

// Each test gets a fresh server and two registered clients; members are destroyed in reverse
// order, so the clients close before the server.
class SignalSession : public testing::Test {
protected:
    // Long enough that a loaded machine never times a request out by accident.
    virtual std::vector<std::string> server_args() const { return {"--request-timeout", "10"}; }

    // server_args is called here rather than in a constructor, so an override in a subclass takes
    // effect.
    void SetUp() override {
        server_ = std::make_unique<SignalServer>(server_args());
        // A zero port fails SetUp before any client tries to connect.
        ASSERT_NE(server_->port(), 0);
        host_ = connect_client();
        viewer_ = connect_client();
        host_->register_as(kHost, "", "host-pc", "Linux x86_64");
        viewer_->register_as(kViewer, "", "viewer-pc", "Win32");
    }

    // EXPECT rather than ASSERT, since gtest's ASSERT cannot be used in a function returning a
    // value; a failed connect is recorded and the client is still returned.
    std::unique_ptr<WsClient> connect_client() {
        auto client = std::make_unique<WsClient>();
        EXPECT_FALSE(client->connect(server_->port()));
        return client;
    }

    /// The viewer asks, the host accepts; returns the session ID.
    std::string establish() {
        viewer_->send(connect_request(kViewer, kHost));
        viewer_->expect("connect_pending");
        const auto incoming = host_->expect("incoming_connection");
        // The sessionId is read from the host's notice, since connect_pending gives the viewer
        // none.
        const std::string session_id = text_of(incoming, "sessionId");
        host_->send({{"type", "connect_response"}, {"sessionId", session_id}, {"accepted", true}});
        // Both confirmations are read in full so that none is left over to confuse the next step.
        host_->expect("connect_established");
        viewer_->expect("connect_accepted");
        return session_id;
    }

    std::unique_ptr<SignalServer> server_;
    std::unique_ptr<WsClient> host_;
    std::unique_ptr<WsClient> viewer_;
};

TEST_F(SignalSession, AskAndAcceptGivesBothSidesTheSession) {
    viewer_->send(connect_request(kViewer, kHost));
    // A size of 1 means the message holds only its type field.
    EXPECT_EQ(viewer_->expect("connect_pending").size(), 1u) << "connect_pending carries no fields";
    const auto incoming = host_->expect("incoming_connection");
    const std::string session_id = text_of(incoming, "sessionId");
    EXPECT_FALSE(session_id.empty());
    EXPECT_EQ(incoming.at("fromId"), value(kViewer));
    // The host sees the viewer's address as ip next to hostname and platform, while peerInfo below
    // leaves it out.
    EXPECT_EQ(incoming.at("fromInfo"),
              value(object{{"hostname", "viewer-pc"}, {"platform", "Win32"}, {"ip", "127.0.0.1"}}));

    host_->send({{"type", "connect_response"}, {"sessionId", session_id}, {"accepted", true}});
    const auto established = host_->expect("connect_established");
    EXPECT_EQ(established.at("sessionId"), value(session_id));
    EXPECT_EQ(established.at("peerId"), value(kViewer));
    EXPECT_EQ(established.at("peerInfo"), value(object{{"hostname", "viewer-pc"}, {"platform", "Win32"}}));
    EXPECT_FALSE(established.contains("unattended")) << "only a password admission is marked unattended";
    const auto accepted = viewer_->expect("connect_accepted");
    EXPECT_EQ(accepted.at("sessionId"), value(session_id));
    EXPECT_EQ(accepted.at("peerId"), value(kHost));
    EXPECT_EQ(accepted.at("peerInfo"), value(object{{"hostname", "host-pc"}, {"platform", "Linux x86_64"}}));
}

// After a refusal, an offer from the host to the viewer must not be relayed.
TEST_F(SignalSession, RejectionReachesTheViewerAndOpensNoRelay) {
    viewer_->send(connect_request(kViewer, kHost));
    viewer_->expect("connect_pending");
    const auto incoming = host_->expect("incoming_connection");
    host_->send({{"type", "connect_response"}, {"sessionId", incoming.at("sessionId")}, {"accepted", false}});
    viewer_->expect("connect_rejected");
    host_->send({{"type", "offer"}, {"targetId", kViewer}, {"sdp", "v=0"}});
    viewer_->expect_silence();
}

// A half-second request timeout, so an unanswered request expires well within the 3 s wait below.
class SignalShortTimeout : public SignalSession {
protected:
    std::vector<std::string> server_args() const override { return {"--request-timeout", "0.5"}; }
};

TEST_F(SignalShortTimeout, UnansweredRequestTimesOutAndALateAnswerIsRefused) {
    viewer_->send(connect_request(kViewer, kHost));
    viewer_->expect("connect_pending");
    const auto incoming = host_->expect("incoming_connection");
    viewer_->expect("connect_timeout", 3s);
    // A late refusal (the host's own countdown) is dropped quietly; a late acceptance is told why
    // nothing happens.
    host_->send({{"type", "connect_response"}, {"sessionId", incoming.at("sessionId")}, {"accepted", false}});
    host_->expect_silence();
    host_->send({{"type", "connect_response"}, {"sessionId", incoming.at("sessionId")}, {"accepted", true}});
    EXPECT_EQ(text_of(host_->expect("error"), "message"), "접속 요청이 만료되었거나 상대방이 나갔습니다");
    // The late acceptance must not reach the viewer either.
    viewer_->expect_silence();
}

// kOther is registered and then dropped, so it is known but offline; 987654321 was never
// registered.
TEST_F(SignalSession, OfflineAndUnknownTargetsGetTheSameAnswer) {
    auto gone = connect_client();
    gone->register_as(kOther);
    gone->drop();
    // The pause lets the server free kOther before the request is sent.
    std::this_thread::sleep_for(100ms);

    viewer_->send(connect_request(kViewer, kOther));
    const auto offline = viewer_->expect("connect_error");
    viewer_->send(connect_request(kViewer, "987654321"));
    const auto unknown = viewer_->expect("connect_error");
    // The whole replies are compared, not just their error text.
    EXPECT_EQ(offline, unknown) << "the answer must not tell a known ID from an unknown one";
    EXPECT_EQ(text_of(offline, "error"), "상대방이 오프라인입니다");
}

// Dropping the host while the request waits ends it with the same offline error.
TEST_F(SignalSession, HostLeavingWhileAskedEndsTheRequestAsOffline) {
    viewer_->send(connect_request(kViewer, kHost));
    viewer_->expect("connect_pending");
    host_->expect("incoming_connection");
    host_->drop();
    EXPECT_EQ(text_of(viewer_->expect("connect_error"), "error"), "상대방이 오프라인입니다");
}

// One relayed message: its body without routing fields, plus which side sends it.
struct RelayCase {
    const char* name;
    object body;  // without targetId
    bool from_host;
};

class SignalRelay : public SignalSession, public testing::WithParamInterface<RelayCase> {};

// The sender's forged fromId is replaced with its registered ID, every body field arrives
// unchanged, and nothing echoes back to the sender.
TEST_P(SignalRelay, GoesToTheOtherMemberWithTheSenderAsFromId) {
    establish();
    const RelayCase& relay = GetParam();
    WsClient& sender = relay.from_host ? *host_ : *viewer_;
    WsClient& receiver = relay.from_host ? *viewer_ : *host_;
    object message = relay.body;
    // targetId is always the other member, so the message stays inside the established session.
    message["targetId"] = relay.from_host ? kViewer : kHost;
    message["fromId"] = "999999999";  // a forged sender is overwritten
    sender.send(message);
    auto got = receiver.expect(text_of(relay.body, "type"));
    EXPECT_EQ(got.at("fromId"), value(relay.from_host ? kHost : kViewer));
    // Every field of the original body, type included, must match in the received message.
    for (const auto& [key, field] : relay.body) EXPECT_EQ(got.at(key), field) << key;
    sender.expect_silence(100ms);
}

// Covers each relayed type: SDP with CRLF line breaks, ICE candidates with and without optional
// fields, a chat line with non-ASCII text and an attachment, input with numeric fields, and a bare
// screen_request.
INSTANTIATE_TEST_SUITE_P(
    AllTypes, SignalRelay,
    testing::Values(
        RelayCase{"offer", {{"type", "offer"}, {"sdp", "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\n"}}, true},
        RelayCase{"answer", {{"type", "answer"}, {"sdp", "v=0\r\n"}}, false},
        RelayCase{"ice_candidate_from_host",
                  {{"type", "ice_candidate"},
                   {"candidate",
                    object{{"candidate", "candidate:1 1 udp 2122260223 10.0.0.1 5000 typ host"},
                           {"sdpMid", "0"},
                           {"sdpMLineIndex", 0},
                           {"usernameFragment", "abcd"}}}},
                  true},
        RelayCase{"ice_candidate_from_viewer",
                  {{"type", "ice_candidate"}, {"candidate", object{{"candidate", ""}, {"sdpMid", "0"}}}},
                  false},
        RelayCase{"chat_message",
                  {{"type", "chat_message"},
                   {"text", "안녕하세요"},
                   {"attachment", object{{"kind", "file"}, {"dataUrl", "data:text/plain;base64,aGk="}}},
                   {"timestamp", "2026-01-01T00:00:00.000Z"}},
                  false},
        RelayCase{"input_event", {{"type", "input_event"}, {"eventType", "mousemove"}, {"nx", 0.5}, {"ny", 0.25}},
                  false},
        RelayCase{"screen_request", {{"type", "screen_request"}}, false}),
    [](const testing::TestParamInfo<RelayCase>& case_info) { return std::string(case_info.param.name); });

// Relays need a session between sender and target: nothing is delivered before establish(), nor
// from kOther, which has no session with the host.
TEST_F(SignalSession, RelayOutsideASessionIsDropped) {
    // Before any session, and from a third device to a member of someone else's session.
    host_->send({{"type", "offer"}, {"targetId", kViewer}, {"sdp", "v=0"}});
    viewer_->expect_silence();
    establish();
    auto other = connect_client();
    other->register_as(kOther);
    other->send({{"type", "chat_message"}, {"targetId", kHost}, {"text", "hi"}});
    other->send({{"type", "input_event"}, {"targetId", kHost}, {"eventType", "keydown"}, {"key", "a"}});
    host_->expect_silence();
    // Nothing comes back to kOther either; the drop is silent.
    other->expect_silence(100ms);
}

// How a session is ended: which member sends disconnect, and whether its sessionId field holds the
// session ID or the peer's ID.
struct DisconnectCase {
    const char* name;
    bool by_viewer;
    bool use_peer_id;  // the page engine sends the peer's ID in sessionId
};

class SignalDisconnect : public SignalSession, public testing::WithParamInterface<DisconnectCase> {};

TEST_P(SignalDisconnect, EndsTheSessionForTheOtherMember) {
    const std::string session_id = establish();
    const DisconnectCase& c = GetParam();
    WsClient& ender = c.by_viewer ? *viewer_ : *host_;
    WsClient& other = c.by_viewer ? *host_ : *viewer_;
    const std::string peer_id = c.by_viewer ? kHost : kViewer;
    // Both forms must end the same session.
    ender.send({{"type", "disconnect"}, {"sessionId", c.use_peer_id ? peer_id : session_id}});
    // peer_disconnected carries only its type.
    EXPECT_EQ(other.expect("peer_disconnected").size(), 1u);
    ender.expect_silence(100ms);
    // The relay is closed with the session.
    other.send({{"type", "chat_message"}, {"targetId", c.by_viewer ? kViewer : kHost}, {"text", "still there?"}});
    // A chat from the other member to the ender must not be relayed once the session has ended.
    ender.expect_silence();
}

INSTANTIATE_TEST_SUITE_P(Cases, SignalDisconnect,
                         testing::Values(DisconnectCase{"viewer_by_session_id", true, false},
                                         DisconnectCase{"viewer_by_peer_id", true, true},
                                         DisconnectCase{"host_by_session_id", false, false},
                                         DisconnectCase{"host_by_peer_id", false, true}),
                         [](const testing::TestParamInfo<DisconnectCase>& case_info) { return std::string(case_info.param.name); });

// Losing the viewer's socket notifies the host and frees 222222222 for a new connection.
TEST_F(SignalSession, LostSocketEndsItsSessionsAndFreesItsId) {
    establish();
    viewer_->drop();
    host_->expect("peer_disconnected");
    auto again = connect_client();
    again->register_as(kViewer);
}

// Registering an ID that is already taken gives an error naming that ID, while the owner keeps
// working.
TEST_F(SignalSession, AnIdHeldByALiveConnectionIsRefused) {
    auto intruder = connect_client();
    intruder->send({{"type", "register"}, {"id", kHost}, {"password", ""}});
    EXPECT_EQ(text_of(intruder->expect("error"), "message"), "ID 111111111는 이미 다른 연결에서 사용 중입니다");
    // The owner keeps its ID and its traffic.
    viewer_->send(connect_request(kViewer, kHost));
    viewer_->expect("connect_pending");
    host_->expect("incoming_connection");
    intruder->expect_silence(100ms);
}

TEST_F(SignalSession, ANewConnectionMayRegisterAReusedIdOnceTheOwnerClosed) {
    host_->drop();
    // The short pause lets the server see the close before the ID is reused.
    std::this_thread::sleep_for(50ms);
    auto successor = connect_client();
    successor->register_as(kHost);
}

// A second register on the same connection replaces the password, and the new one then admits
// unattended.
TEST_F(SignalSession, SameConnectionMayRegisterAgainToChangeItsPassword) {
    host_->send({{"type", "register"}, {"id", kHost}, {"password", "old-secret"}});
    host_->expect("register_ok");
    host_->send({{"type", "register"}, {"id", kHost}, {"password", "new-secret"}});
    host_->expect("register_ok");

    viewer_->send(connect_request(kViewer, kHost, "new-secret"));
    viewer_->expect("connect_accepted");
    EXPECT_EQ(host_->expect("connect_established").at("unattended"), value(true));
}

// fromId must match the connection's registered ID; a forged one is refused with an error and the
// host hears nothing.
TEST_F(SignalSession, FromIdMustBeTheSendersOwnId) {
    viewer_->send(connect_request(kOther, kHost));
    EXPECT_EQ(text_of(viewer_->expect("error"), "message"), "'fromId' 333333333는 이 연결에 등록된 ID가 아닙니다");
    host_->expect_silence();
}

// A connection that has not registered gets an error asking it to register first.
TEST_F(SignalSession, RequestsBeforeRegisteringAreRefused) {
    auto anonymous = connect_client();
    anonymous->send(connect_request(kOther, kHost));
    EXPECT_EQ(text_of(anonymous->expect("error"), "message"), "먼저 등록해야 합니다 (register)");
    host_->expect_silence(100ms);
}

// Requesting one's own ID gives connect_error.
TEST_F(SignalSession, SelfConnectionIsRefused) {
    viewer_->send(connect_request(kViewer, kViewer));
    EXPECT_EQ(text_of(viewer_->expect("connect_error"), "error"), "자기 자신에게는 접속할 수 없습니다");
}

// Once the viewer drops, its waiting request is withdrawn, so the host's later acceptance gets an
// error.
TEST_F(SignalSession, ViewerLeavingWhileWaitingWithdrawsTheRequest) {
    viewer_->send(connect_request(kViewer, kHost));
    viewer_->expect("connect_pending");
    const auto incoming = host_->expect("incoming_connection");
    viewer_->drop();
    std::this_thread::sleep_for(100ms);
    host_->send({{"type", "connect_response"}, {"sessionId", incoming.at("sessionId")}, {"accepted", true}});
    host_->expect("error");
}

TEST_F(SignalSession, TooManyWaitingRequestsForOneHostAreRefused) {
    // Eight requests may wait for one host; the ninth is told the host is busy.
    std::vector<std::unique_ptr<WsClient>> viewers;
    for (int i = 0; i < 9; ++i) {
        auto client = connect_client();
        // Example: i = 0 gives 500000010 and i = 8 gives 500000018, nine digits each.
        const std::string id = "5000000" + std::to_string(10 + i);
        client->register_as(id);
        client->send(connect_request(id.c_str(), kHost));
        // The first eight each reach the host; the ninth is refused with a busy error and never
        // reaches it.
        if (i < 8) {
            client->expect("connect_pending");
            host_->expect("incoming_connection");
        } else {
            EXPECT_EQ(text_of(client->expect("connect_error"), "error"),
                      "상대방이 다른 접속 요청을 처리 중입니다. 잠시 후 다시 시도하세요");
        }
        // The clients are kept alive so that their requests stay waiting.
        viewers.push_back(std::move(client));
    }
    host_->expect_silence(100ms);
}

// A second establish between the same pair replaces the first without a peer_disconnected for
// either side; ending the second then notifies the host.
TEST_F(SignalSession, ANewSessionBetweenTheSamePairReplacesTheOldOneQuietly) {
    const std::string first = establish();
    const std::string second = establish();
    // Each session gets a new ID.
    EXPECT_NE(first, second);
    host_->expect_silence(100ms);
    viewer_->expect_silence(100ms);
    viewer_->send({{"type", "disconnect"}, {"sessionId", second}});
    host_->expect("peer_disconnected");
}

}  // namespace
