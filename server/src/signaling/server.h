#pragma once
// The whole server: worker threads over one io_context, the listener (accept loop), the hub and the
// shutdown on SIGTERM/SIGINT.

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>

#include "signaling/config.h"
#include "signaling/server_context.h"

namespace kvn::signaling {

class Server {
public:
    explicit Server(Config config);
    ~Server();

    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    /// Loads TLS material and binds the listening socket. Returns an error text on failure.
    /// Thread: the owner's, before run().
    std::optional<std::string> start();

    /// Where the server listens (meaningful after start(); the real port when 0 was asked for).
    boost::asio::ip::tcp::endpoint local_endpoint() const;

    /// Serves until SIGTERM/SIGINT or stop(), then closes connections cleanly and returns.
    /// Thread: the owner's; it becomes one of the workers.
    void run();

    /// Starts the clean shutdown. Any thread.
    void stop();

private:
    void do_accept();
    void begin_shutdown();
    void wait_for_drain();

    boost::asio::io_context io_;
    std::shared_ptr<ServerContext> context_;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::steady_timer accept_retry_;
    boost::asio::signal_set signals_;
    boost::asio::steady_timer drain_timer_;
    std::chrono::steady_clock::time_point drain_deadline_{};
    bool shutting_down_ = false;
};

}  // namespace kvn::signaling
