#pragma once
// The declarative command surface between the page and the native core: one entry per command with its
// argument schema and the thread it runs on. Arguments are read and type-checked by the registry before a
// body runs, so bodies only see well-formed input. Thread: add() during start-up (GUI thread) only;
// find()/invoke() from any thread afterwards.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

namespace kvn::shell {

enum class ArgKind {
    Text,          // JSON string
    OptionalText,  // JSON string, null or absent
    Bool,          // JSON true/false
    U32,           // JSON integer in 0..2^32-1 (12.5 or -1 are refused)
    U64,           // JSON integer in 0..2^64-1
    Json,          // any JSON value, absent reads as null
};

struct ArgSpec {
    std::string name;
    ArgKind kind;
};

enum class CommandThread {
    Gui,    // runs on the GUI thread that received the call
    Async,  // runs as a task on the shared thread pool
};

/// Arguments after validation; accessors assume the schema was checked (they never throw for a declared
/// argument of the matching kind).
class Args {
public:
    explicit Args(boost::json::object values) : values_(std::move(values)) {}
    std::string text(std::string_view name) const;
    std::optional<std::string> optional_text(std::string_view name) const;
    bool boolean(std::string_view name) const;
    std::uint32_t u32(std::string_view name) const;
    std::uint64_t u64(std::string_view name) const;
    const boost::json::value& json(std::string_view name) const;

private:
    boost::json::object values_;
};

/// A command's outcome: a JSON value (null for "nothing") or an error text for the page.
struct CommandResult {
    boost::json::value value;
    std::optional<std::string> error;

    static CommandResult ok(boost::json::value v = nullptr) { return {std::move(v), std::nullopt}; }
    static CommandResult fail(std::string message) { return {nullptr, std::move(message)}; }
    bool is_ok() const { return !error.has_value(); }
};

using Handler = std::function<CommandResult(const Args&)>;

struct CommandSpec {
    std::string name;
    std::vector<ArgSpec> args;
    CommandThread thread = CommandThread::Gui;
    Handler handler;
};

class CommandRegistry {
public:
    /// Registers a command; a second registration of the same name replaces nothing and returns false.
    bool add(CommandSpec spec);

    const CommandSpec* find(std::string_view name) const;

    /// Reads `raw` against the command's schema. On success returns the Args; otherwise the error text
    /// that the page receives ("invalid args `latencyMs` for command `overlay_update`: ...").
    static std::optional<Args> read_args(const CommandSpec& spec, const boost::json::value& raw, std::string* error);

    /// Validates and runs the command on the calling thread (the shell decides which thread calls it).
    CommandResult invoke(std::string_view name, const boost::json::value& raw) const;

    std::vector<std::string> names() const;

private:
    std::map<std::string, CommandSpec, std::less<>> commands_;
};

}  // namespace kvn::shell
