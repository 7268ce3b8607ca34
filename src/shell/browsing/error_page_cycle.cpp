#include "shell/browsing/error_page_cycle.hpp"

#include <utility>

namespace ondrava::shell {

using BrowsingKind = BrowsingCommand::Kind;

namespace {

void cancel_into(BrowsingCommands& commands, bool& scheduled) {
  if (std::exchange(scheduled, false)) commands.push_back({BrowsingKind::cancel_retry});
}

}  // namespace

ErrorPageCycle::ErrorPageCycle(std::string page_template) : template_(std::move(page_template)) {}

BrowsingCommands ErrorPageCycle::show(const LoadFailure& failure, const ErrorPagePlan& plan) {
  if (template_.empty() || !error_page_applies_to(failure.url)) return {};
  BrowsingCommands commands;
  cancel_into(commands, retry_scheduled_);
  // A failure of a page other than the one being retried starts a new count.
  if (failure.url != failed_url_) attempt_ = 0;
  failed_url_ = failure.url;
  retrying_ = false;
  retry_mode_ = plan.retry;
  std::optional<std::chrono::seconds> delay;
  if (plan.retry == AutomaticRetry::on_schedule) delay = retry_delay(attempt_);
  next_delay_ = delay.value_or(std::chrono::seconds{0});
  page_pending_ = true;
  commands.push_back(
      {BrowsingKind::show_page, failure.url, render_error_page(template_, failure, plan, delay)});
  return commands;
}

BrowsingCommands ErrorPageCycle::load_failed(const LoadFailure& failure) {
  const std::optional<ErrorPagePlan> plan = error_page_plan(failure.kind);
  if (!plan) return {};
  return show(failure, *plan);
}

BrowsingCommands ErrorPageCycle::load_started() {
  BrowsingCommands commands;
  cancel_into(commands, retry_scheduled_);
  return commands;
}

BrowsingCommands ErrorPageCycle::load_committed(std::string_view url) {
  BrowsingCommands commands;
  if (page_pending_) {
    page_pending_ = false;
    showing_ = true;
    if (retry_mode_ == AutomaticRetry::on_schedule) {
      retry_scheduled_ = true;
      commands.push_back({BrowsingKind::schedule_retry, {}, {}, next_delay_});
    }
    return commands;
  }
  const bool retried = std::exchange(retrying_, false);
  // The engine reloading its copy of the error page (its history entry
  // stands at the failed address) shows the same failure again.
  if (!retried && showing_ && url == failed_url_) return commands;
  showing_ = false;
  attempt_ = 0;
  failed_url_.clear();
  return commands;
}

NavigationAnswer ErrorPageCycle::navigation_requested(std::string_view url) {
  if (std::exchange(retry_decision_pending_, false)) return {};
  if (!showing_ || url != failed_url_) return {};
  // Loading cannot start inside the decision: the retry comes right after.
  NavigationAnswer answer{NavigationVerdict::ignore, {}};
  retry_scheduled_ = true;
  answer.commands.push_back({BrowsingKind::schedule_retry, {}, {}, std::chrono::milliseconds{0}});
  return answer;
}

BrowsingCommands ErrorPageCycle::retry_now() {
  BrowsingCommands commands;
  cancel_into(commands, retry_scheduled_);
  if (failed_url_.empty()) return commands;
  ++attempt_;
  retrying_ = true;
  retry_decision_pending_ = true;
  commands.push_back({BrowsingKind::load, failed_url_});
  return commands;
}

BrowsingCommands ErrorPageCycle::retry_due() {
  retry_scheduled_ = false;
  return retry_now();
}

BrowsingCommands ErrorPageCycle::network_available() {
  // A change of network is what a failed page was waiting for.
  if (!showing_ || retry_mode_ == AutomaticRetry::never) return {};
  return retry_now();
}

BrowsingCommands ErrorPageCycle::reload_requested(ReloadKind kind) {
  if (showing_) return retry_now();
  return {
      {kind == ReloadKind::normal ? BrowsingKind::reload : BrowsingKind::reload_bypassing_cache}};
}

BrowsingCommands ErrorPageCycle::load_again(std::string_view url) {
  if (showing_ || page_pending_) {
    failed_url_ = url;
    page_pending_ = false;
    return retry_now();
  }
  BrowsingCommands commands;
  cancel_into(commands, retry_scheduled_);
  commands.push_back({BrowsingKind::load, std::string(url)});
  return commands;
}

BrowsingCommands ErrorPageCycle::show_stopped_page(std::string_view url) {
  LoadFailure failure;
  failure.url = url;
  failure.engine_message = "The page's process ended unexpectedly.";
  return show(failure, stopped_page_plan());
}

}  // namespace ondrava::shell
