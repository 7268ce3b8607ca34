/*
 * Plays sequences of browser events against ErrorPageCycle, which replaces failed loads with an
 * error page and decides when to retry. Each step passes through feed, which calls the matching
 * method, and describe turns the returned commands into text that the tables compare. A failure
 * first asks for the page to be shown; the retry timer is requested only when that page commits,
 * and the timer running out asks for the load. Navigation requests also return a verdict, because
 * a page loading its own failed address has to be told apart from the cycle's own retry.
 */
#include "shell/browsing/error_page_cycle.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ondrava::shell {
namespace {

// A template whose rendering names the failure, the retry delay and the button.
constexpr std::string_view page_template = "{{heading}}|{{retry_seconds}}|{{action}}";
constexpr std::string_view failed = "https://app.test/login.php";
constexpr std::string_view other = "https://app.test/app.php";

// The middle field is the delay in seconds, so the 1 here goes with the "retry in 1000 ms"
// expected once the page has committed.
const std::string refused_page = "The Ondrava server is not answering|1|Try again";

enum class Event {
  refused,  // text: the failed address
  tls_failure,
  cancelled,
  started,
  committed,   // text: the view's address
  navigation,  // text: the requested address; the verdict is checked
  retry_due,
  network_back,
  reload,
  hard_reload,
  load_again,  // text: the address
  stopped,     // text: the address
};

// Commands written out, so that a table reads as what the window does.
std::string describe(const BrowsingCommands& commands) {
  // Commands are joined in the order returned, so "cancel retry; load ..." also checks that the
  // old timer is cancelled before the load starts. No commands give an empty string.
  std::string out;
  for (const BrowsingCommand& command : commands) {
    if (!out.empty()) out += "; ";
    switch (command.kind) {
      case BrowsingCommand::Kind::show_page:
        out += "show " + command.html + " at " + command.url;
        break;
      case BrowsingCommand::Kind::load:
        out += "load " + command.url;
        break;
      case BrowsingCommand::Kind::reload:
        out += "reload";
        break;
      case BrowsingCommand::Kind::reload_bypassing_cache:
        out += "reload bypassing cache";
        break;
      case BrowsingCommand::Kind::schedule_retry:
        // The count is printed as milliseconds; a delay of 0 is still a scheduled retry, not an
        // immediate load.
        out += "retry in " + std::to_string(command.delay.count()) + " ms";
        break;
      case BrowsingCommand::Kind::cancel_retry:
        out += "cancel retry";
        break;
    }
  }
  return out;
}

struct Step {
  Event event;
  std::string_view text;
  std::string expected;
  // Only navigation steps can differ from allow, so the other steps leave this out.
  NavigationVerdict verdict = NavigationVerdict::allow;
};

std::string feed(ErrorPageCycle& cycle, const Step& step, NavigationVerdict& verdict) {
  // The description is the same for every failure and the test's template has no place for it, so
  // the expected texts depend on kind and address alone.
  auto failure = [&](LoadFailureKind kind) {
    return LoadFailure{kind, std::string(step.text), "engine says no"};
  };
  // Set before the switch because most events give no verdict; the caller compares it after every
  // step and must not read an old or unset value.
  verdict = NavigationVerdict::allow;
  switch (step.event) {
    case Event::refused:
      return describe(cycle.load_failed(failure(LoadFailureKind::connection_refused)));
    case Event::tls_failure:
      return describe(cycle.load_failed(failure(LoadFailureKind::tls)));
    case Event::cancelled:
      return describe(cycle.load_failed(failure(LoadFailureKind::cancelled)));
    case Event::started:
      return describe(cycle.load_started());
    case Event::committed:
      return describe(cycle.load_committed(step.text));
    // The one event with two results: the commands go back as text like the others, the verdict
    // through the reference.
    case Event::navigation: {
      NavigationAnswer answer = cycle.navigation_requested(step.text);
      verdict = answer.verdict;
      return describe(answer.commands);
    }
    case Event::retry_due:
      return describe(cycle.retry_due());
    case Event::network_back:
      return describe(cycle.network_available());
    case Event::reload:
      return describe(cycle.reload_requested(ReloadKind::normal));
    case Event::hard_reload:
      return describe(cycle.reload_requested(ReloadKind::bypassing_cache));
    case Event::load_again:
      return describe(cycle.load_again(step.text));
    case Event::stopped:
      return describe(cycle.show_stopped_page(step.text));
  }
  return {};
}

struct Case {
  const char* name;
  std::vector<Step> steps;
  // An empty template stands for a bundle without an error page; failures then produce no commands
  // and reload stays the engine's own.
  std::string_view template_text = page_template;
};

// Strings at this level are built in order of definition, so refused_page has to stay above this
// line.
const std::string show_refused = "show " + refused_page + " at " + std::string(failed);
const std::string load_failed = "load " + std::string(failed);

TEST(ErrorPageCycle, EventSequences) {
  using enum Event;
  // In the first case the refused load shows delay 1 and its commit asks for 1000 ms. The timer
  // asks for the load, whose navigation passes as the cycle's own; refused again, it shows 2 and
  // then waits 2000 ms. A commit that follows a retry without a new failure ends the cycle. When
  // the same address is requested with no retry under way, the navigation is ignored and becomes a
  // retry after 0 ms. A failure at another address starts again at 1.
  const std::vector<Case> cases = {
      {"a refused load shows the page, then retries on a doubling schedule",
       {{refused, failed, show_refused},
        {started, {}, ""},
        {committed, failed, "retry in 1000 ms"},
        {retry_due, {}, load_failed},
        {navigation, failed, ""},  // our own retry passes
        {started, {}, ""},
        {refused, failed,
         "show The Ondrava server is not answering|2|Try again at " + std::string(failed)},
        {committed, failed, "retry in 2000 ms"},
        {retry_due, {}, load_failed},
        {navigation, failed, ""},
        {committed, failed, ""},
        // Back to normal: a reload is the engine's own again.
        {reload, {}, "reload"}}},
      {"a failure of another page starts a new count",
       {{refused, failed, show_refused},
        {committed, failed, "retry in 1000 ms"},
        {retry_due, {}, load_failed},
        {navigation, failed, ""},
        {refused, other,
         "show The Ondrava server is not answering|1|Try again at " + std::string(other)}}},
      {"failures the user need not hear of keep the engine's handling",
       {{cancelled, failed, ""}, {reload, {}, "reload"}}},
      {"a link to another scheme is not replaced",
       {{refused, "mailto:office@app.test", ""}, {refused, "ondrava://localhost/x", ""}}},
      {"without the bundle's page nothing is replaced",
       {{refused, failed, ""}, {committed, failed, ""}, {reload, {}, "reload"}},
       ""},
      {"a certificate failure waits for the network, not a timer",
       {{tls_failure, failed,
         "show The connection is not secure||Try again at " + std::string(failed)},
        {committed, failed, ""},
        {network_back, {}, load_failed}}},
      {"Try again (the page loading its own address) is turned into a retry",
       {{refused, failed, show_refused},
        {committed, failed, "retry in 1000 ms"},
        {navigation, failed, "retry in 0 ms", NavigationVerdict::ignore},
        {retry_due, {}, load_failed},
        {navigation, failed, ""}}},
      {"the engine's reload of the error page keeps it and the reload key retries",
       {{refused, failed, show_refused},
        {committed, failed, "retry in 1000 ms"},
        {started, {}, "cancel retry"},
        {committed, failed, ""},
        {reload, {}, load_failed},
        {navigation, failed, ""},
        {committed, failed, ""},
        {hard_reload, {}, "reload bypassing cache"}}},
      {"leaving the error page for another address ends the cycle",
       {{refused, failed, show_refused},
        {committed, failed, "retry in 1000 ms"},
        {navigation, other, ""},
        {started, {}, "cancel retry"},
        {committed, other, ""},
        {network_back, {}, ""},
        {navigation, failed, ""}}},
      {"the network coming back retries at once",
       {{refused, failed, show_refused},
        {committed, failed, "retry in 1000 ms"},
        {network_back, {}, "cancel retry; " + load_failed}}},
      {"the network coming back without an error page does nothing", {{network_back, {}, ""}}},
      {"the stopped page offers Reload and never retries by itself",
       {{stopped, other, "show This page stopped working||Reload at " + std::string(other)},
        {committed, other, ""},
        {network_back, {}, ""},
        {navigation, other, "retry in 0 ms", NavigationVerdict::ignore},
        {retry_due, {}, "load " + std::string(other)}}},
      {"a dead page brought back from the error page leaves it",
       {{refused, failed, show_refused},
        {committed, failed, "retry in 1000 ms"},
        {load_again, failed, "cancel retry; " + load_failed},
        {navigation, failed, ""},
        {committed, failed, ""},
        {reload, {}, "reload"}}},
      {"a dead page brought back elsewhere is a plain load",
       {{committed, other, ""}, {load_again, other, "load " + std::string(other)}}},
  };
  for (const Case& c : cases) {
    // Each case gets its own cycle, since the delay, the failed address and a pending retry all
    // carry over between steps.
    ErrorPageCycle cycle{std::string(c.template_text)};
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      NavigationVerdict verdict;
      // This call also fills in the verdict, so it has to run before the check below.
      EXPECT_EQ(feed(cycle, c.steps[i], verdict), c.steps[i].expected) << c.name << ", step " << i;
      EXPECT_EQ(verdict, c.steps[i].verdict) << c.name << ", step " << i;
    }
  }
}

}  // namespace
}  // namespace ondrava::shell
