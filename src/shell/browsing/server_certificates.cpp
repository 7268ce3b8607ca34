/*
 * Decides whether a refused server certificate replaces the page with the error page. A start
 * records the address, a refusal matching it is remembered with its problems, and the completion
 * turns that into a command or an empty answer. A redirect counts as a new start, so it drops an
 * earlier refusal.
 */
#include "shell/browsing/server_certificates.hpp"

#include <optional>
#include <utility>

#include "shell/browsing/load_failure.hpp"

namespace ondrava::shell {

namespace {

// The request of a navigation carries no fragment, while the navigation's
// address may.
std::string_view without_fragment(std::string_view url) {
  return url.substr(0, url.find('#'));
}

}  // namespace

ServerCertificateErrors::ServerCertificateErrors(std::string page_template)
    : template_(std::move(page_template)) {}

void ServerCertificateErrors::navigation_started(std::string_view url) {
  navigating_to_ = url;
  refused_url_.clear();
  problems_.clear();
}

void ServerCertificateErrors::certificate_refused(
    std::string_view url, std::span<const texts::CertificateProblem> problems) {
  // Refusals for images or frames at other addresses stop here, as does one arriving after the
  // completion. A navigation to "/a#top" matches a refusal of "/a".
  if (navigating_to_.empty() || without_fragment(url) != without_fragment(navigating_to_)) return;
  refused_url_ = navigating_to_;
  problems_.assign(problems.begin(), problems.end());
}

BrowsingCommands ServerCertificateErrors::navigation_completed(NavigationOutcome outcome) {
  // Taken and cleared before the early returns, so no outcome leaves a refusal behind for a later
  // completion.
  const std::string refused = std::exchange(refused_url_, {});
  navigating_to_.clear();
  if (refused.empty() || outcome == NavigationOutcome::succeeded || template_.empty()) return {};
  const std::optional<ErrorPagePlan> plan = error_page_plan(LoadFailureKind::tls);
  if (!plan || !error_page_applies_to(refused)) return {};
  const LoadFailure failure{LoadFailureKind::tls, refused, texts::certificate_problems(problems_)};
  return {{BrowsingCommand::Kind::show_page, refused,
           render_error_page(template_, failure, *plan, std::nullopt)}};
}

}  // namespace ondrava::shell
