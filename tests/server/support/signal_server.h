#pragma once
// The real kavendel-signal process for a test: started on 127.0.0.1 with a port of its own choosing,
// which it reports on its first line of output.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace kvn::test {

class SignalServer {
public:
    /// Starts the server with `args` added after "--listen 127.0.0.1:0"; fails the test (and leaves
    /// port() at 0) when it does not report its port within a few seconds.
    explicit SignalServer(std::vector<std::string> args = {}, std::vector<std::string> env = {});

    unsigned short port() const { return port_; }
    ChildProcess& process() { return *process_; }
    /// SIGTERM and wait; the exit status, or nullopt when it had to be killed.
    std::optional<int> terminate(std::chrono::milliseconds timeout = std::chrono::seconds(5));

private:
    std::unique_ptr<ChildProcess> process_;
    unsigned short port_ = 0;
};

}  // namespace kvn::test
