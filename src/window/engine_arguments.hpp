#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "descriptor/window_settings.hpp"

namespace ondrava {

// The web engine's additional command line for a window's web view.
std::string engine_argument_line(const WindowSettings& settings);

// What an engine argument line asks for that an engine without a command line
// can still honour through its own settings. Other switches are not read.
struct EngineSwitches {
  bool autoplay_without_gesture = false;   // --autoplay-policy=no-user-gesture-required
  std::optional<std::string> proxy_server; // --proxy-server=<scheme>://<host>:<port>
  friend bool operator==(const EngineSwitches&, const EngineSwitches&) = default;
};
EngineSwitches engine_switches(std::string_view argument_line);

// A POSIX locale name ("de_AT.UTF-8@euro") as a BCP 47 language tag ("de-AT").
// Absent for the "C" and "POSIX" locales and for text that is no locale name.
std::optional<std::string> language_tag_from_locale(std::string_view locale);

}  // namespace ondrava
