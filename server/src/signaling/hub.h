#pragma once
// The rendezvous: which device ID each connection holds, the requests waiting for a host's answer,
// the sessions between two devices, and the relay between the members of a session. It knows
// connections only through the Peer interface, so it runs the same over sockets and in tests.
//
// Thread: every public method may be called from any thread; one mutex guards the state and is
// held for one step. Messages are handed to peers after the mutex is released.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>

#include "signaling/backoff.h"
#include "signaling/device_id.h"
#include "signaling/protocol.h"

namespace kvn::signaling {

/// One client connection as the hub sees it.
class Peer {
public:
    virtual ~Peer() = default;
    /// Queues one text frame for the client. Any thread; never blocks.
    virtual void send(std::shared_ptr<const std::string> frame) = 0;
    /// Starts a clean close (server going away). Any thread.
    virtual void close_going_away() = 0;
};

using ConnectionId = std::uint64_t;

struct HubOptions {
    std::chrono::milliseconds request_timeout{30'000};
    BackoffPolicy backoff{};
};

class Hub : public std::enable_shared_from_this<Hub> {
public:
    /// `timers` runs the request time-outs.
    Hub(boost::asio::any_io_executor timers, HubOptions options);
    ~Hub();

    Hub(const Hub&) = delete;
    Hub& operator=(const Hub&) = delete;

    /// A new WebSocket connection from `address` (text form of the remote IP).
    ConnectionId join(std::weak_ptr<Peer> peer, std::string address);
    /// The connection is gone: its ID is freed, its sessions end, its requests are dropped.
    /// Calling it again for the same connection does nothing.
    void leave(ConnectionId connection);
    /// One complete text frame from a connection.
    void on_frame(ConnectionId connection, std::string_view frame);

    /// Asks every live connection to close (shutdown).
    void close_all();

    std::size_t connection_count() const;
    /// Relayed messages dropped because sender and target share no session, since start.
    std::uint64_t dropped_relays() const { return dropped_relays_.load(std::memory_order_relaxed); }

    /// Checks that the registries agree with each other (for fuzzing and tests).
    bool consistent() const;

private:
    using Digest = std::array<unsigned char, 32>;

    struct Connection {
        std::weak_ptr<Peer> peer;
        std::string address;
        std::optional<DeviceId> device;
        bool has_password = false;
        Digest password_digest{};
        DeviceInfo info;
        std::vector<std::string> sessions;  // IDs of sessions this connection is a member of
        std::vector<std::string> pending;   // IDs of requests it made or must answer
    };

    struct Session {
        std::string id;
        ConnectionId host = 0;
        ConnectionId viewer = 0;
        DeviceId host_device;
        DeviceId viewer_device;
    };

    struct Pending {
        std::string id;
        ConnectionId viewer = 0;
        ConnectionId host = 0;
        DeviceId viewer_device;
        DeviceId host_device;
        std::unique_ptr<boost::asio::steady_timer> timer;
    };

    /// Messages collected while the mutex is held, sent after it is released.
    /// A relayed body is serialised there too, so the mutex is not held for it.
    class Outbox {
    public:
        void add(const std::weak_ptr<Peer>& peer, std::string text);
        void add_relay(const std::weak_ptr<Peer>& peer, boost::json::object body, DeviceId from);
        void flush();

    private:
        struct Item {
            std::shared_ptr<Peer> peer;
            std::string text;
            std::optional<boost::json::object> relay_body;
            std::optional<DeviceId> relay_from;
        };
        std::vector<Item> items_;
    };

    enum class Notify { OtherMember, Nobody };

    void handle(ConnectionId id, Connection& connection, RegisterMessage&& message, Outbox& out);
    void handle(ConnectionId id, Connection& connection, ConnectRequestMessage&& message, Outbox& out);
    void handle(ConnectionId id, Connection& connection, ConnectResponseMessage&& message, Outbox& out);
    void handle(ConnectionId id, Connection& connection, RelayMessage&& message, Outbox& out);
    void handle(ConnectionId id, Connection& connection, DisconnectMessage&& message, Outbox& out);

    void release_device(ConnectionId id, Connection& connection, Outbox& out);
    void create_session(ConnectionId host, ConnectionId viewer, std::string session_id, bool unattended,
                        Outbox& out);
    void end_session(const std::string& session_id, ConnectionId ender, Notify notify, Outbox& out);
    void remove_pending(const std::string& pending_id);
    void on_request_timeout(const std::string& pending_id);
    Connection* find_connection(ConnectionId id);
    std::optional<std::string> session_between(DeviceId a, DeviceId b) const;
    std::string new_session_id() const;

    static std::uint64_t pair_key(DeviceId a, DeviceId b);

    boost::asio::any_io_executor timers_;
    HubOptions options_;

    mutable std::mutex mutex_;
    ConnectionId next_connection_ = 1;
    std::unordered_map<ConnectionId, Connection> connections_;
    std::unordered_map<std::uint32_t, ConnectionId> devices_;
    std::unordered_map<std::string, Session> sessions_;
    std::unordered_map<std::uint64_t, std::string> session_by_pair_;
    std::unordered_map<std::string, Pending> pending_;
    PasswordBackoff<std::uint32_t> backoff_by_target_;
    PasswordBackoff<std::string> backoff_by_source_;

    std::atomic<std::uint64_t> dropped_relays_{0};
};

}  // namespace kvn::signaling
