#pragma once

#include <string>
#include <string_view>

#include "content/content_bundle.hpp"
#include "descriptor/security_settings.hpp"

namespace ondrava {

// The Content-Security-Policy header of a bundled page: `policy` with the
// bundle's source hashes for `page_key` (and its global ones) added to the
// script sources, unless `untouched` keeps "script-src" as written. A policy
// without "script-src" gets one that starts from its "default-src", so the
// hashes widen nothing the policy denied; a policy with neither restricts no
// script, and adding hashes would then restrict them.
std::string content_policy_header(const ContentPolicy& policy, const PolicyUntouched& untouched,
                                  const ContentBundle& bundle, std::string_view page_key);

}  // namespace ondrava
