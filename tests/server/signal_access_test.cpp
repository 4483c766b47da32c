// Unattended access, password back-off, connection limits, liveness and shutdown of the real
// kavendel-signal process.

#include <csignal>
#include <thread>

#include <gtest/gtest.h>

#include "support/signal_server.h"
#include "support/ws_client.h"

namespace {

using namespace std::chrono_literals;
using boost::json::object;
using boost::json::value;
using kvn::test::Reading;
using kvn::test::SignalServer;
using kvn::test::Transport;
using kvn::test::WsClient;

// Drives a real server process through WsClient pairs that register as host kHost and viewer
// kViewer, then checks what connect_request yields. A matching password gives an immediate
// connect_accepted and connect_established. Any other password falls back to asking the host, and
// repeated failures start a per-address back-off. Further tests start the server with limit
// options and check that excess connections and message floods are cut while the connection
// survives, that a client which never reads loses its ID after the ping timeout, and that SIGTERM
// and SIGINT end the process with exit code 0. Each test builds its own SignalServer, so no state
// crosses tests.
constexpr const char* kHost = "123456789";
constexpr const char* kViewer = "012345678";  // a leading zero is part of the ID

// Builds a request from kViewer to kHost carrying the given password; an empty string is still
// sent as a password field, which the empty_typed case and the blocked retry rely on.
object connect_request(const char* password) {
    return {{"type", "connect_request"}, {"fromId", kViewer}, {"toId", kHost}, {"password", password}};
}

// Returns the string at key, or an empty string when the key is absent or holds a non-string, so a
// missing field fails the comparison instead of throwing as at() would.
std::string text_of(const object& message, const char* key) {
    const value* found = message.if_contains(key);
    return found && found->is_string() ? std::string(found->get_string()) : std::string();
}

// connect reports success as false; EXPECT rather than ASSERT records a failed connect but still
// hands the client back so the caller can go on.
std::unique_ptr<WsClient> connected(const SignalServer& server, Reading reading = Reading::Automatic) {
    auto client = std::make_unique<WsClient>(Transport::Plain, reading);
    EXPECT_FALSE(client->connect(server.port()));
    return client;
}

TEST(SignalUnattended, RightPasswordAdmitsAtOnceWithoutAsking) {
    SignalServer server;
    auto host = connected(server);
    auto viewer = connected(server);
    // The host registers with a password, hostname and platform, the viewer with an empty
    // password; the host's hostname and platform come back to the viewer as peerInfo.
    host->register_as(kHost, "correct horse", "host-pc", "Linux");
    viewer->register_as(kViewer, "", "viewer-pc", "Win32");
    viewer->send(connect_request("correct horse"));
    const auto accepted = viewer->expect("connect_accepted");
    const auto established = host->expect("connect_established");
    EXPECT_EQ(established.at("unattended"), value(true));
    EXPECT_EQ(established.at("peerId"), value(kViewer));
    // Both sides must see the same sessionId, which ties the viewer's accepted reply to the host's
    // established notice.
    EXPECT_EQ(established.at("sessionId"), accepted.at("sessionId"));
    EXPECT_EQ(accepted.at("peerInfo"), value(object{{"hostname", "host-pc"}, {"platform", "Linux"}}));
    // Nothing else: neither connect_pending nor incoming_connection.
    viewer->expect_silence(200ms);
    host->expect_silence(100ms);
}

// One unattended attempt that must not match: the host's registered password and the password the
// viewer types; name becomes the gtest case name.
struct WrongPasswordCase {
    const char* name;
    const char* host_password;
    const char* typed;
};

class SignalWrongPassword : public testing::TestWithParam<WrongPasswordCase> {};

// Any mismatch, including an empty password on either side, must fall back to the attended path:
// connect_pending for the viewer and incoming_connection for the host.
TEST_P(SignalWrongPassword, FallsBackToAskingTheHost) {
    SignalServer server;
    auto host = connected(server);
    auto viewer = connected(server);
    host->register_as(kHost, GetParam().host_password);
    viewer->register_as(kViewer);
    viewer->send(connect_request(GetParam().typed));
    viewer->expect("connect_pending");
    host->expect("incoming_connection");
}

// The cases cover a case difference, a prefix, a trailing space, a host with no password and an
// empty typed password, so the comparison must be exact and an empty host password never admits.
INSTANTIATE_TEST_SUITE_P(Cases, SignalWrongPassword,
                         testing::Values(WrongPasswordCase{"wrong", "secret", "Secret"},
                                         WrongPasswordCase{"prefix", "secret", "secre"},
                                         WrongPasswordCase{"longer", "secret", "secret "},
                                         WrongPasswordCase{"host_has_none", "", "secret"},
                                         WrongPasswordCase{"empty_typed", "secret", ""}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// Four wrong passwords are each turned down by the host; after that even the right password gets
// connect_error until the back-off runs out, and the host hears nothing meanwhile.
TEST(SignalUnattended, RepeatedWrongPasswordsBackOffEvenTheRightOne) {
    SignalServer server;
    auto host = connected(server);
    auto viewer = connected(server);
    host->register_as(kHost, "secret");
    viewer->register_as(kViewer);
    // Three failures are free (each still asks the host); the fourth starts a 2 s wait.
    for (int i = 0; i < 4; ++i) {
        viewer->send(connect_request("guess"));
        viewer->expect("connect_pending");
        const auto incoming = host->expect("incoming_connection");
        // The host answers with the sessionId from incoming_connection and accepted false, which
        // the viewer sees as connect_rejected.
        host->send({{"type", "connect_response"}, {"sessionId", incoming.at("sessionId")}, {"accepted", false}});
        viewer->expect("connect_rejected");
    }
    viewer->send(connect_request("secret"));
    // The blocked answer is a connect_error whose error field names the remaining whole seconds.
    const std::string blocked = text_of(viewer->expect("connect_error"), "error");
    // 2 s from the fourth failure; a slow machine may already have used up part of it.
    EXPECT_TRUE(blocked == "비밀번호 오류가 너무 많습니다. 2초 후에 다시 시도하세요" ||
                blocked == "비밀번호 오류가 너무 많습니다. 1초 후에 다시 시도하세요")
        << blocked;
    // While blocked the host is not bothered, whatever is asked from that address.
    viewer->send(connect_request(""));
    viewer->expect("connect_error");
    // Silence on the host confirms that neither blocked request reached it.
    host->expect_silence(100ms);

    // Sleeping a little over 2 s lets the back-off lapse; the right password then admits
    // unattended again.
    std::this_thread::sleep_for(2100ms);
    viewer->send(connect_request("secret"));
    viewer->expect("connect_accepted");
    host->expect("connect_established");
}

TEST(SignalLimits, ConnectionsBeyondThePerAddressLimitAreRefused) {
    SignalServer server({"--max-connections-per-address", "2"});
    auto first = connected(server);
    auto second = connected(server);
    WsClient third;
    EXPECT_TRUE(third.connect(server.port())) << "a third connection from 127.0.0.1 must be refused";
    first->drop();
    // The pause gives the server time to notice the closed socket and release its slot before the
    // fourth connect.
    std::this_thread::sleep_for(100ms);
    WsClient fourth;
    EXPECT_FALSE(fourth.connect(server.port())) << "a freed place can be taken again";
    // Registering shows the fourth connection is usable, not merely accepted.
    fourth.register_as(kHost);
}

// Sends 2000 disconnects for an unknown session; the server drops the excess and sends an error
// notice instead of closing the connection.
TEST(SignalLimits, AFloodOfMessagesIsCutWithANoticeAndTheConnectionStays) {
    SignalServer server;
    auto client = connected(server);
    client->register_as(kViewer);
    // Far beyond the burst the server allows; every one of these would otherwise be answered
    // (an unknown session is dropped silently, so only the notice comes back).
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 2000; ++i) client->send({{"type", "disconnect"}, {"sessionId", "none"}});
    const std::string notice = "메시지가 너무 많습니다 (초당 최대 200개). 일부 메시지가 버려졌습니다";
    EXPECT_EQ(text_of(client->expect("error"), "message"), notice);
    // At most one notice per second, however long the flood took on this machine.
    int notices = 1;
    // next with a 300 ms wait returns empty once no more messages arrive, which ends the count.
    while (auto more = client->next(300ms)) {
        EXPECT_EQ(text_of(*more, "message"), notice);
        ++notices;
    }
    const auto elapsed_secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Example: if the flood and the drain took 2.4 s, at most 1 + 2 = 3 notices are allowed; the
    // first notice was counted before the loop.
    EXPECT_LE(notices, 1 + static_cast<int>(elapsed_secs));
    // After a one-second pause the rate window has passed, and a fresh register must still succeed
    // on the same connection.
    std::this_thread::sleep_for(1s);
    client->register_as(kViewer);
}

TEST(SignalLiveness, ASilentConnectionIsClosedAndItsIdFreed) {
    SignalServer server({"--ping-timeout", "1"});
    // This client registers and then never reads again, so it never answers a ping.
    auto silent = connected(server, Reading::Never);
    // The register is sent raw, without waiting for register_ok, since this client never reads a
    // reply.
    silent->send({{"type", "register"}, {"id", kHost}, {"password", ""}});
    // The pause lets the server handle the register before the successor tries the same ID.
    std::this_thread::sleep_for(200ms);

    auto successor = connected(server);
    const auto start = std::chrono::steady_clock::now();
    bool registered = false;
    // Retries register every 100 ms for up to 5 s; each attempt is refused while the silent
    // connection still holds kHost.
    while (!registered && std::chrono::steady_clock::now() - start < 5s) {
        successor->send({{"type", "register"}, {"id", kHost}, {"password", ""}});
        auto answer = successor->next(1s);
        // Each register must get some reply within 1 s, otherwise the test stops here.
        ASSERT_TRUE(answer);
        registered = text_of(*answer, "type") == "register_ok";
        if (!registered) std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(registered);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s) << "a 1 s ping timeout frees the ID within 1-2 s";
}

// A client that keeps reading answers pings and survives 2.5 s, more than twice the 1 s ping
// timeout; the second register confirms the connection still works.
TEST(SignalLiveness, AnsweringClientsStayConnectedPastThePingTimeout) {
    SignalServer server({"--ping-timeout", "1"});
    auto client = connected(server);
    client->register_as(kHost);
    client->expect_silence(2500ms);  // reading answers the server's pings
    EXPECT_FALSE(client->closed());
    client->register_as(kHost);
}

TEST(SignalShutdown, SigtermClosesClientsCleanlyAndExitsZero) {
    SignalServer server;
    auto host = connected(server);
    auto viewer = connected(server);
    host->register_as(kHost);
    viewer->register_as(kViewer);
    // terminate returns the exit code; afterwards both clients must see their sockets closed
    // within 2 s, the host with close code 1001.
    EXPECT_EQ(server.terminate(), 0);
    EXPECT_TRUE(host->wait_closed(2s));
    EXPECT_EQ(host->close_code(), 1001u) << "going away";
    EXPECT_TRUE(viewer->wait_closed(2s));
}

TEST(SignalShutdown, SigintAlsoEndsTheServer) {
    SignalServer server;
    auto client = connected(server);
    client->register_as(kHost);
    // stop sends SIGINT with a 5 s wait, and the resulting exit status must be 0.
    EXPECT_EQ(server.process().stop(SIGINT, 5s), 0);
}

}  // namespace
