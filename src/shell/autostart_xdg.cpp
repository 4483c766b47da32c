#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "shell/autostart.h"

namespace kvn::shell {
namespace {

std::filesystem::path autostart_dir() {
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config) {
        return std::filesystem::path(config) / "autostart";
    }
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : ".") / ".config" / "autostart";
}

std::filesystem::path entry_path(const AutostartEntry& entry) {
    return autostart_dir() / (entry.identifier + ".desktop");
}

// Exec values are quoted so a path with spaces stays one argument; inside quotes the desktop-entry
// format reserves ", `, $ and \, which are escaped with a backslash.
std::string quote_exec(const std::string& path) {
    std::string out = "\"";
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

}  // namespace

std::optional<std::string> set_autostart(const AutostartEntry& entry, bool enabled) {
    const auto path = entry_path(entry);
    std::error_code ec;
    if (!enabled) {
        std::filesystem::remove(path, ec);
        if (ec) return "could not remove autostart entry " + path.string() + ": " + ec.message();
        return std::nullopt;
    }
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return "could not create " + path.parent_path().string() + ": " + ec.message();
    const auto tmp = path.string() + ".tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        if (!out) return "could not write " + tmp + ": " + std::strerror(errno);
        out << "[Desktop Entry]\n"
            << "Type=Application\n"
            << "Name=" << entry.app_name << "\n"
            << "Exec=" << quote_exec(entry.executable_path) << "\n"
            << "Terminal=false\n"
            << "X-GNOME-Autostart-enabled=true\n";
        if (!out.flush()) return "could not write " + tmp + ": " + std::strerror(errno);
    }
    // Rename so a reader never sees a half-written entry.
    std::filesystem::rename(tmp, path, ec);
    if (ec) return "could not create autostart entry " + path.string() + ": " + ec.message();
    return std::nullopt;
}

bool autostart_enabled(const AutostartEntry& entry) {
    std::error_code ec;
    return std::filesystem::is_regular_file(entry_path(entry), ec);
}

}  // namespace kvn::shell
