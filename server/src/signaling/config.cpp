/*
 * Turns the command line and the KVN_SIGNAL_* environment into a Config, or into a ShowHelp
 * holding the option text, or into a ConfigError with one message. describe declares every option
 * and its default. parse_config stores the command line first and then the environment, rewritten
 * as --name=value arguments, so the command line wins. It then checks the settings one after
 * another and returns at the first that fails. parse_host_port and split_list are the parsers for
 * --listen and for the comma-separated lists.
 */
#include "signaling/config.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include <boost/program_options.hpp>
#include <fmt/format.h>

#include "signaling/limits.h"

namespace kvn::signaling {
namespace {

namespace po = boost::program_options;

constexpr std::string_view kEnvPrefix = "KVN_SIGNAL_";

// Maps an option name to its variable: "turn-secret" becomes "KVN_SIGNAL_TURN_SECRET".
std::string env_name(const std::string& option) {
    std::string name(kEnvPrefix);
    for (char c : option) name += c == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

// Also the --help text; every option but help takes a value, and program_options throws po::error
// on a value of the wrong type, which parse_config turns into a ConfigError.
po::options_description describe() {
    po::options_description options(
        "kavendel-signal: signaling server (rendezvous, session handshake, relay) and TURN credentials\n\n"
        "Usage: kavendel-signal [options]\n"
        "Every option can also be given in the environment as KVN_SIGNAL_<NAME> (upper case, '-' as '_'),\n"
        "e.g. KVN_SIGNAL_TURN_SECRET; the command line wins. Logging: KVN_LOG (e.g. 'info' or\n"
        "'error,kavendel_signal=debug'; errors only by default), KVN_LOG_STYLE (auto, always, never).\n\n"
        "Options");
    // clang-format off
    options.add_options()
        ("help,h", "print this help and exit")
        ("listen", po::value<std::string>()->default_value("127.0.0.1:8787"),
         "HOST:PORT to listen on ([v6]:PORT for IPv6; port 0 picks a free one)")
        ("tls-cert", po::value<std::string>(), "PEM certificate chain: serve wss/https instead of ws/http")
        ("tls-key", po::value<std::string>(), "PEM private key of --tls-cert")
        ("turn-secret", po::value<std::string>(),
         "shared secret of the TURN server (coturn static-auth-secret); prefer the environment or "
         "--turn-secret-file, since a command line is visible to other users")
        ("turn-secret-file", po::value<std::string>(), "file holding the TURN secret (first line)")
        ("turn-urls", po::value<std::string>()->default_value(""),
         "comma-separated turn:/turns: URLs handed out with credentials")
        ("stun-urls", po::value<std::string>()->default_value(""), "comma-separated stun: URLs handed out")
        ("turn-ttl", po::value<std::uint32_t>()->default_value(limits::kDefaultTurnTtlSecs),
         "lifetime of a TURN credential in seconds")
        ("web-root", po::value<std::string>(), "directory of the built page to serve at /")
        ("allowed-origins", po::value<std::string>()->default_value("app://localhost"),
         "comma-separated origins allowed to fetch /api/turn-credential across origins ('*': any)")
        ("request-timeout", po::value<double>()->default_value(30.0),
         "seconds a host has to answer a connection request")
        ("ping-timeout", po::value<double>()->default_value(10.0),
         "seconds of silence after which a connection is closed and its ID freed (a ping goes out "
         "halfway; at most 15)")
        ("max-connections-per-address", po::value<std::uint32_t>()->default_value(limits::kDefaultConnectionsPerAddress),
         "simultaneous connections allowed from one IP address")
        ("threads", po::value<unsigned>()->default_value(0), "worker threads (0: one per core)");
    // clang-format on
    return options;
}

// Only the first line counts, with trailing carriage return, spaces and tabs cut and leading
// blanks kept; an empty file gives an empty secret, which parse_config treats like none.
std::optional<std::string> read_secret_file(const std::string& path, std::string& error) {
    std::ifstream file(path);
    if (!file) {
        error = fmt::format("cannot read --turn-secret-file '{}'", path);
        return std::nullopt;
    }
    std::string line;
    std::getline(file, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    return line;
}

// Rejects NaN, infinities, zero and negatives, and rounds to whole milliseconds: 2.5 gives 2500
// ms.
std::optional<std::chrono::milliseconds> seconds_option(double value) {
    if (!std::isfinite(value) || value <= 0) return std::nullopt;
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::llround(value * 1000.0)));
}

// Case-sensitive prefix check; an empty list passes.
bool all_have_scheme(const std::vector<std::string>& urls, std::initializer_list<std::string_view> schemes) {
    return std::all_of(urls.begin(), urls.end(), [&](const std::string& url) {
        return std::any_of(schemes.begin(), schemes.end(), [&](std::string_view s) { return url.starts_with(s); });
    });
}

}  // namespace

// "[::1]:8787" gives host "::1" and port 8787; without brackets the split is at the last colon and
// a host with another colon is refused, so "::1:80" fails. The port must be one to five digits up
// to 65535, 0 included; the host is only checked for being non-empty.
std::optional<std::pair<std::string, std::uint16_t>> parse_host_port(const std::string& text) {
    std::string host;
    std::string port;
    if (text.starts_with('[')) {
        const auto close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') return std::nullopt;
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        const auto colon = text.rfind(':');
        if (colon == std::string::npos) return std::nullopt;
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (host.find(':') != std::string::npos) return std::nullopt;
    }
    if (host.empty() || port.empty() || port.size() > 5) return std::nullopt;
    if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    // Cannot throw: at most five digits, all decimal.
    const unsigned long number = std::stoul(port);
    if (number > 65535) return std::nullopt;
    return std::make_pair(host, static_cast<std::uint16_t>(number));
}

// Trims spaces and tabs from each item and drops blank ones: " a, ,b " gives "a" and "b"; an empty
// text gives an empty list.
std::vector<std::string> split_list(const std::string& text) {
    std::vector<std::string> items;
    std::stringstream stream(text);
    std::string item;
    while (std::getline(stream, item, ',')) {
        const auto first = item.find_first_not_of(" \t");
        if (first == std::string::npos) continue;
        const auto last = item.find_last_not_of(" \t");
        items.push_back(item.substr(first, last - first + 1));
    }
    return items;
}

// Every check below returns at its first failure, so one problem is reported per run and a Config
// comes back only when all passed.
ConfigResult parse_config(int argc, const char* const* argv, const char* const* environment) {
    const po::options_description options = describe();
    po::variables_map values;
    try {
        po::store(po::parse_command_line(argc, argv, options), values);
        // The environment fills only what the command line left unset (store keeps the first value).
        std::vector<std::string> from_env;
        for (const auto& option : options.options()) {
            const std::string name = option->long_name();
            if (name == "help") continue;
            const std::string key = env_name(name) + "=";
            // A null environment is accepted; each entry starting with the option's variable name
            // and "=" becomes one argument, with the value after the "=" as it stands.
            for (const char* const* entry = environment; entry && *entry; ++entry) {
                std::string_view text(*entry);
                if (text.starts_with(key)) from_env.push_back(fmt::format("--{}={}", name, text.substr(key.size())));
            }
        }
        po::store(po::command_line_parser(from_env).options(options).run(), values);
        po::notify(values);
    } catch (const po::error& error) {
        return ConfigError{fmt::format("{} (see --help)", error.what())};
    }
    // Help is answered only after both sources parsed, so a bad option still gives a ConfigError,
    // and it comes before every later check.
    if (values.count("help")) {
        std::ostringstream text;
        text << options;
        return ShowHelp{text.str()};
    }

    Config config;
    const auto listen = parse_host_port(values["listen"].as<std::string>());
    if (!listen) {
        return ConfigError{fmt::format("--listen '{}' is not HOST:PORT (e.g. 127.0.0.1:8787)",
                                       values["listen"].as<std::string>())};
    }
    config.listen_host = listen->first;
    config.listen_port = listen->second;

    const bool has_cert = values.count("tls-cert") != 0;
    const bool has_key = values.count("tls-key") != 0;
    if (has_cert != has_key) return ConfigError{"--tls-cert and --tls-key must be given together"};
    if (has_cert) {
        config.tls_cert = values["tls-cert"].as<std::string>();
        config.tls_key = values["tls-key"].as<std::string>();
        // Only existence as a regular file is checked here; the PEM contents are not read.
        for (const auto& path : {config.tls_cert, config.tls_key}) {
            std::error_code ec;
            if (!std::filesystem::is_regular_file(path, ec)) {
                return ConfigError{fmt::format("TLS file '{}' does not exist or is not a file", path.string())};
            }
        }
    }

    // Either source counts, so a secret in the environment plus --turn-secret-file on the command
    // line is also refused.
    if (values.count("turn-secret") && values.count("turn-secret-file")) {
        return ConfigError{"give the TURN secret once: --turn-secret or --turn-secret-file"};
    }
    if (values.count("turn-secret")) config.ice.turn_secret = values["turn-secret"].as<std::string>();
    if (values.count("turn-secret-file")) {
        std::string error;
        auto secret = read_secret_file(values["turn-secret-file"].as<std::string>(), error);
        if (!secret) return ConfigError{error};
        config.ice.turn_secret = *secret;
    }
    // Splitting first drops blank entries before the scheme checks run.
    config.ice.turn_urls = split_list(values["turn-urls"].as<std::string>());
    config.ice.stun_urls = split_list(values["stun-urls"].as<std::string>());
    if (!all_have_scheme(config.ice.turn_urls, {"turn:", "turns:"})) {
        return ConfigError{"every --turn-urls entry must begin with turn: or turns:"};
    }
    if (!all_have_scheme(config.ice.stun_urls, {"stun:", "stuns:"})) {
        return ConfigError{"every --stun-urls entry must begin with stun: or stuns:"};
    }
    // URLs and secret must come together: URLs need a secret, and a secret without URLs is refused
    // below.
    if (!config.ice.turn_urls.empty() && config.ice.turn_secret.empty()) {
        return ConfigError{"--turn-urls needs the TURN secret (--turn-secret, KVN_SIGNAL_TURN_SECRET or "
                           "--turn-secret-file)"};
    }
    if (config.ice.turn_urls.empty() && !config.ice.turn_secret.empty()) {
        return ConfigError{"a TURN secret is set but --turn-urls is empty: name the TURN server(s) to hand out"};
    }
    config.ice.ttl_secs = values["turn-ttl"].as<std::uint32_t>();
    if (config.ice.ttl_secs < limits::kMinTurnTtlSecs || config.ice.ttl_secs > limits::kMaxTurnTtlSecs) {
        return ConfigError{fmt::format("--turn-ttl must be between {} and {} seconds", limits::kMinTurnTtlSecs,
                                       limits::kMaxTurnTtlSecs)};
    }

    if (values.count("web-root")) {
        config.web_root = values["web-root"].as<std::string>();
        std::error_code ec;
        if (!std::filesystem::is_directory(config.web_root, ec)) {
            return ConfigError{fmt::format("--web-root '{}' is not a directory", config.web_root.string())};
        }
    }
    // Split like the URL lists but not checked here; '*' stays a literal item.
    config.allowed_origins = split_list(values["allowed-origins"].as<std::string>());

    const auto request_timeout = seconds_option(values["request-timeout"].as<double>());
    // Accepted range is above 0 up to one hour after rounding: 3600.0004 rounds to 3600000 ms and
    // passes.
    if (!request_timeout || *request_timeout > std::chrono::hours(1)) {
        return ConfigError{"--request-timeout must be more than 0 and at most 3600 seconds"};
    }
    config.request_timeout = *request_timeout;
    const auto ping_timeout = seconds_option(values["ping-timeout"].as<double>());
    // 0.2 s is the lowest accepted value; the upper bound comes from limits::kMaxPingTimeout.
    if (!ping_timeout || *ping_timeout < std::chrono::milliseconds(200) || *ping_timeout > limits::kMaxPingTimeout) {
        return ConfigError{"--ping-timeout must be between 0.2 and 15 seconds"};
    }
    config.ping_timeout = *ping_timeout;
    config.max_connections_per_address = values["max-connections-per-address"].as<std::uint32_t>();
    if (config.max_connections_per_address == 0) return ConfigError{"--max-connections-per-address must be at least 1"};
    config.threads = values["threads"].as<unsigned>();
    if (config.threads > 256) return ConfigError{"--threads must be at most 256"};
    return config;
}

}  // namespace kvn::signaling
