#include <string>

#include "permissions/check_call.hpp"

namespace ondrava::permissions {

// A port makes a different origin, so "ondrava.localhost:8080" is not the
// shell's local content even though scheme and host agree.
CallOrigin classify_origin(const Url& page_url, std::span<const LocalOrigin> local_origins) {
  if (page_url.has_host() && !page_url.port_number()) {
    const std::string hostname = page_url.hostname();
    for (const LocalOrigin& local : local_origins) {
      if (page_url.scheme() == local.scheme && hostname == local.host) {
        return LocalPage{};
      }
    }
  }
  return RemotePage{page_url.href()};
}

CallOrigin classify_origin(std::string_view page_url, std::span<const LocalOrigin> local_origins) {
  auto parsed = parse_url(page_url);
  if (!parsed) {
    return RemotePage{std::string(page_url)};
  }
  return classify_origin(*parsed, local_origins);
}

}  // namespace ondrava::permissions
