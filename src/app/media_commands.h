#pragma once
// Commands backed by the capture and input modules: the monitor list and switch, screen sources and
// input injection.

#include <memory>

#include "app/app_state.h"
#include "shell/command_registry.h"

namespace kvn::app {

void register_media_commands(kvn::shell::CommandRegistry& registry, std::shared_ptr<AppState> state);

}  // namespace kvn::app
