// Credentials from /api/turn-credential against a real coturn started on loopback with the same
// shared secret: turnutils_uclient (coturn's own client) allocates with them and relays through
// the allocation; forged and expired credentials are refused.

#include <chrono>
#include <thread>

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "signaling/turn_credentials.h"
#include "support/signal_server.h"
#include "support/ws_client.h"

namespace {

using namespace std::chrono_literals;
using kvn::test::ChildProcess;
using kvn::test::SignalServer;
using kvn::test::TempDir;

// turnserver gets this as --static-auth-secret and the signal server gets it through
// KVN_SIGNAL_TURN_SECRET, so credentials the signal server signs are the ones turnserver checks.
constexpr const char* kSecret = "coturn-shared-secret-81c4";

struct Credential {
    std::string username;
    std::string password;
};

// Each test gets its own turnserver and signal server. Members are destroyed in reverse order: the
// signal server, then turnserver, then the TempDir holding turnserver's user database and pid
// file.
class SignalWithCoturn : public testing::Test {
protected:
    void SetUp() override {
        // turnserver cannot report a port it chose itself, so one free for both UDP and TCP is
        // picked here and passed to it.
        turn_port_ = kvn::test::free_udp_tcp_port();
        const std::string port = std::to_string(turn_port_);
        // Relay ports of their own, next to the listening port's range, so parallel runs do not meet.
        const unsigned relay_low = 40000u + (turn_port_ % 20000u);
        // For example, listening port 32768 gives 12768 after the modulo, so relay ports run from
        // 52768 to 52818.
        turn_ = std::make_unique<ChildProcess>(std::vector<std::string>{
            "turnserver", "-n", "--listening-ip=127.0.0.1", "--relay-ip=127.0.0.1", "--listening-port=" + port,
            "--min-port=" + std::to_string(relay_low), "--max-port=" + std::to_string(relay_low + 50),
            "--use-auth-secret", std::string("--static-auth-secret=") + kSecret, "--realm=kavendel.test", "--no-tls",
            "--no-dtls", "--no-cli", "--allow-loopback-peers", "--log-file=stdout", "--simple-log",
            "--userdb=" + (dir_.path() / "turndb").string(), "--pidfile=" + (dir_.path() / "turn.pid").string()});
        // started() is false only when spawning failed, and the ASSERT then ends SetUp before
        // anything depends on turnserver.
        ASSERT_TRUE(turn_->started()) << "turnserver (Debian package coturn) is needed";
        // The signal server starts only after turnserver reports its admin thread.
        wait_for_turn();
        // The TURN URL carries the chosen port, and 600 is the credential lifetime in seconds.
        signal_ = std::make_unique<SignalServer>(
            std::vector<std::string>{"--turn-urls", "turn:127.0.0.1:" + port + "?transport=udp", "--turn-ttl", "600"},
            std::vector<std::string>{std::string("KVN_SIGNAL_TURN_SECRET=") + kSecret});
        // port() stays 0 when the server never reported its port; SignalServer has already
        // recorded that as a failure.
        ASSERT_NE(signal_->port(), 0);
    }

    // Checks turnserver's log every 20 ms for up to 10 s, and stops early if the process has
    // already exited.
    void wait_for_turn() {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            // The admin thread starts last, after the listeners and the authentication threads.
            if (turn_->stdout_text().find("IO method (admin thread)") != std::string::npos) return;
            // wait(0ms) checks without blocking; a value means turnserver has ended, and its log
            // is attached to the failure.
            ASSERT_FALSE(turn_->wait(0ms)) << "turnserver ended:\n" << turn_->stdout_text();
            std::this_thread::sleep_for(20ms);
        }
        FAIL() << "turnserver did not start:\n" << turn_->stdout_text();
    }

    // The credential is issued for id 111111111 and read from the first iceServers entry. at()
    // throws when a key is missing, which fails the test.
    Credential fetch_credential() {
        const auto response = kvn::test::http_request(signal_->port(), "GET", "/api/turn-credential?id=111111111");
        EXPECT_EQ(response.status, 200);
        const auto entry = boost::json::parse(response.body).at("iceServers").at(0).as_object();
        return {std::string(entry.at("username").as_string()), std::string(entry.at("credential").as_string())};
    }

    /// Runs coturn's client: two allocations on the server relaying to each other.
    std::pair<int, std::string> allocate(const Credential& credential) {
        // The issued username and password go in as -u and -w, and the chosen TURN port as -p.
        ChildProcess client({"turnutils_uclient", "-y", "-c", "-n", "2", "-z", "5", "-u", credential.username, "-w",
                             credential.password, "-p", std::to_string(turn_port_), "127.0.0.1"});
        EXPECT_TRUE(client.started()) << "turnutils_uclient (Debian package coturn) is needed";
        // Waits up to 20 s. On timeout the status becomes -1, and the ChildProcess destructor
        // kills the client as it leaves scope.
        const auto status = client.wait(20s);
        EXPECT_TRUE(status) << "turnutils_uclient did not finish";
        // Both streams are joined so checks can look for the client's messages in either one.
        return {status.value_or(-1), client.stdout_text() + client.stderr_text()};
    }

    TempDir dir_;
    unsigned short turn_port_ = 0;
    std::unique_ptr<ChildProcess> turn_;
    std::unique_ptr<SignalServer> signal_;
};

TEST_F(SignalWithCoturn, IssuedCredentialsAllocateAndRelay) {
    const auto credential = fetch_credential();
    // The id asked for ends the username after a colon.
    EXPECT_TRUE(credential.username.ends_with(":111111111"));
    const auto [status, output] = allocate(credential);
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(output.find("Cannot complete Allocation"), std::string::npos) << output;
    // The client's summary counts the messages that came back through the relay.
    const auto summary = output.rfind("tot_recv_msgs=");
    ASSERT_NE(summary, std::string::npos) << output;
    // 14 is the length of "tot_recv_msgs=", so for "tot_recv_msgs=20" stoi reads 20.
    EXPECT_GT(std::stoi(output.substr(summary + 14)), 0) << "no data went through the relay:\n" << output;
}

TEST_F(SignalWithCoturn, ForgedAndExpiredCredentialsAreRefused) {
    const auto issued = fetch_credential();
    Credential forged = issued;
    // The username is the issued one, but the password is signed with a different secret.
    forged.password = kvn::signaling::turn_password("another-secret", issued.username);
    Credential stretched = issued;  // a later expiry with the issued password
    // The number before the colon is shifted by 3600 while keeping the issued password, so
    // "1000:111111111" becomes "4600:111111111" and the signature no longer matches.
    stretched.username = std::to_string(std::stoll(issued.username.substr(0, issued.username.find(':'))) + 3600) +
                         ":111111111";
    // Seconds since the epoch, minus one minute.
    const auto past = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count() -
                      60;
    // Signed with the real secret, so only the past expiry can cause refusal.
    const Credential expired = {std::to_string(past) + ":111111111",
                                kvn::signaling::turn_password(kSecret, std::to_string(past) + ":111111111")};
    // Each credential runs in its own client process, and the name labels any failure.
    for (const auto& [name, credential] : {std::pair{"forged", forged}, std::pair{"stretched", stretched},
                                           std::pair{"expired", expired}}) {
        const auto [status, output] = allocate(credential);
        EXPECT_NE(status, 0) << name << " credential was accepted:\n" << output;
        // Requires coturn's own allocation error, not just a nonzero exit from some other cause.
        EXPECT_NE(output.find("Cannot complete Allocation"), std::string::npos) << name << ":\n" << output;
    }
}

}  // namespace
