/*
 * Starts the signal server binary, built in as KVN_SIGNAL_BIN, on an ephemeral loopback port and
 * learns that port from its output. The constructor rereads stdout every 5 ms until the listening
 * line matches, the process exits, or the start timeout passes. Failures are recorded with
 * ADD_FAILURE rather than thrown, so the test goes on and sees port 0.
 */
#include "support/signal_server.h"

#include <csignal>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

namespace kvn::test {

// How long a starting server may take to report its port.
constexpr auto kStartTimeout = std::chrono::seconds(10);

SignalServer::SignalServer(std::vector<std::string> args, std::vector<std::string> env) {
    std::vector<std::string> argv{KVN_SIGNAL_BIN, "--listen", "127.0.0.1:0"};
    argv.insert(argv.end(), args.begin(), args.end());
    process_ = std::make_unique<ChildProcess>(std::move(argv), std::move(env));
    if (!process_->started()) {
        ADD_FAILURE() << "could not start " << KVN_SIGNAL_BIN;
        return;
    }
    const std::regex line(R"(listening on https?://[^ ]*:(\d+) )");
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        std::smatch match;
        const std::string out = process_->stdout_text();
        if (std::regex_search(out, match, line)) {
            port_ = static_cast<unsigned short>(std::stoi(match[1].str()));
            return;
        }
        // A process that ended without reporting its port will not report it later.
        if (process_->wait(std::chrono::milliseconds(0))) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "kavendel-signal did not report its port; stderr:\n" << process_->stderr_text();
}

std::optional<int> SignalServer::terminate(std::chrono::milliseconds timeout) {
    // stop falls back to SIGKILL when SIGTERM does not end the process within the timeout.
    return process_->stop(SIGTERM, timeout);
}

}  // namespace kvn::test
