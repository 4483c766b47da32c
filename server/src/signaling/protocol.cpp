/*
 * Turns one client text frame into a typed message and builds the text of every server-to-client
 * message. A frame is parsed to JSON, then parse_object dispatches on "type" and reads each field
 * through small checkers that throw Malformed at the first problem; parse_client_message catches
 * it at the edge and returns a ParseError with kMalformedPrefix in front. The kRelayTypes table
 * serves both parsing and relay_type_name, so a relay name and its kind are kept together. The out
 * functions build fixed-shape objects and serialise them with to_text.
 */
#include "signaling/protocol.h"

#include <array>
#include <utility>

#include <boost/json.hpp>
#include <fmt/format.h>

#include "base/json_util.h"
#include "signaling/limits.h"
#include "signaling/texts.h"

namespace kvn::signaling {
namespace {

namespace bj = boost::json;

// Thrown only inside this file and turned into a ParseError at its edge.
struct Malformed {
    // The text after the malformed prefix; each checker already names the offending field in it.
    std::string detail;
};

// Never returns, so checkers can fail in the middle of an expression and skip the rest of
// parse_object.
[[noreturn]] void fail(std::string detail) { throw Malformed{std::move(detail)}; }

// The returned reference points into `object`, so it is valid only while that object lives.
const bj::value& require(const bj::object& object, std::string_view key) {
    const bj::value* found = object.if_contains(key);
    if (!found) fail(fmt::format(texts::kMissingField, key));
    return *found;
}

// The limit counts bytes of the JSON string, not characters, and a string of exactly max_bytes
// passes: a 257-byte password against kMaxPasswordBytes (256) fails. The copy makes the result
// independent of the parse storage.
std::string string_field(const bj::value& value, std::string_view key, std::size_t max_bytes) {
    if (!value.is_string()) fail(fmt::format(texts::kWrongFieldKind, key, "string", json::kind_name(value)));
    const auto& text = value.get_string();
    if (text.size() > max_bytes) fail(fmt::format(texts::kFieldTooLong, key, max_bytes));
    return std::string(text);
}

std::string required_string(const bj::object& object, std::string_view key, std::size_t max_bytes) {
    return string_field(require(object, key), key, max_bytes);
}

/// Absent means empty; present must be a string.
std::string optional_string(const bj::object& object, std::string_view key, std::size_t max_bytes) {
    const bj::value* found = object.if_contains(key);
    if (!found) return {};
    return string_field(*found, key, max_bytes);
}

// Fails three ways, each naming the key: absent, not a string, or rejected by DeviceId::parse.
DeviceId device_id_field(const bj::object& object, std::string_view key) {
    const bj::value& value = require(object, key);
    if (!value.is_string()) fail(fmt::format(texts::kWrongFieldKind, key, "string", json::kind_name(value)));
    auto id = DeviceId::parse(value.get_string());
    if (!id) fail(fmt::format(texts::kBadDeviceId, key));
    return *id;
}

// With `optional` set, an absent field passes, but a present one must still have the asked kind.
void require_kind(const bj::object& object, std::string_view key, bj::kind kind, std::string_view kind_text,
                  bool optional) {
    const bj::value* found = object.if_contains(key);
    if (!found) {
        if (optional) return;
        fail(fmt::format(texts::kMissingField, key));
    }
    // Asking for double_ accepts any JSON number, so an integer also matches.
    const bool matches = found->kind() == kind || (kind == bj::kind::double_ && found->is_number());
    if (!matches) fail(fmt::format(texts::kWrongFieldKind, key, kind_text, json::kind_name(*found)));
}

// Applies to sessionId in connect_response and disconnect; longer IDs are rejected before the hub
// sees them.
constexpr std::size_t kSessionIdMaxBytes = 64;

struct RelayType {
    std::string_view name;
    RelayKind kind;
};
// Parsing scans this table linearly; a type name not listed here falls through to the unknown-type
// error.
constexpr std::array kRelayTypes = {
    RelayType{"offer", RelayKind::Offer},
    RelayType{"answer", RelayKind::Answer},
    RelayType{"ice_candidate", RelayKind::IceCandidate},
    RelayType{"chat_message", RelayKind::ChatMessage},
    RelayType{"input_event", RelayKind::InputEvent},
    RelayType{"screen_request", RelayKind::ScreenRequest},
};

// The fields a receiving client reads without checking; a message without them would break it.
void check_relay_body(RelayKind kind, const bj::object& object) {
    // Only the named fields are checked; every other field of a relayed message is passed on
    // unexamined.
    switch (kind) {
        case RelayKind::Offer:
        case RelayKind::Answer: require_kind(object, "sdp", bj::kind::string, "string", false); break;
        case RelayKind::IceCandidate: require_kind(object, "candidate", bj::kind::object, "object", false); break;
        case RelayKind::ChatMessage:
            // All three chat fields may be absent, but a present one must have the right kind.
            require_kind(object, "text", bj::kind::string, "string", true);
            require_kind(object, "attachment", bj::kind::object, "object", true);
            require_kind(object, "timestamp", bj::kind::string, "string", true);
            break;
        case RelayKind::InputEvent: require_kind(object, "eventType", bj::kind::string, "string", false); break;
        case RelayKind::ScreenRequest: break;
    }
}

// Non-const because a relay message moves the whole object out; the view `type` points into that
// object and is not used after the move.
ClientMessage parse_object(bj::object& object) {
    const bj::value& type_value = require(object, "type");
    if (!type_value.is_string())
        fail(fmt::format(texts::kWrongFieldKind, "type", "string", json::kind_name(type_value)));
    const std::string_view type = type_value.get_string();

    if (type == "register") {
        // Braced initialisation runs left to right, so a bad id is reported before an overlong
        // password.
        RegisterMessage message{device_id_field(object, "id"),
                                optional_string(object, "password", limits::kMaxPasswordBytes),
                                optional_string(object, "hostname", limits::kMaxInfoTextBytes),
                                optional_string(object, "platform", limits::kMaxInfoTextBytes)};
        return message;
    }
    if (type == "connect_request") {
        ConnectRequestMessage message{device_id_field(object, "fromId"), device_id_field(object, "toId"),
                                      optional_string(object, "password", limits::kMaxPasswordBytes)};
        return message;
    }
    if (type == "connect_response") {
        // sessionId is checked before accepted, so a frame wrong in both reports sessionId.
        ConnectResponseMessage message;
        message.session_id = required_string(object, "sessionId", kSessionIdMaxBytes);
        const bj::value& accepted = require(object, "accepted");
        if (!accepted.is_bool())
            fail(fmt::format(texts::kWrongFieldKind, "accepted", "boolean", json::kind_name(accepted)));
        message.accepted = accepted.get_bool();
        return message;
    }
    if (type == "disconnect") {
        return DisconnectMessage{required_string(object, "sessionId", kSessionIdMaxBytes)};
    }
    // targetId is checked before the body fields; the moved object keeps "type", "targetId" and
    // every other field as received.
    for (const RelayType& relay : kRelayTypes) {
        if (type != relay.name) continue;
        const DeviceId target = device_id_field(object, "targetId");
        check_relay_body(relay.kind, object);
        return RelayMessage{relay.kind, target, std::move(object)};
    }
    // Cut an absurd type name so the error stays short.
    fail(fmt::format(texts::kUnknownType, type.substr(0, 64)));
}

std::string to_text(const bj::object& object) { return bj::serialize(object); }

bj::object info_object(const DeviceInfo& info) {
    bj::object object;
    if (!info.hostname.empty()) object["hostname"] = info.hostname;
    if (!info.platform.empty()) object["platform"] = info.platform;
    return object;
}

}  // namespace

// Three checks in order: JSON syntax, an object at the top level, then the fields; all three
// errors carry the same prefix. Only Malformed is caught, so any other exception from parsing
// reaches the caller.
ParseResult parse_client_message(std::string_view frame, bj::storage_ptr storage) {
    boost::system::error_code ec;
    bj::value value = bj::parse(frame, ec, std::move(storage));
    if (ec) return ParseError{std::string(texts::kMalformedPrefix) + fmt::format(texts::kNotJson, ec.message())};
    if (!value.is_object())
        return ParseError{std::string(texts::kMalformedPrefix) + fmt::format(texts::kNotObject, json::kind_name(value))};
    try {
        return parse_object(value.get_object());
    } catch (const Malformed& malformed) {
        return ParseError{std::string(texts::kMalformedPrefix) + malformed.detail};
    }
}

// Every RelayKind is in the table, so "relay" is returned only for a value outside the
// enumeration.
std::string_view relay_type_name(RelayKind kind) {
    for (const RelayType& relay : kRelayTypes) {
        if (relay.kind == kind) return relay.name;
    }
    return "relay";
}

namespace out {

std::string register_ok(DeviceId id) { return to_text({{"type", "register_ok"}, {"id", id.str()}}); }

std::string error(std::string_view message) { return to_text({{"type", "error"}, {"message", message}}); }

std::string connect_error(std::string_view error) {
    return to_text({{"type", "connect_error"}, {"error", error}});
}

std::string connect_pending() { return to_text({{"type", "connect_pending"}}); }

std::string incoming_connection(std::string_view session_id, DeviceId from_id, const DeviceInfo& from_info,
                                std::string_view from_ip) {
    bj::object info = info_object(from_info);
    // "ip" is added after the optional fields, so fromInfo always carries it even when hostname
    // and platform were empty.
    info["ip"] = from_ip;
    return to_text({{"type", "incoming_connection"},
                      {"sessionId", session_id},
                      {"fromId", from_id.str()},
                      {"fromInfo", std::move(info)}});
}

std::string connect_established(std::string_view session_id, DeviceId peer_id, const DeviceInfo& peer_info,
                                bool unattended) {
    bj::object object{{"type", "connect_established"},
                      {"sessionId", session_id},
                      {"peerId", peer_id.str()},
                      {"peerInfo", info_object(peer_info)}};
    // The key is written only when true; a client reading it must treat absence as false.
    if (unattended) object["unattended"] = true;
    return to_text(object);
}

std::string connect_accepted(std::string_view session_id, DeviceId peer_id, const DeviceInfo& peer_info) {
    return to_text({{"type", "connect_accepted"},
                      {"sessionId", session_id},
                      {"peerId", peer_id.str()},
                      {"peerInfo", info_object(peer_info)}});
}

std::string connect_rejected() { return to_text({{"type", "connect_rejected"}}); }
std::string connect_timeout() { return to_text({{"type", "connect_timeout"}}); }
std::string peer_disconnected() { return to_text({{"type", "peer_disconnected"}}); }

// `body` is taken by value and its fromId overwritten, so the receiver always sees the server's
// idea of the sender.
std::string relayed(bj::object body, DeviceId from_id) {
    body["fromId"] = from_id.str();
    return to_text(body);
}

}  // namespace out
}  // namespace kvn::signaling
