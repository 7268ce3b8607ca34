#pragma once

// One program per user and profile: what a start finds about an earlier start
// that still runs, and what it then does.
//
// Threads: the UI thread, before the event loop exists.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
  unguarded,       // what marks a running program is not this user's: go on without it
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

// Where the desktop has no per-user place to meet (Windows' session
// namespace), a running program is found by named objects that any account
// on the desktop could make first. Their names carry the user's security
// identifier and the profile folder, since the one-program rule holds per
// user and profile; the result is at most instance_name_limit characters
// whatever the identifier and identity, and the same for the same input in
// every run. It holds no backslash, which would name a namespace.
inline constexpr std::size_t instance_name_limit = 200;
std::string instance_object_name(const InstanceRequest& request, std::string_view user_sid);

// The profile folder's part of that name: a 64-bit FNV-1a hash, as 16 hex
// digits, of the path with '/' for a separator, no trailing separator and
// ASCII letters in lower case (the file system ignores case); "none" without
// a folder.
std::string profile_name_part(const std::optional<FilePath>& profile_dir);

// Who may do what with an existing object of that name, as its security
// descriptor says, with identities in their text form ("S-1-5-...").
struct ObjectSecurity {
  std::optional<std::string> owner;  // absent: the object names no owner
  bool has_access_list = false;      // false: anyone may do anything with it
  // Every identity the access list lets in; an entry of a kind that is not
  // read stands here as a description, which matches no identity.
  std::vector<std::string> granted;
};

// Why an existing object must not be trusted to mark this user's program (it
// may have been made by another account to catch its starts), or nothing when
// only the user can have made or changed it.
std::optional<std::string> distrust_reason(const ObjectSecurity& security,
                                           std::string_view user_sid);

}  // namespace ondrava::shell
