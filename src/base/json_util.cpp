/*
 * Thin helpers over Boost.JSON: parse wraps the error-code parser into an optional, kind_name maps
 * value kinds onto the type words used in error texts, and get_string reads one text member
 * without throwing.
 */
#include "base/json_util.h"

namespace kvn::json {

std::optional<boost::json::value> parse(std::string_view text, std::string* error) {
    boost::system::error_code ec;
    // The error-code overload reports bad input through ec rather than by throwing.
    boost::json::value value = boost::json::parse(text, ec);
    if (ec) {
        if (error) *error = ec.message();
        return std::nullopt;
    }
    return value;
}

std::string_view kind_name(const boost::json::value& value) {
    switch (value.kind()) {
        case boost::json::kind::null: return "null";
        case boost::json::kind::bool_: return "boolean";
        // All three numeric storage kinds report as "number", so error texts do not depend on how
        // a number was stored.
        case boost::json::kind::int64:
        case boost::json::kind::uint64:
        case boost::json::kind::double_: return "number";
        case boost::json::kind::string: return "string";
        case boost::json::kind::array: return "array";
        case boost::json::kind::object: return "object";
    }
    // Reached only for a kind outside the listed cases.
    return "unknown";
}

std::optional<std::string> get_string(const boost::json::object& object, std::string_view key) {
    const auto* found = object.if_contains(key);
    // A key that exists but holds a number, null or other non-string value is treated like a
    // missing key.
    if (!found || !found->is_string()) return std::nullopt;
    return std::string(found->as_string());
}

}  // namespace kvn::json
