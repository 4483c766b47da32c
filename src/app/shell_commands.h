#pragma once
// Commands backed by the shell's desktop features: notifications, start-at-login, developer tools and
// the clipboard file commands.

#include "shell/shell.h"

namespace kvn::app {

struct ShellCommandContext {
    kvn::shell::Shell* shell = nullptr;  // outlives the registry it owns
    std::string product_name;
    std::string identifier;
    std::string executable_path;
    std::string main_window_label;
};

void register_shell_commands(kvn::shell::CommandRegistry& registry, const ShellCommandContext& context);

}  // namespace kvn::app
