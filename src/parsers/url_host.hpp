#pragma once

// Host parsing for URLs: domains, IPv4 and IPv6 addresses and opaque hosts.

#include <string>
#include <string_view>

#include "support/result.hpp"

namespace ondrava::url_detail {

// Special schemes have domain or IP hosts; every other scheme an opaque host.
enum class HostKind { Special, Opaque };

// Parses the host text between the authority's "@" and port and returns its
// serialisation ("[::1]" for IPv6, dotted decimal for IPv4).
Result<std::string> parse_host(std::string_view input, HostKind kind);

}  // namespace ondrava::url_detail
