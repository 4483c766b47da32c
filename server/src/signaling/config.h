#pragma once
// The server's settings: command-line options, each also readable from the environment as
// KVN_SIGNAL_<NAME> (upper case, dashes as underscores); the command line wins.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "signaling/turn_credentials.h"

namespace kvn::signaling {

struct Config {
    std::string listen_host = "127.0.0.1";
    std::uint16_t listen_port = 8787;
    std::filesystem::path tls_cert;  // both empty: plain ws/http
    std::filesystem::path tls_key;
    IceConfig ice;
    std::filesystem::path web_root;  // empty: no page served
    std::vector<std::string> allowed_origins{"app://localhost"};
    std::chrono::milliseconds request_timeout{30'000};
    std::chrono::milliseconds ping_timeout{10'000};
    std::uint32_t max_connections_per_address = 64;
    unsigned threads = 0;  // 0: one per core

    bool tls() const { return !tls_cert.empty(); }
};

struct ShowHelp {
    std::string text;
};

struct ConfigError {
    std::string message;
};

using ConfigResult = std::variant<Config, ShowHelp, ConfigError>;

/// `environment` is a list of "NAME=value" entries (environ).
ConfigResult parse_config(int argc, const char* const* argv, const char* const* environment);

/// "HOST:PORT", "[v6]:PORT"; nullopt when malformed.
std::optional<std::pair<std::string, std::uint16_t>> parse_host_port(const std::string& text);

/// Comma-separated list, blanks trimmed, empty items dropped.
std::vector<std::string> split_list(const std::string& text);

}  // namespace kvn::signaling
