#include "window/engine_arguments.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

#include "parsers/url.hpp"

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

namespace ondrava {

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::optional<ProxyServer> proxy_server(std::string_view value) {
  // Without a scheme the engine takes an HTTP proxy.
  std::string text(value);
  if (text.find("://") == std::string::npos) text = "http://" + text;
  auto url = parse_url(text);
  if (!url || !url->has_host() || url->hostname().empty()) return std::nullopt;
  const std::string scheme(url->scheme());
  std::uint16_t default_port = 0;
  if (scheme == "http") {
    default_port = 80;
  } else if (scheme == "https") {
    default_port = 443;
  } else if (scheme == "socks4" || scheme == "socks5") {
    default_port = 1080;
  } else {
    return std::nullopt;
  }
  // A proxy address is scheme, host and port; anything else means a typo.
  if (!url->username().empty() || !url->password().empty() || !url->search().empty() ||
      !url->hash().empty() || (url->pathname() != "/" && !url->pathname().empty())) {
    return std::nullopt;
  }
  return ProxyServer{scheme, std::string(url->hostname()),
                     url->port_number().value_or(default_port)};
}

}  // namespace

std::string ProxyServer::text() const {
  return scheme + "://" + host + ":" + std::to_string(port);
}

EngineSwitches engine_switches_for(const WindowSettings& settings) {
  return engine_switches(engine_argument_line(settings));
}

EngineSwitches engine_switches(std::string_view argument_line) {
  constexpr std::string_view autoplay = "--autoplay-policy=no-user-gesture-required";
  constexpr std::string_view proxy = "--proxy-server=";
  EngineSwitches switches;
  switches.argument_line = std::string(argument_line);
  std::size_t position = 0;
  while (position < argument_line.size()) {
    while (position < argument_line.size() && is_space(argument_line[position])) ++position;
    std::size_t end = position;
    while (end < argument_line.size() && !is_space(argument_line[end])) ++end;
    const std::string_view word = argument_line.substr(position, end - position);
    if (word == autoplay) {
      switches.autoplay_without_gesture = true;
    } else if (word.starts_with(proxy)) {
      // As on a command line, the last occurrence wins, even when it is unusable.
      switches.proxy = proxy_server(word.substr(proxy.size()));
    }
    position = end;
  }
  return switches;
}

std::optional<std::string> language_tag_from_locale(std::string_view locale) {
  // Encoding and modifier play no part in the language.
  locale = locale.substr(0, locale.find_first_of(".@"));
  if (locale.empty() || locale == "C" || locale == "POSIX") return std::nullopt;
  if (locale.size() > 32) return std::nullopt;
  std::string tag;
  for (const char c : locale) {
    if (c == '_' || c == '-') {
      if (tag.empty() || tag.back() == '-') return std::nullopt;
      tag += '-';
    } else if (is_ascii_alnum(c)) {
      tag += c;
    } else {
      return std::nullopt;
    }
  }
  if (tag.back() == '-') return std::nullopt;
  return tag;
}

}  // namespace ondrava
