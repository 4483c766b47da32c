#pragma once
#include <string>
#include <string_view>

namespace kvn::app {

struct Endpoints {
    std::string_view signaling_url;        // ws://host:port/ws or wss://...
    std::string_view turn_credential_url;  // http(s)://host/api/turn-credential
    std::string_view releases_url;         // http(s)://host/...
};

/// The policy sent with every page of the app, built from the deployment's endpoints.
std::string content_security_policy(const Endpoints& endpoints);

/// "scheme://host[:port]" of a URL, or empty when it has no host.
std::string origin_of(std::string_view url);

}  // namespace kvn::app
