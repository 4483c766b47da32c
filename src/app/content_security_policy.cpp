/*
 * Builds the Content-Security-Policy text from the deployment's endpoint URLs. origin_of cuts a
 * URL down to its scheme and authority, and content_security_policy feeds each endpoint through it
 * into a connect-src list before joining that list into the fixed directive string.
 */
#include "app/content_security_policy.h"

#include <set>
#include <vector>

namespace kvn::app {

std::string origin_of(std::string_view url) {
    const auto scheme_end = url.find("://");
    // No "://" at all, or nothing before it, means there is no scheme and so no origin.
    if (scheme_end == std::string_view::npos || scheme_end == 0) return {};
    const auto host_start = scheme_end + 3;
    const auto host_end = url.find_first_of("/?#", host_start);
    if (host_end == host_start) return {};
    return std::string(url.substr(0, host_end == std::string_view::npos ? url.size() : host_end));
}

std::string content_security_policy(const Endpoints& endpoints) {
    const std::string own = "app://localhost";
    // connect-src: our own origin, the credential and release hosts, the signaling server's WebSocket
    // origin and the same host over http(s).
    std::vector<std::string> connect = {"'self'", "app:", own};
    // Duplicate checks cover only values passed through add, not the three entries the list starts
    // with.
    std::set<std::string> seen;
    auto add = [&](std::string origin) {
        // Empty origins are skipped, so an endpoint URL without a host adds nothing.
        if (!origin.empty() && seen.insert(origin).second) connect.push_back(std::move(origin));
    };
    add(origin_of(endpoints.turn_credential_url));
    add(origin_of(endpoints.releases_url));
    const std::string signaling = origin_of(endpoints.signaling_url);
    add(signaling);
    if (signaling.rfind("wss://", 0) == 0) add("https://" + signaling.substr(6));
    if (signaling.rfind("ws://", 0) == 0) add("http://" + signaling.substr(5));
    // A user-chosen signaling server: any host over wss:, clear-text ws: only on this machine.
    add("wss:");
    add("ws://127.0.0.1:*");
    add("ws://localhost:*");
    add("stun:");
    add("turn:");
    add("turns:");
    std::string connect_src;
    for (const auto& s : connect) connect_src += " " + s;

    return "default-src 'self' app: " + own + "; script-src 'self' 'unsafe-inline' app: " + own +
           "; style-src 'self' 'unsafe-inline'; font-src 'self' data:; img-src 'self' data: blob: https:"
           "; media-src 'self' blob: mediastream: data:; connect-src" +
           connect_src + "; frame-src 'self'; worker-src 'self' blob:";
}

}  // namespace kvn::app
