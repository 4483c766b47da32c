/*
 * Keeps all signalling state under one mutex. That state is the connections keyed by ConnectionId,
 * devices_ mapping a registered device number to the connection that holds it, pending connect
 * requests with their timeout timers, and sessions indexed both by id and by unordered device
 * pair. leave, on_frame and on_request_timeout take the lock, change state through the handle
 * overloads and their helpers, queue outgoing messages in an Outbox, and flush it only after the
 * lock is released. A connect request opens a session at once when the unattended password
 * matches; otherwise it waits for the host's answer until request_timeout. Wrong passwords feed
 * two back-off trackers, one keyed by target device and one by source address, and consistent
 * checks the cross-references between the maps.
 */
#include "signaling/hub.h"

#include <algorithm>

#include <boost/json/monotonic_resource.hpp>
#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "base/log.h"
#include "signaling/limits.h"
#include "signaling/texts.h"

namespace kvn::signaling {
namespace {

std::shared_ptr<spdlog::logger> logger() { return log::get(log::Target::Signal); }

// Stack memory for parsing one frame: typical messages (ICE candidates, input events) fit.
constexpr std::size_t kFrameScratchBytes = 4096;

// Removes every copy of value, not just the first.
void erase_value(std::vector<std::string>& values, const std::string& value) {
    std::erase(values, value);
}

// The fixed 32-byte digest lets password checks compare equal lengths, whatever the length of the
// passwords.
std::array<unsigned char, 32> sha256(std::string_view text) {
    std::array<unsigned char, 32> digest{};
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr);
    return digest;
}

// Rounds up to whole seconds, so a positive wait is never shown as zero. For example, 1500 ms
// gives 2 and 1 ms gives 1.
long long whole_seconds_up(std::chrono::milliseconds wait) {
    return std::chrono::ceil<std::chrono::seconds>(wait).count();
}

}  // namespace

// The weak peer is locked now: a peer that is already gone is skipped, and the held shared_ptr
// keeps a live one alive until flush.
void Hub::Outbox::add(const std::weak_ptr<Peer>& peer, std::string text) {
    if (auto target = peer.lock()) items_.push_back({std::move(target), std::move(text), std::nullopt, std::nullopt});
}

// The relayed body stays a JSON object here; its text is built by out::relayed only at flush,
// outside the lock.
void Hub::Outbox::add_relay(const std::weak_ptr<Peer>& peer, boost::json::object body, DeviceId from) {
    if (auto target = peer.lock()) items_.push_back({std::move(target), {}, std::move(body), from});
}

// Each message becomes a shared const string before Peer::send; the items are then cleared, so a
// second flush sends nothing.
void Hub::Outbox::flush() {
    for (Item& item : items_) {
        std::string text = item.relay_body ? out::relayed(std::move(*item.relay_body), *item.relay_from)
                                           : std::move(item.text);
        item.peer->send(std::make_shared<const std::string>(std::move(text)));
    }
    items_.clear();
}

// The target and source back-off trackers start from the same options but count failures
// independently.
Hub::Hub(boost::asio::any_io_executor timers, HubOptions options)
    : timers_(std::move(timers)),
      options_(options),
      backoff_by_target_(options.backoff),
      backoff_by_source_(options.backoff) {}

Hub::~Hub() = default;

// Ids come from an ever-increasing counter. A new connection has no device until it sends a
// Register message.
ConnectionId Hub::join(std::weak_ptr<Peer> peer, std::string address) {
    std::lock_guard lock(mutex_);
    const ConnectionId id = next_connection_++;
    Connection connection;
    connection.peer = std::move(peer);
    connection.address = std::move(address);
    connections_.emplace(id, std::move(connection));
    return id;
}

// An id that is unknown, because the connection already left, returns without effect.
// release_device runs while the entry still exists, so end_session and remove_pending can still
// find it and clean its lists.
void Hub::leave(ConnectionId id) {
    Outbox out;
    {
        std::lock_guard lock(mutex_);
        auto it = connections_.find(id);
        if (it == connections_.end()) return;
        if (it->second.device) logger()->info("[register] {} left", it->second.device->str());
        release_device(id, it->second, out);
        connections_.erase(it);
    }
    out.flush();
}

