/*
 * Answers each plain HTTP request according to its path. route_http strips the query and fragment
 * from the target, then sends the credential path to credential, answers the WebSocket path with
 * 426 Upgrade Required, and passes every other path to static_file. credential answers CORS
 * preflights and rejects methods other than GET and HEAD. Otherwise it builds a JSON body with
 * ice_servers_response, using the current Unix time and a label taken from a valid nine-digit id
 * parameter or from random_label. static_file resolves the target under the web root and streams
 * the file, or only its headers for HEAD. Only the JSON answers and preflights carry CORS headers.
 */
#include "signaling/http_routes.h"

#include <algorithm>
#include <chrono>

#include <boost/beast/core/file.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/file_body.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/json.hpp>
#include <fmt/format.h>

#include "base/log.h"
#include "signaling/device_id.h"
#include "signaling/static_files.h"
#include "signaling/turn_credentials.h"

namespace kvn::signaling {
namespace {

namespace http = boost::beast::http;

constexpr std::string_view kServerName = "kavendel-signal";
constexpr std::string_view kCredentialPath = "/api/turn-credential";
constexpr std::string_view kWebSocketPath = "/ws";
// How long a browser may reuse a CORS preflight answer, in seconds.
constexpr int kPreflightMaxAgeSecs = 600;

// Returns everything after the first '?'. For example, "/api/turn-credential?id=012345678" gives
// "id=012345678", and a target without '?' gives an empty view.
std::string_view query_of(std::string_view target) {
    const auto mark = target.find('?');
    return mark == std::string_view::npos ? std::string_view{} : target.substr(mark + 1);
}

// Walks the '&'-separated pairs from left to right and returns the first one whose name equals key
// exactly; names are not percent-decoded. A bare key with no '=' yields an empty string, and a
// missing key yields nullopt. For example, "a=1&id=7" with key "id" skips "a=1" and passes "7" to
// percent_decode.
std::optional<std::string> query_value(std::string_view query, std::string_view key) {
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        const auto eq = pair.find('=');
        if (pair.substr(0, eq) == key) {
            return eq == std::string_view::npos ? std::string{} : percent_decode(pair.substr(eq + 1));
        }
        // Without this break, on the last pair amp + 1 wraps to zero, remove_prefix removes
        // nothing, and the loop would never end.
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return std::nullopt;
}

/// Allows the request's origin when it is listed (or any origin is allowed).
void apply_cors(const Config& config, const HttpRequest& request, http::fields& response) {
    // A request without an Origin header gets no CORS headers at all, not even Vary.
    const auto origin = request[http::field::origin];
    if (origin.empty()) return;
    const auto& allowed = config.allowed_origins;
    // A "*" entry admits every origin, but the response still echoes the request's own origin
    // rather than a literal "*".
    const bool any = std::find(allowed.begin(), allowed.end(), "*") != allowed.end();
    const bool listed = std::find(allowed.begin(), allowed.end(), std::string(origin)) != allowed.end();
    // Vary is set whether or not the origin is admitted, so caches keep the answers for different
    // origins apart.
    response.set(http::field::vary, "Origin");
    if (any || listed) response.set(http::field::access_control_allow_origin, origin);
}

// Plain-text body with a trailing newline, never cached and without CORS headers; for HEAD the
// body stays empty.
http::message_generator text_response(const HttpRequest& request, http::status status, std::string_view text) {
    http::response<http::string_body> response{status, request.version()};
    response.set(http::field::server, kServerName);
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    response.set(http::field::cache_control, "no-store");
    response.keep_alive(request.keep_alive());
    if (request.method() != http::verb::head) response.body() = std::string(text) + "\n";
    response.prepare_payload();
    return response;
}

http::message_generator json_response(const Config& config, const HttpRequest& request, http::status status,
                                      const boost::json::object& body) {
    http::response<http::string_body> response{status, request.version()};
    response.set(http::field::server, kServerName);
    response.set(http::field::content_type, "application/json");
    // Credentials are personal and short-lived: never cache them anywhere.
    response.set(http::field::cache_control, "no-store");
    apply_cors(config, request, response.base());
    response.keep_alive(request.keep_alive());
    if (request.method() != http::verb::head) response.body() = boost::json::serialize(body);
    response.prepare_payload();
    return response;
}

http::message_generator credential(const Config& config, const HttpRequest& request) {
    if (request.method() == http::verb::options) {
        http::response<http::empty_body> response{http::status::no_content, request.version()};
        response.set(http::field::server, kServerName);
        apply_cors(config, request, response.base());
        response.set(http::field::access_control_allow_methods, "GET, OPTIONS");
        response.set(http::field::access_control_allow_headers, "Content-Type, Cache-Control, Pragma");
        response.set(http::field::access_control_max_age, std::to_string(kPreflightMaxAgeSecs));
        response.keep_alive(request.keep_alive());
        response.prepare_payload();
        return response;
    }
    if (request.method() != http::verb::get && request.method() != http::verb::head) {
        return text_response(request, http::status::method_not_allowed, "use GET for /api/turn-credential");
    }
    // No ICE servers configured gives a 503 in JSON, with CORS applied, so a browser caller can
    // read the reason.
    if (config.ice.empty()) {
        return json_response(config, request, http::status::service_unavailable,
                             {{"error", "no STUN or TURN servers are configured on this server "
                                        "(--stun-urls, --turn-urls with the TURN secret)"}});
    }
    std::string label;
    // The id becomes the label only if it is exactly nine digits. For example, "?id=12345" fails
    // DeviceId::parse and a random label is used instead.
    if (auto id = query_value(query_of(request.target()), "id"); id && DeviceId::parse(*id)) label = *id;
    if (label.empty()) label = random_label();
    // Unix time in whole seconds, which ice_servers_response receives as the issue time.
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    log::get(log::Target::Signal)->debug("[turn] credential issued for {}", label);
    return json_response(config, request, http::status::ok, ice_servers_response(config.ice, now, label));
}

http::message_generator static_file(const Config& config, const HttpRequest& request, std::string_view path) {
    if (request.method() != http::verb::get && request.method() != http::verb::head) {
        return text_response(request, http::status::method_not_allowed, "only GET and HEAD are served here");
    }
    if (config.web_root.empty()) {
        return text_response(request, http::status::not_found,
                             "kavendel-signal serves no web page (start it with --web-root DIR)");
    }
    // resolve_static_file receives the full target, query included; the 404 text names only the
    // query-free path.
    const auto file_path = resolve_static_file(config.web_root, request.target());
    if (!file_path) return text_response(request, http::status::not_found, fmt::format("not found: {}", path));

    http::file_body::value_type body;
    boost::beast::error_code ec;
    // A file can resolve and still fail to open here; that case gives a 500 and a warning rather
    // than a 404.
    body.open(file_path->c_str(), boost::beast::file_mode::scan, ec);
    if (ec) {
        log::get(log::Target::Signal)->warn("[http] cannot open {}: {}", file_path->string(), ec.message());
        return text_response(request, http::status::internal_server_error, "the file could not be read");
    }
    // The size is read once, so HEAD and GET report the same Content-Length.
    const auto size = body.size();
    auto set_headers = [&](http::fields& fields) {
        fields.set(http::field::server, kServerName);
        fields.set(http::field::content_type, mime_type(*file_path));
        fields.set("X-Content-Type-Options", "nosniff");
        // Bundles under /assets/ carry a content hash in their names; everything else may change.
        fields.set(http::field::cache_control,
                   path.starts_with("/assets/") ? "public, max-age=31536000, immutable" : "no-cache");
    };
    // HEAD sends an empty body with the file's length and never calls prepare_payload, which would
    // reset Content-Length to the empty body's size.
    if (request.method() == http::verb::head) {
        http::response<http::empty_body> response{http::status::ok, request.version()};
        set_headers(response.base());
        response.content_length(size);
        response.keep_alive(request.keep_alive());
        return response;
    }
    // The opened file is moved into the body, and beast streams it from disk when the response is
    // written.
    http::response<http::file_body> response{std::piecewise_construct, std::make_tuple(std::move(body)),
                                             std::make_tuple(http::status::ok, request.version())};
    set_headers(response.base());
    response.content_length(size);
    response.keep_alive(request.keep_alive());
    return response;
}

}  // namespace

// Cuts at the first '?' or '#'. For example, "/index.html?v=2#top" gives "/index.html", and a
// target without either mark comes back whole.
std::string_view target_path(std::string_view target) { return target.substr(0, target.find_first_of("?#")); }

// Paths are compared exactly, so "/ws/" or "/api/turn-credential/" falls through to static files.
// A request that reaches this point on /ws gets a 426 that names websocket in its Upgrade header.
http::message_generator route_http(const Config& config, HttpRequest&& request) {
    const std::string_view path = target_path(request.target());
    if (path == kCredentialPath) return credential(config, request);
    if (path == kWebSocketPath) {
        http::response<http::string_body> response{http::status::upgrade_required, request.version()};
        response.set(http::field::server, kServerName);
        response.set(http::field::upgrade, "websocket");
        response.set(http::field::content_type, "text/plain; charset=utf-8");
        response.keep_alive(request.keep_alive());
        response.body() = "this is the WebSocket endpoint: connect with a WebSocket client\n";
        response.prepare_payload();
        return response;
    }
    return static_file(config, request, path);
}

}  // namespace kvn::signaling
