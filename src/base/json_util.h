#pragma once
// Small helpers over Boost.JSON used by commands and protocol code.

#include <optional>
#include <string>
#include <string_view>

#include <boost/json.hpp>

namespace kvn::json {

/// Parses text into a value; nullopt (with `error` filled) when it is not JSON.
std::optional<boost::json::value> parse(std::string_view text, std::string* error = nullptr);

/// The JSON type name used in error texts ("string", "number", "object", ...).
std::string_view kind_name(const boost::json::value& value);

/// Text member of an object, or nullopt when absent or not a string.
std::optional<std::string> get_string(const boost::json::object& object, std::string_view key);

}  // namespace kvn::json
