/*
 * Registers the desktop-feature commands on the GUI thread, with each handler capturing by copy
 * the strings it needs from the context at registration time. Notifications and start-at-login
 * turn an optional error string from the shell helpers into a failed result. The developer tools
 * command keeps the raw Shell pointer, and the clipboard file commands answer without doing any
 * work.
 */
#include "app/shell_commands.h"

#include "base/log.h"
#include "shell/autostart.h"
#include "shell/notifier.h"

namespace kvn::app {

using kvn::shell::ArgKind;
using kvn::shell::Args;
using kvn::shell::CommandResult;
using kvn::shell::CommandThread;

void register_shell_commands(kvn::shell::CommandRegistry& registry, const ShellCommandContext& context) {
    registry.add({"notify",
                  {{"title", ArgKind::Text}, {"message", ArgKind::Text}},
                  CommandThread::Gui,
                  [product = context.product_name](const Args& a) {
                      // show_notification returns an error text on failure; an empty optional
                      // means the notification was shown.
                      if (auto error = kvn::shell::show_notification(product, a.text("title"), a.text("message"))) {
                          return CommandResult::fail(*error);
                      }
                      return CommandResult::ok();
                  }});

    // The entry is built once here and copied into the handler, so later changes to the context do
    // not affect it.
    kvn::shell::AutostartEntry entry{context.product_name, context.identifier, context.executable_path};
    registry.add({"set_auto_launch", {{"enabled", ArgKind::Bool}}, CommandThread::Gui, [entry](const Args& a) {
                      const bool enabled = a.boolean("enabled");
                      if (auto error = kvn::shell::set_autostart(entry, enabled)) return CommandResult::fail(*error);
                      // On success the page gets back the state it asked for, so it can update its
                      // toggle without a second query.
                      return CommandResult::ok(enabled);
                  }});

    registry.add({"open_devtools", {}, CommandThread::Gui,
                  [shell = context.shell, label = context.main_window_label](const Args&) {
                      // false means no window carries the captured label, which here is the one
                      // passed in as main_window_label.
                      if (!shell->open_devtools(label)) return CommandResult::fail("main window not found");
                      return CommandResult::ok();
                  }});

    // File exchange through the clipboard is not built on the native side: these answer so that the
    // page's flows complete without a file being read, written or put on the clipboard.
    registry.add({"clipboard_get_files", {}, CommandThread::Gui, [](const Args&) { return CommandResult::ok(); }});
    // The arguments are still declared, so a call is checked against these argument kinds before
    // it reaches the failing handler.
    registry.add({"clipboard_save_file",
                  {{"fileName", ArgKind::Text}, {"data", ArgKind::Text}, {"folder", ArgKind::OptionalText}},
                  CommandThread::Gui,
                  [](const Args&) { return CommandResult::fail("not yet implemented"); }});
    registry.add({"clipboard_receive_file",
                  {{"fileName", ArgKind::Text}, {"data", ArgKind::Text}},
                  CommandThread::Gui,
                  [](const Args&) {
                      // The logger is looked up on each call rather than captured, which fits how
                      // rarely this command runs.
                      kvn::log::get(kvn::log::Target::Lib)
                          ->warn("[clipboard] receiving a file is not yet implemented; the data was discarded");
                      return CommandResult::ok();
                  }});
}

}  // namespace kvn::app
