#pragma once

// A URL parsed by the basic URL parser of the WHATWG URL Standard. Hosts are
// ASCII only: input whose host needs IDNA processing is refused with an error
// that says so, never turned into a wrong URL.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace ondrava {

class Url {
 public:
  // The components as the URL Standard's API getters serialise them.
  std::string href() const;
  std::string protocol() const;  // scheme followed by ":"
  std::string username() const;
  std::string password() const;
  std::string host() const;  // hostname plus ":port" when a port is set
  std::string hostname() const;
  std::string port() const;  // empty when the port is the default or absent
  std::string pathname() const;
  std::string search() const;  // "?..." or empty
  std::string hash() const;    // "#..." or empty
  std::string origin() const;  // ASCII serialisation; "null" for opaque origins

  const std::string& scheme() const { return scheme_; }
  bool has_host() const { return host_.has_value(); }
  std::optional<std::uint16_t> port_number() const { return port_; }
  bool is_special() const;

  friend bool operator==(const Url&, const Url&) = default;

 private:
  friend class UrlParser;

  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;  // serialised host ("[::1]" for IPv6)
  std::optional<std::uint16_t> port_;
  bool opaque_path_ = false;
  std::string path_;  // serialised path ("/a/b" or the opaque path)
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// Largest input the parser accepts; longer text is refused, not truncated.
inline constexpr std::size_t max_url_length = 2 * 1024 * 1024;

// Parses `input` against an optional `base`. Every input gives a URL or an error
// with a description; leading and trailing C0 controls and spaces are stripped,
// tabs and newlines removed, as the standard prescribes.
Result<Url> parse_url(std::string_view input, const Url* base = nullptr);

}  // namespace ondrava
