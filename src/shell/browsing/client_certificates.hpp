#pragma once

// A server that asks for a client certificate: the user chooses the file that
// holds it, or none, in which case the load goes on without one.

#include <string>
#include <string_view>

namespace ondrava::shell {

// The title of the choice: names the server the certificate is for. `host`
// comes from the network and is shown as plain text only.
std::string client_certificate_prompt(std::string_view host);

}  // namespace ondrava::shell
