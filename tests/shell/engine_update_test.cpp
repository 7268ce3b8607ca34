/*
 * Drives the EngineUpdate state machine, which decides when the bar offering a restart shows and
 * hides. Each table case feeds events in order to one fresh object and compares the commands
 * returned at every step, where an empty list means nothing to do. What an event does depends on
 * the earlier ones: an offer shows once, a choice counts only while the bar shows, and after
 * "later" no further offer appears, even across an engine restart.
 */
#include "shell/browsing/engine_update.hpp"

#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace ondrava::shell {
namespace {

using Command = EngineUpdateCommand;

enum class Event { new_version, restart, later, restarted };

struct Step {
  Event event;
  // Compared in order, so hiding the bar has to come before restarting the engine.
  EngineUpdateCommands expected;
};

struct Case {
  std::string_view name;
  std::vector<Step> steps;
};

EngineUpdateCommands feed(EngineUpdate& update, Event event) {
  switch (event) {
    case Event::new_version:
      return update.new_version_available();
    case Event::restart:
      return update.restart_chosen();
    case Event::later:
      return update.later_chosen();
    case Event::restarted:
      return update.engine_restarted();
  }
  // Every event returns inside the switch; this only gives the function a value on the path after
  // it.
  return {};
}

const std::vector<Case> cases = {
    {"the event shows the bar once",
     {{Event::new_version, {Command::show_bar}}, {Event::new_version, {}}}},
    {"restart hides the bar and restarts the engine",
     {{Event::new_version, {Command::show_bar}},
      {Event::restart, {Command::hide_bar, Command::restart_engine}},
      // A second click while the engine restarts does nothing more.
      {Event::restart, {}},
      {Event::later, {}},
      {Event::new_version, {}},
      {Event::restarted, {}},
      // The new engine may be updated again.
      {Event::new_version, {Command::show_bar}}}},
    {"later hides the bar until the program starts again",
     {{Event::new_version, {Command::show_bar}},
      {Event::later, {Command::hide_bar}},
      {Event::later, {}},
      {Event::restart, {}},
      {Event::new_version, {}},
      // An engine restarted for another reason does not bring it back.
      {Event::restarted, {}},
      {Event::new_version, {}}}},
    {"buttons without a bar do nothing",
     {{Event::restart, {}}, {Event::later, {}}, {Event::new_version, {Command::show_bar}}}},
    {"a browser process that exited while the bar shows starts the new engine",
     {{Event::new_version, {Command::show_bar}},
      {Event::restarted, {Command::hide_bar}},
      {Event::restart, {}},
      {Event::new_version, {Command::show_bar}}}},
    {"an engine restarted before any offer changes nothing",
     {{Event::restarted, {}}, {Event::new_version, {Command::show_bar}}}},
};

TEST(EngineUpdate, Cases) {
  for (const Case& test_case : cases) {
    // State carries from step to step but not between cases, so each sequence starts with no bar
    // shown.
    EngineUpdate update;
    int index = 0;
    for (const Step& step : test_case.steps) {
      EXPECT_EQ(feed(update, step.event), step.expected) << test_case.name << ", step " << index;
      ++index;
    }
  }
}

}  // namespace
}  // namespace ondrava::shell
