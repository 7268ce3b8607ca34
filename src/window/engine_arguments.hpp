#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "descriptor/window_settings.hpp"

namespace ondrava {

// The web engine's additional command line for a window's web view.
std::string engine_argument_line(const WindowSettings& settings);

struct ProxyServer {
  std::string scheme;  // http, https, socks4 or socks5
  std::string host;    // as the URL parser serialises it (IPv6 in brackets)
  std::uint16_t port = 0;
  // "<scheme>://<host>:<port>"
  std::string text() const;
  friend bool operator==(const ProxyServer&, const ProxyServer&) = default;
};

// A web view's engine switches: the whole argument line for engines that
// take one, and what it asks for that an engine without a command line can
// still honour through its own settings. Other switches are not read.
struct EngineSwitches {
  std::string argument_line;
  bool autoplay_without_gesture = false;  // --autoplay-policy=no-user-gesture-required
  std::optional<ProxyServer> proxy;       // --proxy-server=[<scheme>://]<host>[:<port>]
  friend bool operator==(const EngineSwitches&, const EngineSwitches&) = default;
};
// Reads a line; a proxy switch whose value is no proxy address is ignored.
EngineSwitches engine_switches(std::string_view argument_line);
// The switches for a window: its argument line, read once.
EngineSwitches engine_switches_for(const WindowSettings& settings);

// A POSIX locale name ("de_AT.UTF-8@euro") as a BCP 47 language tag ("de-AT").
// Absent for the "C" and "POSIX" locales and for text that is no locale name.
std::optional<std::string> language_tag_from_locale(std::string_view locale);

}  // namespace ondrava
