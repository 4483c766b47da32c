// kavendel-signal: the signaling server. Wires the settings, logging and the server together.

#include <cstdio>
#include <cstdlib>
#include <variant>

#include <sys/resource.h>

#include <fmt/format.h>

#include "base/log.h"
#include "signaling/config.h"
#include "signaling/server.h"

extern char** environ;

namespace {

// Each connection holds a descriptor: use all the process may have.
void raise_descriptor_limit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kvn::signaling;
    kvn::log::init(kvn::log::options_from_env());

    ConfigResult parsed = parse_config(argc, argv, environ);
    if (auto* help = std::get_if<ShowHelp>(&parsed)) {
        std::fputs(help->text.c_str(), stdout);
        return EXIT_SUCCESS;
    }
    if (auto* error = std::get_if<ConfigError>(&parsed)) {
        std::fprintf(stderr, "kavendel-signal: %s\n", error->message.c_str());
        return 2;
    }
    raise_descriptor_limit();

    Config config = std::get<Config>(std::move(parsed));
    const bool tls = config.tls();
    Server server(std::move(config));
    if (auto error = server.start()) {
        std::fprintf(stderr, "kavendel-signal: %s\n", error->c_str());
        return EXIT_FAILURE;
    }
    const auto endpoint = server.local_endpoint();
    const std::string host =
        endpoint.address().is_v6() ? fmt::format("[{}]", endpoint.address().to_string()) : endpoint.address().to_string();
    // One line on standard output says where to connect (tests and scripts read the port from it).
    std::printf("kavendel-signal listening on %s://%s:%u (WebSocket path /ws)\n", tls ? "https" : "http", host.c_str(),
                static_cast<unsigned>(endpoint.port()));
    std::fflush(stdout);
    kvn::log::get(kvn::log::Target::Signal)
        ->info("[server] listening on {}:{}{}", host, endpoint.port(), tls ? " (TLS)" : "");
    server.run();
    return EXIT_SUCCESS;
}
