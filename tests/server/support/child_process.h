#pragma once
// A child process for tests: started with posix_spawn, standard output and error written to files,
// stopped with a signal and reaped. The destructor kills what is still running.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kvn::test {

class ChildProcess {
public:
    /// `args[0]` is the program (searched in PATH when it has no slash); `env` entries
    /// ("NAME=value") are added to this process's environment.
    ChildProcess(std::vector<std::string> args, std::vector<std::string> env = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    /// Waits for the process to end; its exit status, or nullopt on timeout.
    /// A process ended by a signal reports 128 + the signal number.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    /// Sends `signal_number` and waits; kills it when it does not end in time.
    std::optional<int> stop(int signal_number, std::chrono::milliseconds timeout);

    std::string stdout_text() const;
    std::string stderr_text() const;

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::filesystem::path dir_;
};

/// A temporary directory removed with everything in it when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

/// A TCP port on 127.0.0.1 that was free a moment ago (for servers that cannot report their own).
unsigned short free_tcp_port();
/// The same for UDP and TCP at once (TURN listens on both).
unsigned short free_udp_tcp_port();

}  // namespace kvn::test
