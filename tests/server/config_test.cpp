/*
 * Checks parse_config, which builds a Config from argc, argv and an environment array, or returns
 * a ConfigError whose message names the problem. A value on the command line wins over the same
 * setting in a KVN_SIGNAL_ variable, and the environment fills only what the command line leaves
 * unset. Failing cases look for a fragment of the message, so the rest of the wording may change.
 */
#include "signaling/config.h"

#include <fstream>

#include <gtest/gtest.h>

#include "support/child_process.h"

namespace {

using namespace kvn::signaling;

// Puts a program name at argv[0] and ends the environment with nullptr, matching the C argc, argv,
// envp layout that parse_config reads. Both vectors are taken by value, so the inserts change only
// these copies.
ConfigResult parse(std::vector<const char*> args, std::vector<const char*> env = {}) {
    args.insert(args.begin(), "kavendel-signal");
    env.push_back(nullptr);
    return parse_config(static_cast<int>(args.size()), args.data(), env.data());
}

// Returns marker text on success, so a case that parses when it should fail prints "(no error)" in
// its failure message.
std::string error_of(const ConfigResult& result) {
    const auto* error = std::get_if<ConfigError>(&result);
    return error ? error->message : std::string("(no error)");
}

TEST(SignalConfig, DefaultsListenOnLoopback) {
    // std::get throws if parsing failed, which fails the test.
    const auto config = std::get<Config>(parse({}));
    EXPECT_EQ(config.listen_host, "127.0.0.1");
    EXPECT_EQ(config.listen_port, 8787);
    EXPECT_EQ(config.request_timeout, std::chrono::seconds(30));
    // Only an upper bound on the ping timeout is checked.
    EXPECT_LE(config.ping_timeout, std::chrono::seconds(15));
    EXPECT_FALSE(config.tls());
    EXPECT_TRUE(config.ice.turn_secret.empty()) << "no secret is built in";
}

TEST(SignalConfig, EnvironmentFillsWhatTheCommandLineLeavesOpen) {
    // The command line's --listen beats KVN_SIGNAL_LISTEN, and the brackets around the IPv6 host
    // are removed. The timeout "1.5" is read as seconds with a fraction, giving 1500ms. OTHER has
    // no prefix and is ignored.
    const auto config = std::get<Config>(parse({"--listen", "[::1]:9000", "--turn-urls", "turn:a:3478"},
                                               {"KVN_SIGNAL_TURN_SECRET=from-env", "KVN_SIGNAL_LISTEN=0.0.0.0:1",
                                                "KVN_SIGNAL_REQUEST_TIMEOUT=1.5", "OTHER=1"}));
    EXPECT_EQ(config.listen_host, "::1");
    EXPECT_EQ(config.listen_port, 9000);
    EXPECT_EQ(config.ice.turn_secret, "from-env");
    EXPECT_EQ(config.request_timeout, std::chrono::milliseconds(1500));
}

TEST(SignalConfig, SecretFromAFile) {
    kvn::test::TempDir dir;
    const auto path = dir.path() / "secret";
    // The file ends with a newline, but the expected secret has none, so the newline must be
    // stripped when the file is read.
    std::ofstream(path) << "file-secret\n";
    const auto config = std::get<Config>(parse({"--turn-urls", "turn:a", "--turn-secret-file", path.c_str()}));
    EXPECT_EQ(config.ice.turn_secret, "file-secret");
}

struct BadCase {
    const char* name;
    std::vector<const char*> args;
    const char* message_part;
};

class SignalConfigError : public testing::TestWithParam<BadCase> {};

TEST_P(SignalConfigError, NamesTheProblem) {
    const std::string message = error_of(parse(GetParam().args));
    EXPECT_NE(message.find(GetParam().message_part), std::string::npos) << message;
}

// A port above 65535 fails with the same HOST:PORT message as a missing port. The TLS cert and key
// must come as a pair before their files are checked. TURN URLs and a TURN secret each need the
// other. A value that is not a number fails with the same --help hint as an unknown option.
INSTANTIATE_TEST_SUITE_P(
    Cases, SignalConfigError,
    testing::Values(BadCase{"listen_without_port", {"--listen", "127.0.0.1"}, "is not HOST:PORT"},
                    BadCase{"listen_port_too_big", {"--listen", "127.0.0.1:70000"}, "is not HOST:PORT"},
                    BadCase{"cert_without_key", {"--tls-cert", "/etc/hostname"}, "must be given together"},
                    BadCase{"missing_cert_file", {"--tls-cert", "/nonexistent.pem", "--tls-key", "/nonexistent.key"},
                            "does not exist"},
                    BadCase{"turn_urls_without_secret", {"--turn-urls", "turn:a:3478"}, "needs the TURN secret"},
                    BadCase{"secret_without_urls", {"--turn-secret", "s"}, "--turn-urls is empty"},
                    BadCase{"stun_url_scheme", {"--stun-urls", "turn:a"}, "must begin with stun:"},
                    BadCase{"ttl_too_short", {"--turn-urls", "turn:a", "--turn-secret", "s", "--turn-ttl", "5"},
                            "--turn-ttl must be between"},
                    BadCase{"request_timeout_zero", {"--request-timeout", "0"}, "--request-timeout must be"},
                    BadCase{"ping_timeout_too_long", {"--ping-timeout", "30"}, "--ping-timeout must be"},
                    BadCase{"web_root_missing", {"--web-root", "/nonexistent-dir"}, "is not a directory"},
                    BadCase{"unknown_option", {"--bogus"}, "see --help"},
                    BadCase{"not_a_number", {"--turn-ttl", "soon"}, "see --help"}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

}  // namespace
