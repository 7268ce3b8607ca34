#pragma once

// One program per user and profile: what a start finds about an earlier start
// that still runs, and what it then does.
//
// Threads: the UI thread, before the event loop exists.

#include <chrono>
#include <optional>
#include <string>

#include "support/file_path.hpp"

namespace ondrava::shell {

// How long a second start waits for the running program to take it over. A
// program that is still starting answers once its loop runs; one that takes
// longer is stuck, and the user is told instead of getting a second window.
inline constexpr std::chrono::milliseconds instance_answer_wait{10'000};

struct InstanceRequest {
  // The reverse-DNS identifier: the desktop's name for the program.
  std::string identifier;
  // The profile folder of the start window, locked by the program that owns
  // it; absent when every start window browses privately.
  std::optional<FilePath> profile_dir;
  std::chrono::milliseconds answer_wait = instance_answer_wait;
};

enum class InstanceClaim {
  first,           // no other program runs: this one goes on and owns the profile
  handed_over,     // the running program took the start and brings its window forward
  not_answering,   // a program runs but did not take the start within the wait
  profile_in_use,  // the running program could not be reached, but it holds the profile
};

struct InstanceOutcome {
  InstanceClaim claim = InstanceClaim::first;
  // Why the running program could not be reached, for the user; may be empty.
  std::string detail;
};

// What the start does after its claim: go on, or end with a status, saying
// why on standard error when the message is not empty.
struct StartVerdict {
  bool go_on = true;
  int exit_status = 0;
  std::string message;
};

StartVerdict verdict_for(const InstanceOutcome& outcome, const InstanceRequest& request);

}  // namespace ondrava::shell