void Hub::on_frame(ConnectionId id, std::string_view frame) {
    // One frame's parse tree lives in this scratch memory (spilling to the heap when larger); the
    // relayed body is serialised before it goes away, at the end of this call.
    std::array<unsigned char, kFrameScratchBytes> scratch;
    boost::json::monotonic_resource resource(scratch.data(), scratch.size());
    // Parsing happens before the lock is taken, so large frames do not hold up other connections;
    // resource is declared first because parsed lives in its memory.
    ParseResult parsed = parse_client_message(frame, &resource);
    Outbox out;
    {
        std::lock_guard lock(mutex_);
        Connection* connection = find_connection(id);
        // The connection may have left between parsing and locking; its frame is then dropped
        // without any answer.
        if (!connection) return;
        if (auto* error = std::get_if<ParseError>(&parsed)) {
            logger()->debug("[ws] malformed frame from {}: {}", connection->address, error->message);
            out.add(connection->peer, out::error(error->message));
        } else {
            auto& message = std::get<ClientMessage>(parsed);
            // Only Register is accepted before registration. Every other handler dereferences
            // connection.device without checking, relying on this gate.
            const bool needs_registration = !std::holds_alternative<RegisterMessage>(message);
            if (needs_registration && !connection->device) {
                out.add(connection->peer, out::error(texts::kNotRegistered));
            } else {
                // std::visit picks the handle overload that matches the message's type.
                std::visit([&](auto&& typed) { handle(id, *connection, std::move(typed), out); }, message);
            }
        }
    }
    out.flush();
}

// Live peers are collected under the lock and closed after it is released. Their connections stay
// in the map until leave is called for them.
void Hub::close_all() {
    std::vector<std::shared_ptr<Peer>> peers;
    {
        std::lock_guard lock(mutex_);
        for (auto& [id, connection] : connections_) {
            if (auto peer = connection.peer.lock()) peers.push_back(std::move(peer));
        }
    }
    for (auto& peer : peers) peer->close_going_away();
}

std::size_t Hub::connection_count() const {
    std::lock_guard lock(mutex_);
    return connections_.size();
}

// A device held by another connection is refused. The same connection registering the same id
// again is a renewal that keeps its sessions and requests. Switching to another id first releases
// the old one, which ends its sessions and pending requests.
void Hub::handle(ConnectionId id, Connection& connection, RegisterMessage&& message, Outbox& out) {
    auto holder = devices_.find(message.id.value());
    if (holder != devices_.end() && holder->second != id) {
        logger()->info("[register] {} refused for {}: held by a live connection", message.id.str(),
                       connection.address);
        out.add(connection.peer, out::error(fmt::format(texts::kIdInUse, message.id.str())));
        return;
    }
    const bool renewal = connection.device && *connection.device == message.id;
    if (connection.device && !renewal) release_device(id, connection, out);

    connection.device = message.id;
    devices_[message.id.value()] = id;
    connection.has_password = !message.password.empty();
    // Only a SHA-256 digest of the unattended password is kept. An empty password turns unattended
    // access off and zeroes the digest.
    connection.password_digest = connection.has_password ? sha256(message.password) : Digest{};
    connection.info = DeviceInfo{std::move(message.hostname), std::move(message.platform)};
    if (renewal) {
        logger()->info("[register] {} renewed its registration (unattended access {})", message.id.str(),
                       connection.has_password ? "on" : "off");
    } else {
        logger()->info("[register] {} registered from {}", message.id.str(), connection.address);
    }
    out.add(connection.peer, out::register_ok(message.id));
}

