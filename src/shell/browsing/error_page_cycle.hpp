#pragma once

// The error page's cycle in one web view: which failed load it replaces, when
// the failed page is tried again, and how the engine's own reloads of the
// error page are turned into real retries. Backends report the engine's load
// events and carry out the commands; the machine owns no timer.
//
// The error page stands in for the failed page in the engine's history, at
// the failed address, so that it is classified as that remote page (no bridge
// rights) and a reload (or "Try again", which loads the same address) would
// only show it again: the failed address is loaded afresh instead.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/browsing/load_failure.hpp"

namespace ondrava::shell {

struct BrowsingCommand {
  enum class Kind {
    show_page,  // show `html` standing at `url` (replaces the failed load)
    load,       // load `url` afresh
    reload,     // the engine's reload of the current page
    reload_bypassing_cache,
    schedule_retry,  // call retry_due after `delay`, replacing any scheduled retry
    cancel_retry,
  };
  BrowsingCommand(Kind what, std::string address = {}, std::string page = {},
                  std::chrono::milliseconds after = {})
      : kind(what), url(std::move(address)), html(std::move(page)), delay(after) {}

  Kind kind;
  std::string url;
  std::string html;
  std::chrono::milliseconds delay;

  bool operator==(const BrowsingCommand&) const = default;
};

using BrowsingCommands = std::vector<BrowsingCommand>;

enum class NavigationVerdict { allow, ignore };

struct NavigationAnswer {
  NavigationVerdict verdict = NavigationVerdict::allow;
  BrowsingCommands commands;
};

enum class ReloadKind { normal, bypassing_cache };

// One per web view. Threads: the UI thread only.
class ErrorPageCycle {
 public:
  // `page_template`: the bundle's error page; empty keeps the engine's own
  // messages (no failure is replaced).
  explicit ErrorPageCycle(std::string page_template);

  // A top-level load failed. Empty commands: the engine's own handling stays.
  BrowsingCommands load_failed(const LoadFailure& failure);
  // A top-level load started (the user's or the page's): it replaces a
  // pending automatic retry.
  BrowsingCommands load_started();
  // A top-level document committed; `url` is the view's address.
  BrowsingCommands load_committed(std::string_view url);
  // A top-level navigation to `url` waits for the window's decision.
  NavigationAnswer navigation_requested(std::string_view url);
  BrowsingCommands retry_due();
  // The network came back (a usable route, not only the local one).
  BrowsingCommands network_available();
  // The user asked for a reload (a key or a menu).
  BrowsingCommands reload_requested(ReloadKind kind);

  // Loads `url` afresh, leaving the error page if one is shown (a page whose
  // process died, brought back).
  BrowsingCommands load_again(std::string_view url);
  // The page that says `url` stopped working, with no automatic retry.
  BrowsingCommands show_stopped_page(std::string_view url);

  bool showing_error_page() const { return showing_; }

 private:
  BrowsingCommands show(const LoadFailure& failure, const ErrorPagePlan& plan);
  BrowsingCommands retry_now();

  std::string template_;
  std::string failed_url_;  // the error page stands here; the next retry loads it
  AutomaticRetry retry_mode_ = AutomaticRetry::on_schedule;
  unsigned attempt_ = 0;
  std::chrono::seconds next_delay_{0};
  bool page_pending_ = false;  // asked for, not committed yet
  bool showing_ = false;
  bool retrying_ = false;                // our own load of the failed address is under way
  bool retry_decision_pending_ = false;  // its navigation decision is still to come
  bool retry_scheduled_ = false;
};

}  // namespace ondrava::shell
