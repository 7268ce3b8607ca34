#include "shell/browsing/engine_update.hpp"

namespace ondrava::shell {

using Command = EngineUpdateCommand;

EngineUpdateCommands EngineUpdate::new_version_available() {
  // Shown already, on its way, or put off by the user: nothing changes.
  if (state_ != State::idle) return {};
  state_ = State::shown;
  return {Command::show_bar};
}

EngineUpdateCommands EngineUpdate::restart_chosen() {
  if (state_ != State::shown) return {};
  state_ = State::restarting;
  return {Command::hide_bar, Command::restart_engine};
}

EngineUpdateCommands EngineUpdate::later_chosen() {
  if (state_ != State::shown) return {};
  state_ = State::postponed;
  return {Command::hide_bar};
}

EngineUpdateCommands EngineUpdate::engine_restarted() {
  // The update the bar offered is running now; a later one may be offered
  // again, unless the user put the offer off until the program starts again.
  const State was = state_;
  if (was == State::postponed) return {};
  state_ = State::idle;
  if (was == State::shown) return {Command::hide_bar};
  return {};
}

}  // namespace ondrava::shell