// Checks run in a fixed order: sender id, source back-off, connecting to itself, target offline,
// then the password. A source that is backing off is refused even when it sends no password.
void Hub::handle(ConnectionId id, Connection& connection, ConnectRequestMessage&& message, Outbox& out) {
    const DeviceId viewer_device = *connection.device;
    if (!(message.from_id == viewer_device)) {
        out.add(connection.peer, out::error(fmt::format(texts::kFromIdMismatch, message.from_id.str())));
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (auto wait = backoff_by_source_.blocked_for(connection.address, now)) {
        logger()->info("[connect] {} -> {} refused: source {} is backing off", viewer_device.str(),
                       message.to_id.str(), connection.address);
        out.add(connection.peer,
                out::connect_error(fmt::format(texts::kTooManyPasswordFailures, whole_seconds_up(*wait))));
        return;
    }
    if (message.to_id == viewer_device) {
        out.add(connection.peer, out::connect_error(texts::kSelfConnect));
        return;
    }
    auto host_entry = devices_.find(message.to_id.value());
    // A devices_ entry whose connection no longer exists counts as offline.
    Connection* host = host_entry == devices_.end() ? nullptr : find_connection(host_entry->second);
    if (!host) {
        logger()->debug("[connect] {} -> {}: target offline", viewer_device.str(), message.to_id.str());
        out.add(connection.peer, out::connect_error(texts::kPeerOffline));
        return;
    }
    const ConnectionId host_id = host_entry->second;

    if (!message.password.empty()) {
        if (auto wait = backoff_by_target_.blocked_for(message.to_id.value(), now)) {
            logger()->info("[connect] {} -> {} refused: target is backing off", viewer_device.str(),
                           message.to_id.str());
            out.add(connection.peer,
                    out::connect_error(fmt::format(texts::kTooManyPasswordFailures, whole_seconds_up(*wait))));
            return;
        }
        // Digests of equal length, compared in constant time: neither content nor length leaks.
        const Digest attempt = sha256(message.password);
        // A host without a password never matches, so any attempt against it counts as a failure.
        const bool right =
            host->has_password && CRYPTO_memcmp(attempt.data(), host->password_digest.data(), attempt.size()) == 0;
        // A right password clears both back-offs and opens an unattended session at once, with no
        // pending request and no prompt to the host.
        if (right) {
            backoff_by_target_.record_success(message.to_id.value());
            backoff_by_source_.record_success(connection.address);
            logger()->info("[connect] {} admitted to {} by unattended password", viewer_device.str(),
                           message.to_id.str());
            create_session(host_id, id, new_session_id(), true, out);
            return;
        }
        // Each failure lengthens the back-off for both the target device and the source address;
        // the log reports the longer of the two waits.
        const auto target_wait = backoff_by_target_.record_failure(message.to_id.value(), now);
        const auto source_wait = backoff_by_source_.record_failure(connection.address, now);
        logger()->warn("[connect] wrong unattended password from {} ({}) for {}; back-off {} s", viewer_device.str(),
                       connection.address, message.to_id.str(),
                       whole_seconds_up(std::max(target_wait, source_wait)));
        // A wrong password still lets the host's user decide, as an empty one does.
    }

    // The host's pending list also holds requests it sent as a viewer, so only the requests
    // addressed to it are counted toward the limit.
    const auto waiting = std::count_if(host->pending.begin(), host->pending.end(), [&](const std::string& pid) {
        auto it = pending_.find(pid);
        return it != pending_.end() && it->second.host == host_id;
    });
    if (static_cast<std::size_t>(waiting) >= limits::kMaxPendingRequestsPerHost) {
        logger()->info("[connect] {} -> {} refused: {} requests already waiting", viewer_device.str(),
                       message.to_id.str(), waiting);
        out.add(connection.peer, out::connect_error(texts::kHostBusy));
        return;
    }

    Pending request;
    request.id = new_session_id();
    request.viewer = id;
    request.host = host_id;
    request.viewer_device = viewer_device;
    request.host_device = message.to_id;
    // The handler holds only a weak_ptr, so it does nothing once the Hub is gone. A cancelled
    // timer reports an error code and also returns without acting.
    request.timer = std::make_unique<boost::asio::steady_timer>(timers_, options_.request_timeout);
    request.timer->async_wait([weak = weak_from_this(), pid = request.id](const boost::system::error_code& ec) {
        if (ec) return;
        if (auto hub = weak.lock()) hub->on_request_timeout(pid);
    });
    // The request id is listed in both connections so that release_device and remove_pending can
    // find it from either side.
    connection.pending.push_back(request.id);
    host->pending.push_back(request.id);
    logger()->info("[connect] {} asks {} (request {})", viewer_device.str(), message.to_id.str(), request.id);
    out.add(connection.peer, out::connect_pending());
    // The host sees the viewer's device, its registered hostname and platform, and its network
    // address.
    out.add(host->peer, out::incoming_connection(request.id, viewer_device, connection.info, connection.address));
    // The key is copied out before request is moved into the map.
    const std::string pid = request.id;
    pending_.emplace(pid, std::move(request));
}

void Hub::handle(ConnectionId id, Connection& connection, ConnectResponseMessage&& message, Outbox& out) {
    auto it = pending_.find(message.session_id);
    // Only the connection that hosts the request may answer it.
    if (it == pending_.end() || it->second.host != id) {
        // A refusal after the request ended is what a host's own countdown sends; only a late
        // acceptance deserves an answer, since its user expects a session.
        logger()->debug("[connect] answer for unknown request {} from {}", message.session_id,
                        connection.device->str());
        if (message.accepted) out.add(connection.peer, out::error(texts::kRequestExpired));
        return;
    }
    const ConnectionId viewer = it->second.viewer;
    const std::string viewer_device = it->second.viewer_device.str();
    // Removing the request first cancels its timer, so a timeout cannot fire after the answer.
    remove_pending(message.session_id);
    if (message.accepted) {
        logger()->info("[connect] {} accepted {}", connection.device->str(), viewer_device);
        // A session opened by the host's own answer is not unattended, so the host is also told
        // when the session limit stops it.
        create_session(id, viewer, message.session_id, false, out);
    } else {
        logger()->info("[connect] {} rejected {}", connection.device->str(), viewer_device);
        // The viewer is told of the refusal only if it is still connected.
        if (Connection* asker = find_connection(viewer)) out.add(asker->peer, out::connect_rejected());
    }
}

// A relay passes only inside a session between the sender's device and the target device, and only
// if the sending connection is a member of that session.
void Hub::handle(ConnectionId id, Connection& connection, RelayMessage&& message, Outbox& out) {
    const DeviceId from = *connection.device;
    const auto session_id = session_between(from, message.target_id);
    const Session* session = nullptr;
    if (session_id) {
        auto it = sessions_.find(*session_id);
        if (it != sessions_.end() && (it->second.host == id || it->second.viewer == id)) session = &it->second;
    }
    if (!session) {
        // The counter is atomic but only feeds this log line, so relaxed ordering is enough.
        const auto dropped = dropped_relays_.fetch_add(1, std::memory_order_relaxed) + 1;
        logger()->debug("[relay] dropped {} from {} to {}: no session between them ({} dropped so far)",
                        relay_type_name(message.kind), from.str(), message.target_id.str(), dropped);
        return;
    }
    // The receiver is whichever member of the session is not the sender.
    const ConnectionId target = session->host == id ? session->viewer : session->host;
    Connection* receiver = find_connection(target);
    if (!receiver) return;
    out.add_relay(receiver->peer, std::move(message.body), from);
}

// session_id may name either a session id or the other member's nine-digit device id. For example,
// "123456789" ends this connection's session with that device.
void Hub::handle(ConnectionId id, Connection& connection, DisconnectMessage&& message, Outbox& out) {
    std::optional<std::string> ended;
    for (const std::string& sid : connection.sessions) {
        const Session& session = sessions_.at(sid);
        const DeviceId other = session.host == id ? session.viewer_device : session.host_device;
        if (sid == message.session_id || other.str() == message.session_id) {
            ended = sid;
            break;
        }
    }
    if (ended) {
        logger()->info("[session] {} ended by {}", *ended, connection.device->str());
        end_session(*ended, id, Notify::OtherMember, out);
        return;
    }
    // A viewer may also take back a request that is still waiting.
    for (const std::string& pid : connection.pending) {
        const Pending& request = pending_.at(pid);
        if (request.viewer == id && (pid == message.session_id || request.host_device.str() == message.session_id)) {
            logger()->info("[connect] request {} withdrawn by {}", pid, connection.device->str());
            // A copy is passed because remove_pending erases pid from the very list this loop
            // walks; returning at once keeps the loop from going on afterwards.
            remove_pending(std::string(pid));
            return;
        }
    }
    logger()->debug("[session] disconnect for unknown session {} from {}", message.session_id,
                    connection.device->str());
}

// Both lists are copied because end_session and remove_pending erase from the originals while
// these loops run.
void Hub::release_device(ConnectionId id, Connection& connection, Outbox& out) {
    const std::vector<std::string> sessions = connection.sessions;
    for (const std::string& sid : sessions) {
        logger()->info("[session] {} ended: {} went away", sid,
                       connection.device ? connection.device->str() : std::string("a connection"));
        end_session(sid, id, Notify::OtherMember, out);
    }
    const std::vector<std::string> pending = connection.pending;
    for (const std::string& pid : pending) {
        auto it = pending_.find(pid);
        if (it == pending_.end()) continue;
        // Only a leaving host causes a message; when the leaving connection is the viewer, the
        // host is not told and its prompt just loses its request.
        if (it->second.host == id) {
            // The host left before answering: for the viewer that is an offline target.
            if (Connection* viewer = find_connection(it->second.viewer)) {
                out.add(viewer->peer, out::connect_error(texts::kPeerOffline));
            }
        }
        remove_pending(pid);
    }
    // devices_ is cleared only if it still points at this connection, so an entry that belongs to
    // another connection is left alone.
    if (connection.device) {
        auto holder = devices_.find(connection.device->value());
        if (holder != devices_.end() && holder->second == id) devices_.erase(holder);
        connection.device.reset();
    }
}

void Hub::create_session(ConnectionId host_id, ConnectionId viewer_id, std::string session_id, bool unattended,
                         Outbox& out) {
    Connection* host = find_connection(host_id);
    Connection* viewer = find_connection(viewer_id);
    // If either side is gone or unregistered, nothing is created and nobody is told.
    if (!host || !viewer || !host->device || !viewer->device) return;
    // One session per pair: a new one replaces the old silently, since both sides have already
    // moved on to the new one and a "peer_disconnected" now would end it.
    if (auto existing = session_between(*host->device, *viewer->device)) {
        // The old session is ended before the limit check, so a replacement does not count against
        // the limit.
        end_session(*existing, host_id, Notify::Nobody, out);
    }
    if (host->sessions.size() >= limits::kMaxSessionsPerDevice ||
        viewer->sessions.size() >= limits::kMaxSessionsPerDevice) {
        out.add(viewer->peer, out::connect_error(texts::kTooManySessions));
        // A host admitted by password was never asked, so only the viewer hears that the limit was
        // reached.
        if (!unattended) out.add(host->peer, out::error(texts::kTooManySessions));
        return;
    }
    Session session{session_id, host_id, viewer_id, *host->device, *viewer->device};
    session_by_pair_[pair_key(session.host_device, session.viewer_device)] = session_id;
    host->sessions.push_back(session_id);
    viewer->sessions.push_back(session_id);
    logger()->info("[session] {} started: host {}, viewer {}{}", session_id, session.host_device.str(),
                   session.viewer_device.str(), unattended ? " (unattended)" : "");
    out.add(host->peer, out::connect_established(session_id, session.viewer_device, viewer->info, unattended));
    out.add(viewer->peer, out::connect_accepted(session_id, session.host_device, host->info));
    sessions_.emplace(session_id, std::move(session));
}

// The session is copied before it is erased because its members and pair key are still needed
// afterwards. With OtherMember, every member except the ender gets peer_disconnected; with Nobody,
// no member is told.
void Hub::end_session(const std::string& session_id, ConnectionId ender, Notify notify, Outbox& out) {
    auto it = sessions_.find(session_id);
    if (it == sessions_.end()) return;
    const Session session = it->second;
    sessions_.erase(it);
    session_by_pair_.erase(pair_key(session.host_device, session.viewer_device));
    for (ConnectionId member : {session.host, session.viewer}) {
        Connection* connection = find_connection(member);
        if (!connection) continue;
        erase_value(connection->sessions, session_id);
        if (notify == Notify::OtherMember && member != ender) out.add(connection->peer, out::peer_disconnected());
    }
}

// The request is moved out and erased before its timer is cancelled. A timeout handler that is
// already queued then finds the id gone and does nothing.
void Hub::remove_pending(const std::string& pending_id) {
    auto it = pending_.find(pending_id);
    if (it == pending_.end()) return;
    Pending request = std::move(it->second);
    pending_.erase(it);
    if (request.timer) request.timer->cancel();
    for (ConnectionId member : {request.viewer, request.host}) {
        if (Connection* connection = find_connection(member)) erase_value(connection->pending, pending_id);
    }
}

// Only the viewer is told about the timeout; the host just loses the request from its list.
void Hub::on_request_timeout(const std::string& pending_id) {
    Outbox out;
    {
        std::lock_guard lock(mutex_);
        auto it = pending_.find(pending_id);
        if (it == pending_.end()) return;
        logger()->info("[connect] request {} from {} to {} timed out", pending_id, it->second.viewer_device.str(),
                       it->second.host_device.str());
        // The viewer is told first, while find_connection can still reach it through the request.
        if (Connection* viewer = find_connection(it->second.viewer)) out.add(viewer->peer, out::connect_timeout());
        remove_pending(pending_id);
    }
    out.flush();
}

Hub::Connection* Hub::find_connection(ConnectionId id) {
    auto it = connections_.find(id);
    return it == connections_.end() ? nullptr : &it->second;
}

std::optional<std::string> Hub::session_between(DeviceId a, DeviceId b) const {
    auto it = session_by_pair_.find(pair_key(a, b));
    if (it == session_by_pair_.end()) return std::nullopt;
    return it->second;
}

// Sixteen random bytes become 32 lowercase hex digits, so a byte of 0x0a becomes "0a". If
// RAND_bytes fails, the id is "s" followed by a counter and the steady clock, each as 16 hex
// digits.
std::string Hub::new_session_id() const {
    std::array<unsigned char, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        // Session IDs only name a session; the host's connection is what authorises an answer.
        static std::atomic<std::uint64_t> counter{0};
        return fmt::format("s{:016x}{:016x}", counter.fetch_add(1),
                           static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    }
    std::string hex;
    hex.reserve(32);
    for (unsigned char b : bytes) hex += fmt::format("{:02x}", b);
    return hex;
}

// The key ignores order: the smaller device value goes in the high 32 bits. For example, devices 5
// and 3 give (3 << 32) | 5 either way round.
std::uint64_t Hub::pair_key(DeviceId a, DeviceId b) {
    const auto low = std::min(a.value(), b.value());
    const auto high = std::max(a.value(), b.value());
    return (std::uint64_t{low} << 32) | high;
}

// Checks the cross-references both ways. Each devices_ entry matches its connection's device, and
// each session and pending id appears exactly once in each member's list. Each session is indexed
// under its pair, and every id a connection lists still exists.
bool Hub::consistent() const {
    std::lock_guard lock(mutex_);
    for (const auto& [device, id] : devices_) {
        auto it = connections_.find(id);
        if (it == connections_.end() || !it->second.device || it->second.device->value() != device) return false;
    }
    // The pointer-to-member lets one lambda check either the sessions list or the pending list.
    auto member_has = [&](ConnectionId id, const std::vector<std::string> Connection::*list, const std::string& value) {
        auto it = connections_.find(id);
        if (it == connections_.end()) return false;
        const auto& values = it->second.*list;
        return std::count(values.begin(), values.end(), value) == 1;
    };
    for (const auto& [sid, session] : sessions_) {
        if (!member_has(session.host, &Connection::sessions, sid)) return false;
        if (!member_has(session.viewer, &Connection::sessions, sid)) return false;
        auto pair = session_by_pair_.find(pair_key(session.host_device, session.viewer_device));
        if (pair == session_by_pair_.end() || pair->second != sid) return false;
    }
    // Each session was found under its own pair key above, so equal sizes mean the pair index
    // holds no stale entries.
    if (session_by_pair_.size() != sessions_.size()) return false;
    for (const auto& [pid, request] : pending_) {
        if (!request.timer) return false;
        if (!member_has(request.viewer, &Connection::pending, pid)) return false;
        if (!member_has(request.host, &Connection::pending, pid)) return false;
    }
    for (const auto& [id, connection] : connections_) {
        for (const auto& sid : connection.sessions) {
            if (!sessions_.contains(sid)) return false;
        }
        for (const auto& pid : connection.pending) {
            if (!pending_.contains(pid)) return false;
        }
        if (connection.device) {
            auto holder = devices_.find(connection.device->value());
            if (holder == devices_.end() || holder->second != id) return false;
        }
    }
    return true;
}

}  // namespace kvn::signaling
