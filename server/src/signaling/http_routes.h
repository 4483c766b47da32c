#pragma once
// Answers to plain HTTP requests: the TURN-credential endpoint (with CORS), the built page from the
// web root, and clear errors for everything else. Pure apart from reading files; any thread.

#include <boost/beast/http/message_generator.hpp>
#include <boost/beast/http/string_body.hpp>

#include "signaling/config.h"

namespace kvn::signaling {

using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;

boost::beast::http::message_generator route_http(const Config& config, HttpRequest&& request);

/// The path of a request target without its query.
std::string_view target_path(std::string_view target);

}  // namespace kvn::signaling
