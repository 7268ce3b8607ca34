#include "shell/single_instance.hpp"

#include <string>

namespace ondrava::shell {

StartVerdict verdict_for(const InstanceOutcome& outcome, const InstanceRequest& request) {
  switch (outcome.claim) {
    case InstanceClaim::first:
      return {};
    case InstanceClaim::handed_over:
      // The user asked for the program and got its window: a success.
      return {false, 0, {}};
    case InstanceClaim::not_answering: {
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(request.answer_wait);
      std::string message = "Ondrava Manager is already running but did not answer within " +
                            std::to_string(seconds.count()) +
                            " seconds; no second window is opened";
      if (!outcome.detail.empty()) message += " (" + outcome.detail + ")";
      return {false, 1, std::move(message)};
    }
    case InstanceClaim::profile_in_use: {
      std::string message = "Ondrava Manager is already running";
      if (request.profile_dir) {
        message += " with the profile folder " + request.profile_dir->utf8();
      }
      message += "; its window could not be brought forward";
      if (!outcome.detail.empty()) message += " (" + outcome.detail + ")";
      message += ", and a second program is not started on the same profile";
      return {false, 1, std::move(message)};
    }
  }
  return {};
}

}  // namespace ondrava::shell
