/*
 * Turns a stored policy value into an on/off switch that falls back to off. read_policy_switch
 * settles the absent case itself and passes the rest to policy_switch, whose error text becomes
 * the `ignored` line, with the value cut and masked by the helpers.
 */
#include "shell/machine_policy.hpp"

#include <cstddef>

namespace ondrava::shell {

namespace {

constexpr std::size_t longest_shown = 40;

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view spaces = " \t\r\n";
  const std::size_t first = text.find_first_not_of(spaces);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(spaces) - first + 1);
}

// The value as shown in the error: bounded, control characters replaced.
std::string shown(std::string_view text) {
  std::string out;
  for (char c : text.substr(0, longest_shown)) {
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there and
    // turn into '?'.
    out += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
  }
  if (text.size() > longest_shown) out += "...";
  return out;
}

}  // namespace

Result<bool> policy_switch(std::string_view name, const PolicyValue& value) {
  const std::string prefix = "the machine policy " + std::string(name) + " ";
  if (value.kind == PolicyValue::Kind::other)
    return fail(prefix + "is stored as " + shown(value.text) + ", not as a number");
  // Only text is trimmed, and the comparison is exact: " 1\r\n" reads as on, "01" is an error.
  const std::string_view text =
      value.kind == PolicyValue::Kind::text ? trimmed(value.text) : std::string_view(value.text);
  if (text == "1") return true;
  if (text == "0") return false;
  return fail(prefix + "is \"" + shown(value.text) + "\", not 1 (on) or 0 (off)");
}

PolicySwitch read_policy_switch(std::string_view name, const std::optional<PolicyValue>& value) {
  if (!value) return {};
  auto read = policy_switch(name, *value);
  if (!read) return {false, read.error().description + "; it is ignored"};
  return {*read, std::nullopt};
}

}  // namespace ondrava::shell
