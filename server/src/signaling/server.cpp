/*
 * Builds and runs the listening side of the signaling server: the constructor creates the shared
 * ServerContext with its Hub and per-address limiter, start loads TLS and binds the socket, and
 * run starts signal handling and the accept loop, then runs io_ on a pool of threads. Each
 * accepted socket passes the per-address limiter before start_connection takes it over. Shutdown,
 * from a signal or stop, closes the acceptor, asks the hub to close every connection, then polls
 * the connection count until it is zero or the grace period ends, and stops io_, which makes run
 * return on every thread.
 */
#include "signaling/server.h"

#include <csignal>

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <fmt/format.h>
#include <openssl/ssl.h>

#include "base/log.h"
#include "signaling/limits.h"
#include "signaling/sessions.h"

namespace kvn::signaling {
namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;

std::shared_ptr<spdlog::logger> logger() { return log::get(log::Target::Signal); }

// Drain check period during shutdown.
constexpr auto kDrainPollInterval = std::chrono::milliseconds(20);

std::string address_text(const net::ip::address& address) {
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        return net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6()).to_string();
    }
    return address.to_string();
}

}  // namespace

// config is moved into the context last, because the Hub and limiter read request_timeout and
// max_connections_per_address from it first.
Server::Server(Config config)
    : context_(std::make_shared<ServerContext>()),
      acceptor_(io_),
      accept_retry_(io_),
      signals_(io_, SIGINT, SIGTERM),
      drain_timer_(io_) {
    context_->hub = std::make_shared<Hub>(io_.get_executor(),
                                          HubOptions{config.request_timeout, BackoffPolicy{}});
    context_->limiter = std::make_shared<AddressLimiter>(config.max_connections_per_address);
    context_->config = std::move(config);
}

Server::~Server() = default;

// Returns nullopt on success or a message naming the failing option; run must be called only after
// success.
std::optional<std::string> Server::start() {
    const Config& config = context_->config;
    if (config.tls()) {
        context_->tls.emplace(net::ssl::context::tls_server);
        auto& tls = *context_->tls;
        tls.set_options(net::ssl::context::default_workarounds | net::ssl::context::no_sslv2 |
                        net::ssl::context::no_sslv3 | net::ssl::context::no_tlsv1 | net::ssl::context::no_tlsv1_1 |
                        net::ssl::context::single_dh_use);
        // Idle connections give their TLS buffers back: most signaling connections are idle.
        SSL_CTX_set_mode(tls.native_handle(), SSL_MODE_RELEASE_BUFFERS);
        boost::system::error_code ec;
        tls.use_certificate_chain_file(config.tls_cert.string(), ec);
        if (ec) return fmt::format("cannot load --tls-cert '{}': {}", config.tls_cert.string(), ec.message());
        tls.use_private_key_file(config.tls_key.string(), net::ssl::context::pem, ec);
        if (ec) return fmt::format("cannot load --tls-key '{}': {}", config.tls_key.string(), ec.message());
    }

    boost::system::error_code ec;
    const auto address = net::ip::make_address(config.listen_host, ec);
    if (ec) return fmt::format("--listen host '{}' is not an IP address", config.listen_host);
    const tcp::endpoint endpoint(address, config.listen_port);
    acceptor_.open(endpoint.protocol(), ec);
    // Each step runs only if the previous one succeeded, so the single check below reports
    // whichever failed first.
    if (!ec) acceptor_.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) acceptor_.bind(endpoint, ec);
    if (!ec) acceptor_.listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
        return fmt::format("cannot listen on {}:{}: {}", config.listen_host, config.listen_port, ec.message());
    }
    // A missing ICE list is only a warning; the server still starts.
    if (config.ice.empty()) {
        logger()->warn("[turn] no STUN or TURN URLs configured: /api/turn-credential answers 503");
    }
    return std::nullopt;
}

