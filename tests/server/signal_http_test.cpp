// The HTTP side of the real server: TURN credentials with CORS, the web root, TLS, and secrets
// that never reach the log.

#include <chrono>
#include <filesystem>
#include <fstream>

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "signaling/turn_credentials.h"
#include "support/signal_server.h"
#include "support/ws_client.h"

namespace {

using namespace std::chrono_literals;
using kvn::test::ChildProcess;
using kvn::test::http_request;
using kvn::test::SignalServer;
using kvn::test::TempDir;
using kvn::test::Transport;
using kvn::test::WsClient;

// Starts the server with ICE settings and the TURN secret in its environment, then checks its HTTP
// side. /api/turn-credential returns a STUN entry and a TURN entry whose username is expiry:label
// and whose credential turn_password derives from the secret. CORS headers go only to allowed
// origins, a web root serves its files but nothing outside it, and with a certificate the port
// speaks only TLS. Other tests run with trace logging and search stderr and stdout for secrets, or
// start the binary directly through ChildProcess with bad options or --help.
constexpr const char* kSecret = "test-turn-secret-5f2c";

// Returns the shared STUN, TURN and TTL options with any extra arguments appended; without the
// TURN secret in the environment, --turn-urls makes the server exit, as
// BadSettingsStopTheServerWithAClearMessage shows.
std::vector<std::string> turn_args(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"--stun-urls", "stun:127.0.0.1:3478", "--turn-urls",
                                  "turn:127.0.0.1:3478?transport=udp,turn:127.0.0.1:3478?transport=tcp",
                                  "--turn-ttl", "3600"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// Current Unix time in whole seconds, used to bound the expiry in the username.
std::int64_t unix_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

TEST(SignalTurnCredential, AnswersTimeLimitedCredentialsForTheConfiguredServers) {
    // The secret reaches the server through an environment variable, not an argument.
    SignalServer server(turn_args(), {std::string("KVN_SIGNAL_TURN_SECRET=") + kSecret});
    const auto before = unix_now();
    const auto response = http_request(server.port(), "GET", "/api/turn-credential");
    ASSERT_EQ(response.status, 200) << response.body;
    EXPECT_EQ(response.header("content-type"), "application/json");
    EXPECT_EQ(response.header("cache-control"), "no-store");
    const auto body = boost::json::parse(response.body).as_object();
    EXPECT_EQ(body.at("ttl"), boost::json::value(3600));
    const auto& servers = body.at("iceServers").as_array();
    ASSERT_EQ(servers.size(), 2u);
    // The STUN entry carries only urls; the TURN entry splits the comma-separated list into two
    // URLs and adds the credentials.
    EXPECT_EQ(servers[0], boost::json::value(boost::json::object{{"urls", boost::json::array{"stun:127.0.0.1:3478"}}}));
    const auto& turn = servers[1].as_object();
    EXPECT_EQ(turn.at("urls"), boost::json::value(boost::json::array{"turn:127.0.0.1:3478?transport=udp",
                                                                      "turn:127.0.0.1:3478?transport=tcp"}));
    const std::string username(turn.at("username").as_string());
    const auto colon = username.find(':');
    ASSERT_NE(colon, std::string::npos);
    // Example: with before = 1000 and a TTL of 3600, the expiry must lie between 4600 and the time
    // after the request plus 3600.
    const auto expiry = std::stoll(username.substr(0, colon));
    EXPECT_GE(expiry, before + 3600);
    EXPECT_LE(expiry, unix_now() + 3600);
    EXPECT_EQ(username.substr(colon + 1).size(), 16u) << "a random label when no ID is given";
    // The credential must equal turn_password over the full username, so the test and the server
    // share one derivation.
    EXPECT_EQ(std::string(turn.at("credential").as_string()), kvn::signaling::turn_password(kSecret, username));
}

TEST(SignalTurnCredential, LabelsTheUserNameWithAValidDeviceId) {
    SignalServer server(turn_args(), {std::string("KVN_SIGNAL_TURN_SECRET=") + kSecret});
    // A valid nine-digit ID becomes the username label after the colon.
    auto labelled = boost::json::parse(http_request(server.port(), "GET", "/api/turn-credential?id=012345678").body);
    EXPECT_TRUE(std::string(labelled.at("iceServers").at(1).at("username").as_string()).ends_with(":012345678"));
    // 12%3A34 decodes to 12:34, which is not a device ID and contains a colon; it must not be
    // copied into the username.
    auto invalid = boost::json::parse(http_request(server.port(), "GET", "/api/turn-credential?id=12%3A34").body);
    EXPECT_FALSE(std::string(invalid.at("iceServers").at(1).at("username").as_string()).ends_with(":12:34"));
}

// With no STUN or TURN URLs configured, the endpoint answers 503 with a JSON error object.
TEST(SignalTurnCredential, WithoutIceServersConfiguredAnswers503) {
    SignalServer server;
    const auto response = http_request(server.port(), "GET", "/api/turn-credential");
    EXPECT_EQ(response.status, 503);
    EXPECT_TRUE(boost::json::parse(response.body).as_object().contains("error"));
}

// One CORS case; an empty allowed omits the option, and an empty expected_allow requires the
// header to be absent.
struct CorsCase {
    const char* name;
    const char* allowed;  // --allowed-origins, empty for the default
    const char* origin;
    const char* expected_allow;  // empty: no Access-Control-Allow-Origin
};

class SignalCors : public testing::TestWithParam<CorsCase> {};

// A plain GET and an OPTIONS preflight must make the same Allow-Origin decision; the preflight
// answers 204 and lists GET among the allowed methods.
TEST_P(SignalCors, AllowsOnlyThePagesOrigins) {
    auto args = turn_args();
    // This tests the first character, so an empty string skips the option and exercises the
    // default list.
    if (*GetParam().allowed) {
        args.push_back("--allowed-origins");
        args.push_back(GetParam().allowed);
    }
    SignalServer server(args, {std::string("KVN_SIGNAL_TURN_SECRET=") + kSecret});
    const auto got = http_request(server.port(), "GET", "/api/turn-credential", {{"Origin", GetParam().origin}});
    EXPECT_EQ(got.status, 200);
    // An absent header must compare equal to an empty expectation.
    EXPECT_EQ(got.header("access-control-allow-origin"), GetParam().expected_allow);
    const auto preflight = http_request(server.port(), "OPTIONS", "/api/turn-credential",
                                        {{"Origin", GetParam().origin}, {"Access-Control-Request-Method", "GET"}});
    EXPECT_EQ(preflight.status, 204);
    EXPECT_EQ(preflight.header("access-control-allow-origin"), GetParam().expected_allow);
    EXPECT_NE(preflight.header("access-control-allow-methods").find("GET"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SignalCors,
    testing::Values(CorsCase{"app_origin_by_default", "", "app://localhost", "app://localhost"},
                    CorsCase{"foreign_origin_by_default", "", "https://evil.example", ""},
                    CorsCase{"listed_web_origin", "app://localhost,https://remote.example", "https://remote.example",
                             "https://remote.example"},
                    CorsCase{"any_origin", "*", "https://anywhere.example", "https://anywhere.example"}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

// Builds a temporary web root holding an index page, an asset, and a symlink that points at
// secret.txt outside the root, then starts the server on that root.
class SignalWebRoot : public testing::Test {
protected:
    void SetUp() override {
        root_ = dir_.path() / "dist";
        std::filesystem::create_directories(root_ / "assets");
        write(root_ / "index.html", "<!doctype html><title>Kavendel Lite</title>");
        write(root_ / "assets" / "app-1a2b.js", "console.log('page')");
        write(dir_.path() / "secret.txt", "outside the web root");
        // The symlink lets NothingOutsideTheRootIsReachable check that a link inside the root does
        // not lead to a file outside it.
        std::filesystem::create_symlink(dir_.path() / "secret.txt", root_ / "link.txt");
        server_ = std::make_unique<SignalServer>(std::vector<std::string>{"--web-root", root_.string()});
    }
    // Writes text to path, truncating it; the stream closes at the end of the statement.
    static void write(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }

    // dir_ is declared first, so server_ and root_ are destroyed before the temporary directory.
    TempDir dir_;
    std::filesystem::path root_;
    std::unique_ptr<SignalServer> server_;
};

TEST_F(SignalWebRoot, ServesThePageAndItsAssets) {
    const auto index = http_request(server_->port(), "GET", "/");
    EXPECT_EQ(index.status, 200);
    EXPECT_EQ(index.body, "<!doctype html><title>Kavendel Lite</title>");
    EXPECT_EQ(index.header("content-type"), "text/html; charset=utf-8");
    // The query string must be ignored when mapping the path to a file, and assets carry an
    // immutable cache-control.
    const auto script = http_request(server_->port(), "GET", "/assets/app-1a2b.js?v=1");
    EXPECT_EQ(script.status, 200);
    EXPECT_EQ(script.header("content-type"), "text/javascript; charset=utf-8");
    EXPECT_NE(script.header("cache-control").find("immutable"), std::string::npos);
    // HEAD reports the same length as the GET body but sends no body.
    const auto head = http_request(server_->port(), "HEAD", "/index.html");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("content-length"), std::to_string(index.body.size()));
    EXPECT_TRUE(head.body.empty());
}

TEST_F(SignalWebRoot, NothingOutsideTheRootIsReachable) {
    // Plain, percent-encoded and upper-case encoded dot segments, a symlink out of the root, a
    // missing file and an encoded NUL must all give 404 and never return the text of secret.txt.
    for (const char* target : {"/../secret.txt", "/%2e%2e/secret.txt", "/assets/..%2f..%2fsecret.txt",
                               "/assets/%2E%2E/%2E%2E/secret.txt", "/link.txt", "/missing.html", "/%00"}) {
        const auto response = http_request(server_->port(), "GET", target);
        EXPECT_EQ(response.status, 404) << target;
        EXPECT_EQ(response.body.find("outside the web root"), std::string::npos) << target;
    }
}

TEST_F(SignalWebRoot, TheWebSocketPathWithoutUpgradeSaysWhatItIs) {
    // /ws requested without an Upgrade header answers 426.
    const auto response = http_request(server_->port(), "GET", "/ws");
    EXPECT_EQ(response.status, 426);
}

// Runs with KVN_LOG=trace, fetches a credential and sends a wrong and then a right password, then
// stops the server and searches its output.
TEST(SignalSecrets, NeitherTheTurnSecretNorPasswordsReachTheLog) {
    SignalServer server(turn_args(), {std::string("KVN_SIGNAL_TURN_SECRET=") + kSecret, "KVN_LOG=trace"});
    ASSERT_EQ(http_request(server.port(), "GET", "/api/turn-credential").status, 200);
    WsClient host;
    WsClient viewer;
    ASSERT_FALSE(host.connect(server.port()));
    ASSERT_FALSE(viewer.connect(server.port()));
    host.register_as("111111111", "host-unattended-pw");
    viewer.register_as("222222222");
    viewer.send({{"type", "connect_request"}, {"fromId", "222222222"}, {"toId", "111111111"}, {"password", "typed-wrong-pw"}});
    viewer.expect("connect_pending");
    viewer.send({{"type", "connect_request"}, {"fromId", "222222222"}, {"toId", "111111111"}, {"password", "host-unattended-pw"}});
    viewer.expect("connect_accepted");
    // The server is stopped first so that its output is complete before it is read.
    ASSERT_EQ(server.terminate(), 0);
    const std::string log = server.process().stderr_text();
    // The register line shows that trace logging reached stderr, so the absence checks below mean
    // something.
    EXPECT_NE(log.find("[register] 111111111 registered"), std::string::npos) << "the log was written";
    for (const char* secret : {kSecret, "host-unattended-pw", "typed-wrong-pw"}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret << " appears in the log";
    }
    EXPECT_EQ(server.process().stdout_text().find(kSecret), std::string::npos);
}

TEST(SignalTls, ServesWssAndHttpsWithTheGivenCertificate) {
    TempDir dir;
    const auto cert = dir.path() / "cert.pem";
    const auto key = dir.path() / "key.pem";
    ChildProcess openssl({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                          "/CN=127.0.0.1", "-keyout", key.string(), "-out", cert.string()});
    ASSERT_EQ(openssl.wait(30s), 0) << openssl.stderr_text();

    SignalServer server({"--tls-cert", cert.string(), "--tls-key", key.string(), "--stun-urls", "stun:127.0.0.1:3478"});
    // The startup output must announce an https address.
    EXPECT_NE(server.process().stdout_text().find("https://"), std::string::npos);
    WsClient client(Transport::Tls);
    ASSERT_FALSE(client.connect(server.port()));
    client.register_as("111111111");
    const auto response = http_request(server.port(), "GET", "/api/turn-credential", {}, Transport::Tls);
    EXPECT_EQ(response.status, 200);
    // Plain HTTP is not spoken on a TLS port.
    EXPECT_EQ(http_request(server.port(), "GET", "/api/turn-credential").status, 0);
}

TEST(SignalOptions, BadSettingsStopTheServerWithAClearMessage) {
    // Run directly rather than through SignalServer, because the process must exit with code 2 at
    // startup when --turn-urls is given without the TURN secret.
    ChildProcess bad({KVN_SIGNAL_BIN, "--listen", "127.0.0.1:0", "--turn-urls", "turn:127.0.0.1:3478"});
    EXPECT_EQ(bad.wait(5s), 2);
    EXPECT_NE(bad.stderr_text().find("--turn-urls needs the TURN secret"), std::string::npos) << bad.stderr_text();
    // --help exits with 0 and prints its usage to stdout, including --request-timeout.
    ChildProcess help({KVN_SIGNAL_BIN, "--help"});
    EXPECT_EQ(help.wait(5s), 0);
    EXPECT_NE(help.stdout_text().find("--request-timeout"), std::string::npos);
}

}  // namespace
