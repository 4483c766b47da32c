#pragma once
// Every bound of the signaling server in one place, each with its unit and the reason for its value.

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace kvn::signaling::limits {

using namespace std::chrono_literals;

// A chat line may carry a 500 KB attachment as a base64 data URL (about 683 KB); SDP texts are
// a few KB. Anything larger is answered with an error and skipped without closing the connection.
inline constexpr std::size_t kMaxMessageBytes = 1024 * 1024;
// Beyond this a message is not even skipped: the connection is closed (close code 1009), so a client
// cannot keep the server reading one endless message.
inline constexpr std::size_t kMaxSkippedMessageBytes = 16 * 1024 * 1024;
// Read buffers that grew for a large message are given back once it is handled, so an idle
// connection costs little memory.
inline constexpr std::size_t kIdleReadBufferBytes = 16 * 1024;

// Sustained messages per second a client may send, and the burst it may spend at once (a new
// session trickles a few dozen ICE candidates; input over the relay runs at pointer rate).
inline constexpr double kMessagesPerSecond = 200.0;
inline constexpr double kMessageBurst = 400.0;
// At most one "too many messages" error per connection in this window, so the notice itself
// does not flood the client.
inline constexpr auto kRateNoticeInterval = 1s;

// Outgoing messages queued for one connection; a client that stops reading is closed rather than
// letting its queue grow or silently losing negotiation messages.
inline constexpr std::size_t kMaxQueuedMessages = 1024;
inline constexpr std::size_t kMaxQueuedBytes = 8 * 1024 * 1024;

// Requests waiting for one host's answer; more than a few at once is a flood, not users.
inline constexpr std::size_t kMaxPendingRequestsPerHost = 8;
// Live sessions of one device (a host may serve a few viewers; each pair holds at most one).
inline constexpr std::size_t kMaxSessionsPerDevice = 16;

// Default for --max-connections-per-address: generous enough for an office behind one NAT.
inline constexpr std::uint32_t kDefaultConnectionsPerAddress = 64;

// Default for --ping-timeout: a connection silent this long (a ping goes out halfway) is closed and
// its ID freed, well inside the 15 s within which a dead client's ID must become free again.
inline constexpr auto kDefaultPingTimeout = 10s;
inline constexpr auto kMaxPingTimeout = 15s;
// The WebSocket opening handshake must finish within this time.
inline constexpr auto kHandshakeTimeout = 10s;

// HTTP: one request's header and body (only GET and OPTIONS are served, so the body is tiny),
// and how long a client may take to send it.
inline constexpr std::uint32_t kMaxHttpHeaderBytes = 8 * 1024;
inline constexpr std::uint64_t kMaxHttpBodyBytes = 4 * 1024;
inline constexpr auto kHttpReadTimeout = 30s;
// Static files are read whole into memory; the built page's largest bundle is far below this.
inline constexpr std::uint64_t kMaxStaticFileBytes = 32 * 1024 * 1024;

// Registration fields kept per connection.
inline constexpr std::size_t kMaxPasswordBytes = 256;
inline constexpr std::size_t kMaxInfoTextBytes = 256;

// Wrong unattended passwords: this many failures are free, then each further one doubles the
// wait, starting at kBackoffBase and never above kBackoffMax. A record is forgotten after
// kBackoffForget without failures.
inline constexpr std::uint32_t kFreePasswordFailures = 3;
inline constexpr auto kBackoffBase = 2s;
inline constexpr auto kBackoffMax = 15min;
inline constexpr auto kBackoffForget = 1h;
// Failure records kept per table (by target ID and by source address); when full the oldest is
// dropped, so a flood of addresses cannot grow memory without end.
inline constexpr std::size_t kMaxBackoffRecords = 100'000;

// Clean shutdown: open connections get a close frame; whatever has not closed by then is dropped.
inline constexpr auto kShutdownGrace = 2s;
// After a failed accept (for example out of file descriptors) wait before trying again.
inline constexpr auto kAcceptRetryDelay = 100ms;

// TURN credential lifetime bounds for --turn-ttl.
inline constexpr std::uint32_t kMinTurnTtlSecs = 60;
inline constexpr std::uint32_t kMaxTurnTtlSecs = 7 * 24 * 3600;
inline constexpr std::uint32_t kDefaultTurnTtlSecs = 86'400;

}  // namespace kvn::signaling::limits
