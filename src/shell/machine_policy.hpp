#pragma once

// Settings an administrator turns on for every user of a machine (Group
// Policy on Windows). The backend reads the raw values where the system keeps
// them and hands them over as text; what a value means is decided here, the
// same for every way it was written.

#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace ondrava::shell {

// Signing in to sites with the account the user signed in to the computer
// with. Off unless set.
inline constexpr std::string_view single_sign_on_policy = "SingleSignOnWithWindowsAccount";

// A stored value as text: a number in decimal, a string as it is.
struct PolicyValue {
  enum class Kind { number, text, other };
  Kind kind = Kind::other;
  std::string text;  // for `other`: the stored type, to name in the error
};

// An on/off switch: the number 1 or 0, or that digit as text (policy editors
// and `reg add` write both), spaces around it allowed. Anything else is an
// error that names `name` and the value, which the caller reports and
// ignores: a value nobody understands must not turn a feature on.
Result<bool> policy_switch(std::string_view name, const PolicyValue& value);

// Reads an absent value as off and a value not understood as off, with the
// line for standard error in `ignored`.
struct PolicySwitch {
  bool on = false;
  std::optional<std::string> ignored;
};
PolicySwitch read_policy_switch(std::string_view name, const std::optional<PolicyValue>& value);

}  // namespace ondrava::shell
