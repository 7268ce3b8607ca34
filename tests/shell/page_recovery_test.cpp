/*
 * Runs PageRecovery as a pure state machine: events go in, and each call returns the commands the
 * caller has to carry out, such as loading a page or starting a timer. No browser, clock or timer
 * is involved, because times are passed in and the timer firing is just another event. Each case
 * is a list of steps fed in order to one machine, so a step's expected commands depend on the
 * steps before it.
 */
#include "shell/browsing/page_recovery.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ondrava::shell {
namespace {

using namespace std::chrono_literals;
using Kind = RecoveryCommand::Kind;

// The address given to the machine at construction, which it falls back on until a page has been
// committed.
constexpr std::string_view start = "https://app.test/login.php";
constexpr std::string_view work = "https://app.test/app.php";

enum class Event {
  commit,  // text: the address
  crash,   // at: seconds since the machine was made
  out_of_memory,
  ended_on_request,
  unresponsive,  // wait: what the engine had waited already
  responsive,
  timer,
  wait,
  reload,
};

// The fields are ordered so that a step can leave off what its event does not use. An empty
// expected list is a real check: the event must produce no commands.
struct Step {
  Event event;
  RecoveryCommands expected;
  std::string_view url = {};
  std::chrono::seconds at{0};
  std::chrono::milliseconds wait{0};
};

// Translates one table row into the matching call. Only the process events use now, and only the
// responsiveness events use wait.
RecoveryCommands feed(PageRecovery& recovery, const Step& step) {
  // Adds a fixed hour so that step times do not sit at the clock's zero point; the same offset for
  // each step leaves the gaps between them unchanged.
  const PageRecovery::TimePoint now = PageRecovery::TimePoint{} + 1h + step.at;
  switch (step.event) {
    case Event::commit:
      return recovery.page_committed(step.url);
    case Event::crash:
      return recovery.process_ended(ProcessEnd::crashed, now);
    case Event::out_of_memory:
      return recovery.process_ended(ProcessEnd::ended_for_memory, now);
    case Event::ended_on_request:
      return recovery.process_ended(ProcessEnd::ended_on_request, now);
    case Event::unresponsive:
      return recovery.responsiveness_changed(Responsiveness::unresponsive, step.wait);
    case Event::responsive:
      return recovery.responsiveness_changed(Responsiveness::responsive, step.wait);
    case Event::timer:
      return recovery.notice_timer_fired();
    case Event::wait:
      return recovery.wait_chosen();
    case Event::reload:
      return recovery.reload_chosen();
  }
  // Not reached for the listed events, since each case returns; it gives the function a result for
  // other values.
  return {};
}

RecoveryCommand load(std::string_view url) {
  return {Kind::load_page, std::string(url)};
}
RecoveryCommand stopped(std::string_view url) {
  return {Kind::show_stopped_page, std::string(url)};
}
RecoveryCommand timer_in(std::chrono::milliseconds delay) {
  return {Kind::start_notice_timer, {}, delay};
}
// These commands carry neither an address nor a delay, so one constant of each is enough.
const RecoveryCommand show{Kind::show_notice};
const RecoveryCommand hide{Kind::hide_notice};
const RecoveryCommand cancel_timer{Kind::cancel_notice_timer};
const RecoveryCommand end_process{Kind::end_page_process};

struct Case {
  const char* name;
  std::vector<Step> steps;
};

// Covers two rules and how they meet. Deaths: the third within a minute shows the stopped page
// instead of loading again. With deaths at 0, 30 and 60 seconds the first has expired, so the page
// is loaded, but one at 61 joins those at 30 and 60 and gives up. Hangs: the notice is due ten
// seconds after answers stopped, less what the engine already waited, so 3 seconds waited leaves a
// timer of 7 and 12 waited leaves 0.
TEST(PageRecovery, EventSequences) {
  // A process ended through Reload is not counted as a death, and the page is loaded only when
  // that end is reported. If a crash arrives first, it does the loading and the later report
  // yields nothing, so the page is not loaded twice. A timer that fires after its notice was
  // cancelled must also yield nothing.
  const std::vector<Case> cases = {
      {"a dead page is loaded again at the address it showed",
       {{Event::commit, {}, work}, {Event::crash, {load(work)}, {}, 5s}}},
      {"a page that dies before any commit brings the start page back",
       {{Event::crash, {load(start)}}}},
      {"the system ending the page for memory counts as a death",
       {{Event::commit, {}, work},
        {Event::out_of_memory, {load(work)}, {}, 1s},
        {Event::crash, {load(work)}, {}, 2s},
        {Event::out_of_memory, {stopped(work)}, {}, 3s}}},
      {"the third death within a minute gives up",
       {{Event::commit, {}, work},
        {Event::crash, {load(work)}, {}, 0s},
        {Event::commit, {}, work},
        {Event::crash, {load(work)}, {}, 30s},
        {Event::commit, {}, work},
        {Event::crash, {stopped(work)}, {}, 59s}}},
      {"deaths older than a minute are forgotten",
       {{Event::commit, {}, work},
        {Event::crash, {load(work)}, {}, 0s},
        {Event::crash, {load(work)}, {}, 30s},
        {Event::crash, {load(work)}, {}, 60s},
        {Event::crash, {stopped(work)}, {}, 61s}}},
      {"a Reload of the stopped page that dies at once shows it again, no loop",
       {{Event::commit, {}, work},
        {Event::crash, {load(work)}, {}, 0s},
        {Event::crash, {load(work)}, {}, 1s},
        {Event::crash, {stopped(work)}, {}, 2s},
        {Event::commit, {}, work},
        {Event::crash, {stopped(work)}, {}, 10s}}},
      {"the notice comes ten seconds after the page stopped answering",
       {{Event::commit, {}, work},
        {Event::unresponsive, {timer_in(7s)}, {}, {}, 3s},
        {Event::timer, {show}}}},
      {"an engine that waited longer than the limit gets the notice at once",
       {{Event::unresponsive, {timer_in(0ms)}, {}, {}, 12s}, {Event::timer, {show}}}},
      {"a page that recovers before the notice is never named",
       {{Event::unresponsive, {timer_in(7s)}, {}, {}, 3s},
        {Event::responsive, {cancel_timer}},
        {Event::timer, {}}}},
      {"a page that recovers after the notice takes it away",
       {{Event::unresponsive, {timer_in(7s)}, {}, {}, 3s},
        {Event::timer, {show}},
        {Event::responsive, {hide}},
        {Event::wait, {}},
        {Event::reload, {}}}},
      {"a repeated report of the same state restarts nothing",
       {{Event::unresponsive, {timer_in(7s)}, {}, {}, 3s},
        {Event::unresponsive, {}, {}, {}, 3s},
        {Event::responsive, {cancel_timer}},
        {Event::responsive, {}}}},
      {"Wait hides the notice and gives the page another full period",
       {{Event::unresponsive, {timer_in(7s)}, {}, {}, 3s},
        {Event::timer, {show}},
        {Event::wait, {hide, timer_in(10s)}},
        {Event::timer, {show}}}},
      {"Reload ends the process and loads the page it showed",
       {{Event::commit, {}, work},
        {Event::unresponsive, {timer_in(7s)}, {}, {}, 3s},
        {Event::timer, {show}},
        {Event::reload, {hide, end_process}},
        {Event::ended_on_request, {load(work)}},
        {Event::reload, {}}}},
      {"ending a hung page on request is not a death",
       {{Event::commit, {}, work},
        {Event::crash, {load(work)}, {}, 0s},
        {Event::crash, {load(work)}, {}, 1s},
        {Event::unresponsive, {timer_in(7s)}, {}, {}, 3s},
        {Event::timer, {show}},
        {Event::reload, {hide, end_process}},
        {Event::ended_on_request, {load(work)}, {}, 12s}}},
      {"an end asked for elsewhere brings nothing back",
       {{Event::commit, {}, work}, {Event::ended_on_request, {}}}},
      {"a hung page that crashes loses its notice and comes back",
       {{Event::commit, {}, work},
        {Event::unresponsive, {timer_in(7s)}, {}, {}, 3s},
        {Event::timer, {show}},
        {Event::crash, {hide, load(work)}},
        {Event::timer, {}},
        {Event::wait, {}}}},
      {"a crash while our own end is pending counts once and loads once",
       {{Event::commit, {}, work},
        {Event::unresponsive, {timer_in(7s)}, {}, {}, 3s},
        {Event::timer, {show}},
        {Event::reload, {hide, end_process}},
        {Event::crash, {load(work)}},
        {Event::ended_on_request, {}}}},
      {"a new document answers for its process: the timer stops",
       {{Event::commit, {}, work},
        {Event::unresponsive, {timer_in(7s)}, {}, {}, 3s},
        {Event::commit, {cancel_timer}, start},
        {Event::timer, {}},
        {Event::crash, {load(start)}}}},
  };
  for (const Case& c : cases) {
    // A fresh machine for each case, so that deaths and hang state from one do not count in the
    // next.
    PageRecovery recovery{std::string(start)};
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      // Compares the whole list, so order matters too: the notice is hidden before the process is
      // ended. The step index in the message counts from zero.
      EXPECT_EQ(feed(recovery, c.steps[i]), c.steps[i].expected) << c.name << ", step " << i;
    }
  }
}

}  // namespace
}  // namespace ondrava::shell
