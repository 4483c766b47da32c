/*
 * Registers the capture and input commands, each run on the GUI thread. Only switch_monitor uses
 * the shared state: its handler holds the AppState by shared pointer, so the atomic monitor index
 * it passes by reference stays alive for as long as the registry keeps the handler.
 */
#include "app/media_commands.h"

#include "capture/monitor_commands.h"
#include "input/input_dispatcher.h"

namespace kvn::app {

using kvn::shell::ArgKind;
using kvn::shell::Args;
using kvn::shell::CommandResult;
using kvn::shell::CommandThread;

void register_media_commands(kvn::shell::CommandRegistry& registry, std::shared_ptr<AppState> state) {
    registry.add({"get_monitors", {}, CommandThread::Gui,
                  [](const Args&) { return CommandResult::ok(kvn::capture::get_monitors()); }});
    registry.add({"get_screen_sources", {}, CommandThread::Gui,
                  [](const Args&) { return CommandResult::ok(kvn::capture::get_screen_sources()); }});
    // The target's JSON is handed unchanged to the capture module together with the shared index
    // that it updates.
    registry.add({"switch_monitor", {{"target", ArgKind::Json}}, CommandThread::Gui, [state](const Args& a) {
                      return CommandResult::ok(kvn::capture::switch_monitor(a.json("target"), *state->monitor_index));
                  }});
    registry.add({"inject_input", {{"data", ArgKind::Json}}, CommandThread::Gui, [](const Args& a) {
                      // The dispatcher logs and drops what it cannot apply; the page never waits on input.
                      kvn::input::InputDispatcher().dispatch(a.json("data"));
                      // This answers with no value, whether or not the input could be applied.
                      return CommandResult::ok();
                  }});
}

}  // namespace kvn::app
