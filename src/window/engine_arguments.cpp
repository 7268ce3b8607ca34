#include "window/engine_arguments.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace ondrava {

namespace {

struct ProxyScheme {
  std::string_view prefix;
  std::uint16_t default_port;
};

// The engine understands only these two proxy kinds on its command line.
std::optional<ProxyScheme> proxy_scheme(std::string_view scheme) {
  if (scheme == "http") return ProxyScheme{"http://", 80};
  if (scheme == "socks5") return ProxyScheme{"socks5://", 1080};
  return std::nullopt;
}

}  // namespace

std::string engine_argument_line(const WindowSettings& settings) {
  if (settings.engine_arguments) return *settings.engine_arguments;

  std::string line = "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";
  line += " --autoplay-policy=no-user-gesture-required";
  if (settings.proxy_url && settings.proxy_url->has_host()) {
    // A proxy of another kind gets no switch at all: a half-understood proxy
    // setting on the engine's command line could send traffic somewhere
    // unintended, and a direct connection is what the engine does without one.
    if (auto scheme = proxy_scheme(settings.proxy_url->scheme())) {
      const std::uint16_t port = settings.proxy_url->port_number().value_or(scheme->default_port);
      line += " --proxy-server=";
      line += scheme->prefix;
      line += settings.proxy_url->hostname();
      line += ':';
      line += std::to_string(port);
    }
  }
  return line;
}

}  // namespace ondrava
