#pragma once
// Desktop notifications through the operating system's notification service (Linux: the freedesktop
// service on the session D-Bus; Windows: a tray balloon). Thread: the GUI thread.

#include <optional>
#include <string>

namespace kvn::shell {

/// Shows one notification with no icon, sound or actions. Returns the service's error text on failure.
std::optional<std::string> show_notification(const std::string& app_name, const std::string& title,
                                             const std::string& message);

}  // namespace kvn::shell
