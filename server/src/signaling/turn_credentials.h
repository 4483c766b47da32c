#pragma once
// Time-limited TURN credentials (the TURN REST scheme that coturn checks with use-auth-secret):
// user name "<expiry unix time>:<label>", password base64(HMAC-SHA1(secret, user name)).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/object.hpp>

namespace kvn::signaling {

struct TurnCredential {
    std::string username;
    std::string credential;
};

/// base64(HMAC-SHA1(secret, username)).
std::string turn_password(std::string_view secret, std::string_view username);

/// A credential that expires `ttl_secs` after `now_unix_secs`, labelled with `label`.
TurnCredential make_turn_credential(std::string_view secret, std::int64_t now_unix_secs, std::uint32_t ttl_secs,
                                    std::string_view label);

/// Sixteen random hex digits, for credentials asked for without a device ID.
std::string random_label();

struct IceConfig {
    std::vector<std::string> stun_urls;
    std::vector<std::string> turn_urls;
    std::string turn_secret;  // empty: no TURN entry
    std::uint32_t ttl_secs = 86'400;

    bool empty() const { return stun_urls.empty() && (turn_urls.empty() || turn_secret.empty()); }
};

/// The body of /api/turn-credential: {"iceServers": [...], "ttl": N}.
boost::json::object ice_servers_response(const IceConfig& config, std::int64_t now_unix_secs,
                                         std::string_view label);

}  // namespace kvn::signaling
