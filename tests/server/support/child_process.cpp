/*
 * Runs helper programs for the server tests and hands out scratch directories and loopback ports.
 * Each ChildProcess gets a private temporary directory, and the child's standard output and error
 * are redirected into files there. This lets stdout_text and stderr_text be reread while the child
 * runs and after it ends. wait polls waitpid without blocking and caches the exit status; stop,
 * wait and the destructor check that cache, so a reaped child is not signalled or waited on again.
 * The destructor kills and reaps a child still running, then removes the directory.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace kvn::test {
namespace {

// Reads the whole file from the start on every call, so callers see everything the child has
// written so far.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::filesystem::path make_temp_dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kvn-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the buffer in place, so the string afterwards names the
    // directory it created.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// Binding to port 0 lets the kernel pick a free port, which getsockname reads back. The socket is
// closed before returning, so the port is only known to have been free at that moment.
unsigned short bound_port(int type) {
    const int fd = socket(AF_INET, type, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// A port counts as free when a fresh socket of the given type can bind it on 127.0.0.1.
bool port_free(unsigned short port, int type) {
    const int fd = socket(AF_INET, type, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    close(fd);
    return ok;
}

}  // namespace

// The argv pointers point into the by-value args and env_storage, which live until posix_spawnp
// has returned.
ChildProcess::ChildProcess(std::vector<std::string> args, std::vector<std::string> env) : dir_(make_temp_dir()) {
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_storage;
    // The child inherits this process's whole environment, and the extra "NAME=value" entries are
    // appended after it.
    for (char** entry = environ; *entry; ++entry) env_storage.emplace_back(*entry);
    for (auto& extra : env) env_storage.push_back(extra);
    std::vector<char*> envp;
    for (auto& entry : env_storage) envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out_path = (dir_ / "stdout").string();
    const std::string err_path = (dir_ / "stderr").string();
    // Descriptors 1 and 2 of the child are opened on truncated files with mode 0600 in the private
    // directory; other descriptors are left as they are.
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // posix_spawnp reports failure through its return value, not through errno.
    const int rc = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // A pid of -1 makes started() false, and makes wait and stop return an empty result at once.
    if (rc != 0) pid_ = -1;
}

ChildProcess::~ChildProcess() {
    // Only a child that was started and not yet reaped is killed, and the blocking waitpid makes
    // sure it is reaped.
    if (pid_ > 0 && !status_) {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
    // Once the status is cached, repeated calls return it without touching the pid again.
    if (status_ || pid_ <= 0) return status_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        int status = 0;
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // A child killed by SIGKILL (9) reports 128 + 9 = 137.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return status_;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        // Polls every 5 ms. A zero timeout makes exactly one non-blocking check.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Returns the result of the first wait. It is empty when SIGKILL was needed, even if the forced
// wait then reaped the child.
std::optional<int> ChildProcess::stop(int signal_number, std::chrono::milliseconds timeout) {
    if (status_ || pid_ <= 0) return status_;
    kill(pid_, signal_number);
    auto result = wait(timeout);
    if (!result) {
        kill(pid_, SIGKILL);
        wait(std::chrono::seconds(5));
    }
    return result;
}

std::string ChildProcess::stdout_text() const { return read_file(dir_ / "stdout"); }
std::string ChildProcess::stderr_text() const { return read_file(dir_ / "stderr"); }

TempDir::TempDir() : path_(make_temp_dir()) {}
TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

unsigned short free_tcp_port() { return bound_port(SOCK_STREAM); }

// Takes a kernel-chosen UDP port and keeps it only if TCP can bind the same number, for up to 50
// tries. After that it returns a UDP port without checking TCP.
unsigned short free_udp_tcp_port() {
    for (int attempt = 0; attempt < 50; ++attempt) {
        const unsigned short port = bound_port(SOCK_DGRAM);
        if (port_free(port, SOCK_STREAM)) return port;
    }
    return bound_port(SOCK_DGRAM);
}

}  // namespace kvn::test
