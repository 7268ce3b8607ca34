#include "shell/browsing/page_recovery.hpp"

#include <algorithm>
#include <utility>

namespace ondrava::shell {

using RecoveryKind = RecoveryCommand::Kind;

PageRecovery::PageRecovery(std::string start_url) : start_url_(std::move(start_url)) {}

RecoveryCommands PageRecovery::clear_notice() {
  const Notice was = std::exchange(notice_, Notice::none);
  if (was == Notice::timing) return {{RecoveryKind::cancel_notice_timer}};
  if (was == Notice::shown) return {{RecoveryKind::hide_notice}};
  return {};
}

RecoveryCommands PageRecovery::page_committed(std::string_view url) {
  page_url_ = url;
  responsiveness_ = Responsiveness::responsive;
  return clear_notice();
}

RecoveryCommands PageRecovery::process_ended(ProcessEnd end, TimePoint now) {
  RecoveryCommands commands = clear_notice();
  responsiveness_ = Responsiveness::responsive;
  const bool requested = std::exchange(reload_requested_, false);
  const std::string& url = page_url_.empty() ? start_url_ : page_url_;
  if (end == ProcessEnd::ended_on_request) {
    // Only our own request reloads: an end asked for elsewhere (the window
    // going away) must not bring a page back.
    if (requested) commands.push_back({RecoveryKind::load_page, url});
    return commands;
  }
  while (!deaths_.empty() && now - deaths_.front() >= death_window) deaths_.pop_front();
  deaths_.push_back(now);
  // The deaths stay counted after the stopped page: a Reload that dies again
  // within the minute shows the stopped page again rather than start a loop.
  const RecoveryKind kind = deaths_.size() >= deaths_before_giving_up
                                ? RecoveryKind::show_stopped_page
                                : RecoveryKind::load_page;
  commands.push_back({kind, url});
  return commands;
}

RecoveryCommands PageRecovery::responsiveness_changed(Responsiveness responsiveness,
                                                      std::chrono::milliseconds engine_wait) {
  if (responsiveness == responsiveness_) return {};
  responsiveness_ = responsiveness;
  if (responsiveness == Responsiveness::responsive) return clear_notice();
  RecoveryCommands commands = clear_notice();
  notice_ = Notice::timing;
  commands.push_back({RecoveryKind::start_notice_timer,
                      {},
                      std::max(std::chrono::milliseconds{0}, notice_after - engine_wait)});
  return commands;
}

RecoveryCommands PageRecovery::notice_timer_fired() {
  if (notice_ != Notice::timing || responsiveness_ != Responsiveness::unresponsive) return {};
  notice_ = Notice::shown;
  return {{RecoveryKind::show_notice}};
}

RecoveryCommands PageRecovery::wait_chosen() {
  if (notice_ != Notice::shown) return {};
  // Waiting gives the page another full period before it is named again.
  notice_ = Notice::timing;
  return {{RecoveryKind::hide_notice}, {RecoveryKind::start_notice_timer, {}, notice_after}};
}

RecoveryCommands PageRecovery::reload_chosen() {
  if (notice_ != Notice::shown) return {};
  notice_ = Notice::none;
  reload_requested_ = true;
  return {{RecoveryKind::hide_notice}, {RecoveryKind::end_page_process}};
}

}  // namespace ondrava::shell
