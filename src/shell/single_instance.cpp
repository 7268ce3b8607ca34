#include "shell/single_instance.hpp"

#include <cstdint>
#include <string>

namespace ondrava::shell {

namespace {

std::uint64_t fnv1a64(std::string_view text) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

std::string hex16(std::uint64_t value) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text(16, '0');
  for (int at = 15; at >= 0; --at, value >>= 4)
    text[static_cast<std::size_t>(at)] = digits[value & 15];
  return text;
}

// Long text keeps its start, cut on a character boundary, and ends in the
// whole text's hash, so that two long texts with one start stay apart.
std::string bounded(std::string text, std::size_t limit) {
  if (text.size() <= limit) return text;
  const std::string hash = hex16(fnv1a64(text));
  std::size_t cut = limit - hash.size() - 1;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text + "~" + hash;
}

}  // namespace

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
    case InstanceClaim::unguarded: {
      std::string message = "Ondrava Manager starts without checking for a copy that already runs";
      if (!outcome.detail.empty()) message += ": " + outcome.detail;
      return {true, 0, std::move(message)};
    }
  }
  return {};
}

std::string profile_name_part(const std::optional<FilePath>& profile_dir) {
  if (!profile_dir) return "none";
  std::string key = profile_dir->utf8();
  for (char& c : key) {
    if (c == '\\') c = '/';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return hex16(fnv1a64(key));
}

std::string instance_object_name(const InstanceRequest& request, std::string_view user_sid) {
  std::string identifier = request.identifier;
  for (char& c : identifier) {
    if (c == '\\') c = '_';
  }
  std::string sid(user_sid);
  for (char& c : sid) {
    if (c == '\\') c = '_';
  }
  return bounded(std::move(identifier), 64) + "." + bounded(std::move(sid), 96) + "." +
         profile_name_part(request.profile_dir);
}

std::optional<std::string> distrust_reason(const ObjectSecurity& security,
                                           std::string_view user_sid) {
  if (!security.owner) return "it names no owner";
  if (*security.owner != user_sid) {
    return "it is owned by " + *security.owner + ", not by this user (" + std::string(user_sid) +
           ")";
  }
  if (!security.has_access_list) return "it has no access list, so any account may change it";
  for (const auto& granted : security.granted) {
    if (granted != user_sid) return "its access list also lets " + granted + " in";
  }
  return std::nullopt;
}

}  // namespace ondrava::shell
