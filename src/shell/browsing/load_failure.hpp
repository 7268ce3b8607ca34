#pragma once

// What the window does when a top-level page cannot be loaded: which failures
// replace the engine's own message with the product's error page, what that
// page says, and when the page that failed is tried again. Backends translate
// their engine's errors into a LoadFailureKind and do what the plan says.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "shell/browsing/texts.hpp"

namespace ondrava::shell {

enum class LoadFailureKind {
  cancelled,          // a newer navigation or the user's Stop replaced the load
  handled_elsewhere,  // the engine turned the load into a download or a plug-in
  offline,            // no route to the network
  name_not_found,     // the host name does not resolve
  connection_refused,
  connection_reset,
  timed_out,
  tls,            // the server's certificate or the TLS handshake failed
  other_network,  // a network failure the engine did not name more closely
};

struct LoadFailure {
  LoadFailureKind kind = LoadFailureKind::other_network;
  std::string url;             // the top-level address that failed
  std::string engine_message;  // untrusted: only ever shown as escaped text
};

enum class AutomaticRetry { on_schedule, on_network_change_only, never };

struct ErrorPagePlan {
  std::string_view heading;
  std::string_view explanation;
  AutomaticRetry retry = AutomaticRetry::on_schedule;
  std::string_view action = texts::try_again;  // the button that loads the page again
};

// nullopt keeps the engine's own behaviour (nothing to tell the user).
std::optional<ErrorPagePlan> error_page_plan(LoadFailureKind kind);

// The page shown when a page's process kept dying (see page_recovery.hpp).
ErrorPagePlan stopped_page_plan();

// Only web pages (http and https) are replaced by the error page and retried;
// a link to another scheme that fails keeps the engine's behaviour.
bool error_page_applies_to(std::string_view url);

// The wait before automatic retry number `attempt` (counted from 0): doubles
// from one second and stops growing at thirty.
std::chrono::seconds retry_delay(unsigned attempt);

// Text made safe for HTML text and quoted attribute values.
std::string escape_html(std::string_view text);

// The error page: `page_template` is the bundle's error page, whose
// placeholders {{heading}}, {{explanation}}, {{detail}}, {{address}},
// {{action}} and {{retry_seconds}} are replaced, escaped, in one pass (a value that itself
// looks like a placeholder stays text). The engine's message and the address
// are cut to a bounded length first. No retry delay leaves {{retry_seconds}}
// empty, which the page reads as "no automatic retry".
std::string render_error_page(std::string_view page_template, const LoadFailure& failure,
                              const ErrorPagePlan& plan,
                              std::optional<std::chrono::seconds> next_retry);

// Where the error page lives in the content bundle.
inline constexpr std::string_view error_page_key = "/error.html";

}  // namespace ondrava::shell
