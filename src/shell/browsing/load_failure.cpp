/*
 * Turns the kind of a load failure into the texts and retry mode of an error page, and fills the
 * page template with them. The plan from error_page_plan or stopped_page_plan goes into
 * render_error_page together with the failure, where each known placeholder is looked up, cut if
 * it came from outside the plan, and escaped on its way into the page.
 */
#include "shell/browsing/load_failure.hpp"

#include <algorithm>

#include "shell/browsing/texts.hpp"
#include "support/text.hpp"

namespace ondrava::shell {

namespace {

// Engine messages are a line or two; anything longer is cut rather than shown.
constexpr std::size_t max_detail_bytes = 512;
// Both limits count bytes before escaping, so the text in the page can be longer: 2048 ampersands
// become 10240 bytes.
constexpr std::size_t max_address_bytes = 2048;

// Cuts at a character boundary so that no half UTF-8 sequence is left.
std::string_view cut_utf8(std::string_view message, std::size_t limit) {
  if (message.size() <= limit) return message;
  return message.substr(0, text::utf8_boundary_at_or_before(message, limit));
}

}  // namespace

std::optional<ErrorPagePlan> error_page_plan(LoadFailureKind kind) {
  switch (kind) {
    case LoadFailureKind::cancelled:
    case LoadFailureKind::handled_elsewhere:
      return std::nullopt;
    case LoadFailureKind::offline:
      return ErrorPagePlan{texts::offline_heading, texts::offline_explanation};
    case LoadFailureKind::name_not_found:
      return ErrorPagePlan{texts::name_not_found_heading, texts::name_not_found_explanation};
    case LoadFailureKind::connection_refused:
      return ErrorPagePlan{texts::refused_heading, texts::refused_explanation};
    case LoadFailureKind::connection_reset:
      return ErrorPagePlan{texts::reset_heading, texts::reset_explanation};
    case LoadFailureKind::timed_out:
      return ErrorPagePlan{texts::timed_out_heading, texts::timed_out_explanation};
    case LoadFailureKind::tls:
      // Retrying on a timer cannot fix a certificate, and no way around the
      // check is ever offered: the page has no button for it.
      return ErrorPagePlan{texts::insecure_heading, texts::insecure_explanation,
                           AutomaticRetry::on_network_change_only};
    case LoadFailureKind::other_network:
      return ErrorPagePlan{texts::network_error_heading, texts::network_error_explanation};
  }
  // The switch has no default label, so a compiler can warn about a kind without a case; a value
  // outside the enum ends here and is treated as nothing to show.
  return std::nullopt;
}

ErrorPagePlan stopped_page_plan() {
  return ErrorPagePlan{texts::stopped_heading, texts::stopped_explanation, AutomaticRetry::never,
                       texts::reload_button};
}

bool error_page_applies_to(std::string_view url) {
  return text::ascii_starts_with_ignoring_case(url, "https://") ||
         text::ascii_starts_with_ignoring_case(url, "http://");
}

std::chrono::seconds retry_delay(unsigned attempt) {
  constexpr std::chrono::seconds cap{30};
  // The waits run 1, 2, 4, 8, 16 and then 30 seconds. Returning early also keeps the shift small:
  // attempts grow without a limit here, and a shift by 64 or more would be undefined.
  if (attempt >= 5) return cap;
  return std::min(cap, std::chrono::seconds{1LL << attempt});
}

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Works on one input character at a time, so the ampersand of an entity just written is not
    // escaped again.
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '\0':
        out += "\xEF\xBF\xBD";
        break;  // U+FFFD: a NUL must not cut the page
      default:
        out += c;
    }
  }
  return out;
}

std::string render_error_page(std::string_view page_template, const LoadFailure& failure,
                              const ErrorPagePlan& plan,
                              std::optional<std::chrono::seconds> next_retry) {
  // Must outlive the lambda, which hands out views: a string built inside it would be gone before
  // escape_html reads it.
  const std::string retry_seconds = next_retry ? std::to_string(next_retry->count()) : "";
  auto value_of = [&](std::string_view name) -> std::optional<std::string_view> {
    if (name == "heading") return plan.heading;
    if (name == "explanation") return plan.explanation;
    // Cut before escaping, since a cut afterwards could split an entity and leave "&am" in the
    // page.
    if (name == "detail") return cut_utf8(failure.engine_message, max_detail_bytes);
    if (name == "address") return cut_utf8(failure.url, max_address_bytes);
    if (name == "action") return plan.action;
    if (name == "retry_seconds") return retry_seconds;
    return std::nullopt;
  };

  std::string page;
  page.reserve(page_template.size() + 1024);
  std::size_t cursor = 0;
  while (cursor < page_template.size()) {
    const std::size_t open = page_template.find("{{", cursor);
    if (open == std::string_view::npos) break;
    const std::size_t close = page_template.find("}}", open + 2);
    // An opening without a closing pair ends the search, and the append after the loop copies it
    // unchanged with the rest of the template.
    if (close == std::string_view::npos) break;
    page.append(page_template.substr(cursor, open - cursor));
    // An unknown name, such as {{other}}, is copied with its braces instead of being dropped.
    if (auto value = value_of(page_template.substr(open + 2, close - open - 2))) {
      page += escape_html(*value);
    } else {
      page.append(page_template.substr(open, close + 2 - open));
    }
    cursor = close + 2;
  }
  page.append(page_template.substr(std::min(cursor, page_template.size())));
  return page;
}

}  // namespace ondrava::shell
