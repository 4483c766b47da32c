#include "shell/command_registry.h"

#include <cmath>
#include <limits>

#include "base/json_util.h"

namespace kvn::shell {
namespace {

std::string_view kind_label(ArgKind kind) {
    switch (kind) {
        case ArgKind::Text: return "a string";
        case ArgKind::OptionalText: return "a string or null";
        case ArgKind::Bool: return "a boolean";
        case ArgKind::U32: return "an unsigned 32-bit integer";
        case ArgKind::U64: return "an unsigned 64-bit integer";
        case ArgKind::Json: return "any JSON value";
    }
    return "a value";
}

// Integers may arrive as int64, uint64 or a double with no fraction (JavaScript numbers); a fraction,
// a sign or an overflow is refused.
std::optional<std::uint64_t> read_unsigned(const boost::json::value& v, std::uint64_t max) {
    if (v.is_uint64()) {
        auto u = v.get_uint64();
        return u <= max ? std::optional(u) : std::nullopt;
    }
    if (v.is_int64()) {
        auto i = v.get_int64();
        if (i < 0 || static_cast<std::uint64_t>(i) > max) return std::nullopt;
        return static_cast<std::uint64_t>(i);
    }
    if (v.is_double()) {
        double d = v.get_double();
        if (!std::isfinite(d) || d < 0 || std::trunc(d) != d) return std::nullopt;
        // 2^64 is the first double past the range; anything at or above it overflows.
        if (d >= 18446744073709551616.0 || d > static_cast<double>(max)) return std::nullopt;
        return static_cast<std::uint64_t>(d);
    }
    return std::nullopt;
}

bool matches(ArgKind kind, const boost::json::value* v) {
    switch (kind) {
        case ArgKind::Text: return v && v->is_string();
        case ArgKind::OptionalText: return !v || v->is_null() || v->is_string();
        case ArgKind::Bool: return v && v->is_bool();
        case ArgKind::U32: return v && read_unsigned(*v, std::numeric_limits<std::uint32_t>::max()).has_value();
        case ArgKind::U64: return v && read_unsigned(*v, std::numeric_limits<std::uint64_t>::max()).has_value();
        case ArgKind::Json: return true;
    }
    return false;
}

const boost::json::value& null_value() {
    static const boost::json::value kNull;
    return kNull;
}

}  // namespace

std::string Args::text(std::string_view name) const {
    const auto* v = values_.if_contains(name);
    return v && v->is_string() ? std::string(v->get_string()) : std::string();
}

std::optional<std::string> Args::optional_text(std::string_view name) const {
    const auto* v = values_.if_contains(name);
    if (!v || !v->is_string()) return std::nullopt;
    return std::string(v->get_string());
}

bool Args::boolean(std::string_view name) const {
    const auto* v = values_.if_contains(name);
    return v && v->is_bool() && v->get_bool();
}

std::uint32_t Args::u32(std::string_view name) const {
    const auto* v = values_.if_contains(name);
    if (!v) return 0;
    return static_cast<std::uint32_t>(read_unsigned(*v, std::numeric_limits<std::uint32_t>::max()).value_or(0));
}

std::uint64_t Args::u64(std::string_view name) const {
    const auto* v = values_.if_contains(name);
    if (!v) return 0;
    return read_unsigned(*v, std::numeric_limits<std::uint64_t>::max()).value_or(0);
}

const boost::json::value& Args::json(std::string_view name) const {
    const auto* v = values_.if_contains(name);
    return v ? *v : null_value();
}

bool CommandRegistry::add(CommandSpec spec) {
    std::string name = spec.name;
    return commands_.emplace(std::move(name), std::move(spec)).second;
}

const CommandSpec* CommandRegistry::find(std::string_view name) const {
    auto it = commands_.find(name);
    return it == commands_.end() ? nullptr : &it->second;
}

std::optional<Args> CommandRegistry::read_args(const CommandSpec& spec, const boost::json::value& raw,
                                               std::string* error) {
    static const boost::json::object kEmpty;
    if (!raw.is_null() && !raw.is_object()) {
        if (error) {
            *error = "invalid args for command `" + spec.name + "`: expected an object of named arguments, got " +
                     std::string(kvn::json::kind_name(raw));
        }
        return std::nullopt;
    }
    const boost::json::object& object = raw.is_object() ? raw.get_object() : kEmpty;
    boost::json::object accepted;
    for (const auto& arg : spec.args) {
        const auto* v = object.if_contains(arg.name);
        if (!matches(arg.kind, v)) {
            if (error) {
                std::string got = v ? std::string(kvn::json::kind_name(*v)) + " " + boost::json::serialize(*v)
                                    : std::string("nothing (missing)");
                if (got.size() > 80) got = got.substr(0, 80) + "...";
                *error = "invalid args `" + arg.name + "` for command `" + spec.name + "`: expected " +
                         std::string(kind_label(arg.kind)) + ", got " + got;
            }
            return std::nullopt;
        }
        if (v) accepted[arg.name] = *v;
    }
    return Args(std::move(accepted));
}

CommandResult CommandRegistry::invoke(std::string_view name, const boost::json::value& raw) const {
    const CommandSpec* spec = find(name);
    if (!spec) return CommandResult::fail("command " + std::string(name) + " not found");
    std::string error;
    auto args = read_args(*spec, raw, &error);
    if (!args) return CommandResult::fail(std::move(error));
    return spec->handler(*args);
}

std::vector<std::string> CommandRegistry::names() const {
    std::vector<std::string> out;
    out.reserve(commands_.size());
    for (const auto& [name, spec] : commands_) out.push_back(name);
    return out;
}

}  // namespace kvn::shell
