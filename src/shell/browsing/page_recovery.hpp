#pragma once

// What a window does when the process behind its page dies or stops answering.
// A dead page is loaded again by itself, unless it keeps dying, when a page
// says so instead of looping. A page that stops answering is only named: the
// user chooses between waiting and reloading, because a long script may still
// finish and a guess would throw away the user's unsaved work.
//
// Backends report the engine's events and carry out the commands; the machine
// owns no timer and reads no clock, so every case runs in a table.

#include <chrono>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ondrava::shell {

enum class ProcessEnd {
  crashed,
  ended_for_memory,  // the system ended it to free memory
  ended_on_request,  // the window ended it itself (the notice's Reload)
};

enum class Responsiveness { responsive, unresponsive };

struct RecoveryCommand {
  enum class Kind {
    load_page,           // load `url` afresh in a new page process
    show_stopped_page,   // the page that says `url` stopped working, with a Reload button
    start_notice_timer,  // call notice_timer_fired after `delay`, replacing any running timer
    cancel_notice_timer,
    show_notice,  // "not responding", with Wait and Reload
    hide_notice,
    end_page_process,  // then report process_ended(ended_on_request)
  };
  RecoveryCommand(Kind what, std::string address = {}, std::chrono::milliseconds after = {})
      : kind(what), url(std::move(address)), delay(after) {}

  Kind kind;
  std::string url;
  std::chrono::milliseconds delay;

  bool operator==(const RecoveryCommand&) const = default;
};

using RecoveryCommands = std::vector<RecoveryCommand>;

// One per web view. Threads: the UI thread only.
class PageRecovery {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  // How long a page may not answer before the notice names it.
  static constexpr std::chrono::milliseconds notice_after{10'000};
  // Deaths within this window count towards giving up.
  static constexpr std::chrono::seconds death_window{60};
  static constexpr std::size_t deaths_before_giving_up = 3;

  // `start_url` is reloaded when a page dies before any committed.
  explicit PageRecovery(std::string start_url);

  // A top-level document committed at `url` (also the error and stopped
  // pages, which stand at the address they replace). Its process answered.
  RecoveryCommands page_committed(std::string_view url);

  RecoveryCommands process_ended(ProcessEnd end, TimePoint now);

  // `engine_wait` is how long the engine had already waited for the page
  // when it reported it unresponsive; the notice comes at notice_after in all.
  RecoveryCommands responsiveness_changed(Responsiveness responsiveness,
                                          std::chrono::milliseconds engine_wait);
  RecoveryCommands notice_timer_fired();

  // The notice's buttons. Stale clicks (no notice shown) do nothing.
  RecoveryCommands wait_chosen();
  RecoveryCommands reload_chosen();

  const std::string& page_url() const { return page_url_; }

 private:
  enum class Notice { none, timing, shown };

  RecoveryCommands clear_notice();

  std::string start_url_;
  std::string page_url_;  // the last committed address; empty before the first
  std::deque<TimePoint> deaths_;
  Notice notice_ = Notice::none;
  Responsiveness responsiveness_ = Responsiveness::responsive;
  bool reload_requested_ = false;
};

}  // namespace ondrava::shell