// The error is ignored, so a failure yields a default-constructed endpoint.
tcp::endpoint Server::local_endpoint() const {
    boost::system::error_code ec;
    return acceptor_.local_endpoint(ec);
}

void Server::run() {
    signals_.async_wait([this](const boost::system::error_code& ec, int signal_number) {
        if (ec) return;
        logger()->info("[server] signal {} received, shutting down", signal_number);
        begin_shutdown();
    });
    do_accept();

    unsigned threads = context_->config.threads;
    // hardware_concurrency may return 0, so at least one thread is used.
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    // A handler that throws loses its own connection's work, never the server.
    auto work = [this] {
        for (;;) {
            try {
                // run returns normally once io_ is stopped; after an exception the same thread
                // re-enters run.
                io_.run();
                return;
            } catch (const std::exception& error) {
                logger()->error("[server] a connection handler failed: {}; serving on", error.what());
            }
        }
    };
    std::vector<std::thread> workers;
    // The calling thread is one of the pool, so threads minus one extra workers are started.
    workers.reserve(threads - 1);
    for (unsigned i = 1; i < threads; ++i) workers.emplace_back(work);
    work();
    for (auto& worker : workers) worker.join();
}

// Posting makes begin_shutdown run on an io_ thread, so stop may be called from any thread.
void Server::stop() {
    net::post(io_, [this] { begin_shutdown(); });
}

void Server::do_accept() {
    // Each accepted socket gets its own strand, so one connection's handlers never run
    // concurrently.
    acceptor_.async_accept(net::make_strand(io_), [this](boost::system::error_code ec, tcp::socket socket) {
        // An aborted wait or closed acceptor means shutdown has begun, so the loop ends without
        // re-arming.
        if (ec == net::error::operation_aborted || !acceptor_.is_open()) return;
        if (ec) {
            // Typically out of file descriptors: wait instead of spinning on the same failure.
            logger()->warn("[listen] accept failed: {}; retrying in {} ms", ec.message(),
                           std::chrono::duration_cast<std::chrono::milliseconds>(limits::kAcceptRetryDelay).count());
            accept_retry_.expires_after(limits::kAcceptRetryDelay);
            accept_retry_.async_wait([this](const boost::system::error_code& wait_ec) {
                if (!wait_ec) do_accept();
            });
            return;
        }
        boost::system::error_code peer_ec;
        const auto remote = socket.remote_endpoint(peer_ec);
        // When the remote address cannot be read, the socket is dropped and closed by its
        // destructor.
        if (!peer_ec) {
            const std::string address = address_text(remote.address());
            if (auto slot = context_->limiter->acquire(address)) {
                start_connection(std::move(socket), context_, std::move(*slot));
            } else {
                logger()->info("[listen] refused a connection from {}: {} already open", address,
                               context_->config.max_connections_per_address);
                socket.close(peer_ec);
            }
        }
        // The next accept is armed whether this one was served, refused or dropped.
        do_accept();
    });
}

void Server::begin_shutdown() {
    // The flag makes a second trigger, such as a signal after stop, do nothing.
    if (shutting_down_) return;
    shutting_down_ = true;
    boost::system::error_code ec;
    signals_.cancel(ec);
    accept_retry_.cancel();
    acceptor_.close(ec);
    context_->hub->close_all();
    drain_deadline_ = std::chrono::steady_clock::now() + limits::kShutdownGrace;
    wait_for_drain();
}

void Server::wait_for_drain() {
    // Stops on whichever comes first, no connections left or the deadline; the log records how
    // many were still open.
    if (context_->hub->connection_count() == 0 || std::chrono::steady_clock::now() >= drain_deadline_) {
        logger()->info("[server] stopped ({} connections left open)", context_->hub->connection_count());
        io_.stop();
        return;
    }
    drain_timer_.expires_after(kDrainPollInterval);
    drain_timer_.async_wait([this](const boost::system::error_code& ec) {
        if (!ec) wait_for_drain();
    });
}

}  // namespace kvn::signaling
