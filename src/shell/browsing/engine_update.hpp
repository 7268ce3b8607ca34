#pragma once

// The bar that offers to restart the web engine once a newer one is installed.
// The engine updates itself in the background, but a running program keeps
// the old one (security fixes included) until its browser process ends. The
// bar asks rather than restarts by itself: the user may be filling in a form.
// "Later" holds until the program starts again, so that a program left open
// for weeks is not asked at every update; a restart into the new engine makes
// the bar possible again for the update after it.
//
// Backends report the engine's event and the buttons, and carry out the
// commands. Threads: the UI thread only.

#include <vector>

namespace ondrava::shell {

enum class EngineUpdateCommand {
  show_bar,  // the notice with Restart and Later
  hide_bar,
  restart_engine,  // close the view, let the browser process end, set it up again
                   // in a new environment at the page it showed; then report
                   // engine_restarted
};

using EngineUpdateCommands = std::vector<EngineUpdateCommand>;

class EngineUpdate {
 public:
  EngineUpdateCommands new_version_available();
  // The bar's buttons. Stale clicks (no bar shown) do nothing.
  EngineUpdateCommands restart_chosen();
  EngineUpdateCommands later_chosen();
  // The view runs on a new environment: after Restart, or after its browser
  // process exited, which starts the installed engine too.
  EngineUpdateCommands engine_restarted();

 private:
  enum class State { idle, shown, restarting, postponed };
  State state_ = State::idle;
};

}  // namespace ondrava::shell
