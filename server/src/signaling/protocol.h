#pragma once
// The wire format: one JSON object per WebSocket text frame, discriminated by `type`.
// Parsing checks every field the server relies on and names what was wrong; building gives the
// exact text of each server-to-client message. Pure functions, callable from any thread.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <boost/json/object.hpp>
#include <boost/json/storage_ptr.hpp>

#include "signaling/device_id.h"

namespace kvn::signaling {

struct RegisterMessage {
    DeviceId id;
    std::string password;  // may be empty: no unattended access
    std::string hostname;  // may be empty: not sent
    std::string platform;  // may be empty: not sent
};

struct ConnectRequestMessage {
    DeviceId from_id;
    DeviceId to_id;
    std::string password;  // the typed password, may be empty
};

struct ConnectResponseMessage {
    std::string session_id;
    bool accepted = false;
};

/// Types passed on to the other member of a session unchanged, apart from `fromId`.
enum class RelayKind { Offer, Answer, IceCandidate, ChatMessage, InputEvent, ScreenRequest };

struct RelayMessage {
    RelayKind kind;
    DeviceId target_id;
    boost::json::object body;  // the whole message as received
};

struct DisconnectMessage {
    std::string session_id;  // the session's ID, or the peer's device ID
};

using ClientMessage =
    std::variant<RegisterMessage, ConnectRequestMessage, ConnectResponseMessage, RelayMessage, DisconnectMessage>;

struct ParseError {
    std::string message;  // ready for an "error" message
};

using ParseResult = std::variant<ClientMessage, ParseError>;

/// Parses and checks one text frame. A relayed body lives in `storage` (the caller's scratch memory
/// for one frame), so it must not outlive it.
ParseResult parse_client_message(std::string_view frame, boost::json::storage_ptr storage = {});

std::string_view relay_type_name(RelayKind kind);

/// What the server knows of a device from its registration; empty fields are left out.
struct DeviceInfo {
    std::string hostname;
    std::string platform;
};

// Server-to-client messages, serialised.
namespace out {
std::string register_ok(DeviceId id);
std::string error(std::string_view message);
std::string connect_error(std::string_view error);
std::string connect_pending();
std::string incoming_connection(std::string_view session_id, DeviceId from_id, const DeviceInfo& from_info,
                                std::string_view from_ip);
/// `unattended` is written only when set (the host admitted by password).
std::string connect_established(std::string_view session_id, DeviceId peer_id, const DeviceInfo& peer_info,
                                bool unattended);
std::string connect_accepted(std::string_view session_id, DeviceId peer_id, const DeviceInfo& peer_info);
std::string connect_rejected();
std::string connect_timeout();
std::string peer_disconnected();
/// The relayed message with `fromId` set to the sender (whatever the sender put there).
std::string relayed(boost::json::object body, DeviceId from_id);
}  // namespace out

}  // namespace kvn::signaling
