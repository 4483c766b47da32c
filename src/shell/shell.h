#pragma once
// The window shell: windows addressed by label, the page-to-native command bridge, events from native
// code to pages, a one-time setup hook and the desktop features (single instance, links, notifications,
// clipboard, start-at-login, protected storage). The backend (Qt WebEngine) is chosen by CMake.
//
// Thread: create(), commands(), set_setup_hook() and run() on the main (GUI) thread; emit_all(),
// emit_to() and post_to_gui() from any thread.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <boost/json.hpp>

#include "shell/command_registry.h"

namespace kvn::shell {

struct WindowConfig {
    std::string label;
    std::string page;  // path inside the embedded assets, e.g. "index.html"
    std::string title;
    int width = 0;  // initial inner size, logical pixels
    int height = 0;
    int min_width = 0;
    int min_height = 0;
};

struct ShellConfig {
    std::string identifier;    // per-user names (single-instance channel, profile, autostart entry)
    std::string product_name;  // notification application name, window class
    std::string content_security_policy;
    WindowConfig main_window;
    bool test_hooks = false;  // registers the "test:" commands used by the end-to-end suites
};

class Shell {
public:
    /// Builds the shell and registers the feature commands. Must run before anything else touches Qt.
    static std::unique_ptr<Shell> create(int& argc, char** argv, ShellConfig config);
    ~Shell();
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    CommandRegistry& commands();

    /// Runs once when the shell starts, before the main window opens.
    void set_setup_hook(std::function<void()> hook);

    /// Hands over to a running copy and returns 0 when one runs; otherwise opens the main window and runs
    /// the event loop until the last window closes. Returns the process exit code.
    int run();

    /// Sends an event to every page.
    void emit_all(std::string_view event, boost::json::value payload);
    /// Sends an event only to the page of the window labelled `label` (dropped when there is none).
    void emit_to(std::string_view label, std::string_view event, boost::json::value payload);
    /// Opens the developer tools of the window labelled `label`; false when there is no such window.
    /// GUI thread only.
    bool open_devtools(std::string_view label);
    /// Runs `task` on the GUI thread.
    void post_to_gui(std::function<void()> task);

    struct Impl;

private:
    explicit Shell(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace kvn::shell
