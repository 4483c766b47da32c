#pragma once
// Per-user start-at-login entry that starts the executable plainly (no extra arguments).
// Linux: an XDG autostart desktop file; Windows: the Run key with its StartupApproved value.

#include <optional>
#include <string>

namespace kvn::shell {

struct AutostartEntry {
    std::string app_name;         // shown by session managers
    std::string identifier;       // file / value name
    std::string executable_path;  // absolute
};

/// Turns the entry on or off. Returns an error text on failure, nothing on success.
std::optional<std::string> set_autostart(const AutostartEntry& entry, bool enabled);

/// Whether the entry is currently present and enabled (tests and diagnostics).
bool autostart_enabled(const AutostartEntry& entry);

}  // namespace kvn::shell
