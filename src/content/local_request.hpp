#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "content/content_bundle.hpp"
#include "descriptor/security_settings.hpp"
#include "parsers/url.hpp"

namespace ondrava {

// Name of the local content scheme; also the first label of the local host.
inline constexpr std::string_view local_scheme_name = "ondrava";

struct LocalResponse {
  int status = 200;
  std::string reason;                                        // set by checked_local_response
  std::vector<std::pair<std::string, std::string>> headers;  // in order
  std::vector<std::uint8_t> body;
};

// Answers one request a web view makes to the local origin. `local_origin` is
// the origin's form on this platform, "http://ondrava.localhost" (or https) on
// Windows and "ondrava://localhost" on Linux. Every input gives a 200 or a 500
// answer. A URL on another host, one that only begins like the local origin
// ("ondrava://localhostx", a port after the host), or one longer than 64 KiB is
// answered as the local root. Safe to call from any thread.
LocalResponse answer_local_request(const ContentBundle& bundle, const SecuritySettings& security,
                                   std::string_view local_origin, std::string_view url,
                                   std::string_view window_origin);

// `response` as the shell answers a local request and every backend hands it
// to its engine, copied unchanged: a
// status outside 100-599 becomes 500, and the reason phrase is the status's
// (reason_phrase). An answer with a header whose name is empty or not an HTTP
// token (a colon, white space, a control character), or whose value holds a
// control character other than a tab, becomes a plain 500 answer: such a
// header cannot be passed on as it is, engines cut or refuse it differently,
// and leaving it out could drop a content policy without a trace.
LocalResponse checked_local_response(LocalResponse response);

// The reason phrase of the statuses local answers use; empty for others,
// which HTTP allows.
std::string_view reason_phrase(int status);

// The origin text sent with every local answer of a web view, from its start
// URL: "null" for data URLs and URLs without a host; "http(s)://<scheme>.localhost"
// for other schemes than http and https (https when `local_https` is set);
// otherwise scheme://host with ":port" for a non-default port.
std::string window_origin(const Url& start_url, bool local_https);

}  // namespace ondrava
