#include "shell/browsing/client_certificates.hpp"

#include <algorithm>

#include "shell/browsing/texts.hpp"

namespace ondrava::shell {

std::string client_certificate_prompt(std::string_view host) {
  // A host name has no control characters; one that does is cut there rather
  // than let it shape the title.
  const auto end = std::find_if(host.begin(), host.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
  });
  std::string shown(host.begin(), end);
  if (shown.size() > 253) shown.resize(253);
  return std::string(texts::choose_client_certificate) + shown;
}

}  // namespace ondrava::shell
