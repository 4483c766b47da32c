// Process entry: logging, the window shell and its features, the shared native state, the setup hook,
// the command catalogue, then the event loop.

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string_view>

#include "app/app_state.h"
#include "app/content_security_policy.h"
#include "app/media_commands.h"
#include "app/shell_commands.h"
#include "base/log.h"
#include "encoder/openh264_location.h"
#include "kvn/deployment.h"
#include "shell/privileges.h"
#include "shell/shell.h"

namespace {

// Installed layouts keep read-only resources in <prefix>/share/kavendel-lite beside <prefix>/bin.
std::optional<std::filesystem::path> resource_dir(const std::string& executable) {
    // Without the executable's path there is no prefix to derive the resource folder from.
    if (executable.empty()) return std::nullopt;
    std::error_code ec;
    // Two parent_path steps turn "<prefix>/bin/app" into "<prefix>", so "/usr/bin/app" leads to
    // "/usr/share/kavendel-lite".
    auto dir = std::filesystem::path(executable).parent_path().parent_path() / "share" / "kavendel-lite";
    // The error_code overload makes a missing or unreadable folder give nullopt instead of
    // throwing.
    if (!std::filesystem::is_directory(dir, ec)) return std::nullopt;
    return dir;
}

// Only the exact value "1" counts; "true", "yes" or an empty value leave the variable off.
bool env_is_set(const char* name) {
    const char* value = std::getenv(name);
    return value && std::string_view(value) == "1";
}

}  // namespace

int main(int argc, char** argv) {
    // Logging starts first so a failure while building the shell below can still be reported.
    kvn::log::init(kvn::log::options_from_env());
    auto log = kvn::log::get(kvn::log::Target::Lib);
    try {
        namespace d = kvn::deployment;
        kvn::shell::ShellConfig config;
        config.identifier = std::string(d::kAppIdentifier);
        config.product_name = std::string(d::kProductName);
        config.content_security_policy =
            kvn::app::content_security_policy({d::kSignalingUrl, d::kTurnCredentialUrl, d::kReleasesUrl});
        config.main_window = {"main", "index.html", "Kavendel Lite", 1180, 720, 880, 620};
        config.test_hooks = env_is_set("KVN_TEST_HOOKS");

        auto shell = kvn::shell::Shell::create(argc, argv, config);
        // Shared ownership lets the command handlers that capture this state keep it alive for as
        // long as they exist.
        auto state = std::make_shared<kvn::app::AppState>();

        const std::string executable = kvn::shell::executable_path();
        // The path is captured by value because the hook runs later, after this scope's setup
        // calls.
        shell->set_setup_hook([executable] {
            // Not finding the codec library only disables native host mode; the app starts regardless.
            kvn::encoder::locate_openh264(kvn::encoder::SearchContext::for_this_process(resource_dir(executable)));
        });

        // The raw shell pointer is handed to the handlers; the "main" label must match the first
        // field of config.main_window.
        kvn::app::register_shell_commands(shell->commands(),
                                          {shell.get(), config.product_name, config.identifier, executable, "main"});
        kvn::app::register_media_commands(shell->commands(), state);
        return shell->run();
    } catch (const std::exception& e) {
        log->critical("the window shell failed: {}", e.what());
        return EXIT_FAILURE;
    }
}
