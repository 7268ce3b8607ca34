/*
 * Holds the default start-up step of a command group and the readers its commands use to take
 * typed values out of a call's JSON arguments. The readers look a field up through find, which
 * treats absent and null alike. The required ones then fail with an error naming the field, while
 * the optional ones return an empty optional.
 */
#include "shell/command_group.hpp"

#include <limits>

namespace ondrava::shell {

Result<void> CommandGroup::initialise(const nlohmann::json* settings) {
  // No built-in group takes settings; a value for one is a mistake in the
  // descriptor and is refused rather than silently ignored.
  if (settings != nullptr && !settings->is_null()) {
    return fail("the command group \"" + std::string(name()) + "\" takes no settings");
  }
  return {};
}

namespace args {
namespace {

std::unexpected<Error> wrong(std::string_view field, std::string_view expected) {
  return fail("argument \"" + std::string(field) + "\" must be " + std::string(expected));
}

}  // namespace

const nlohmann::json* find(const nlohmann::json& args, std::string_view field) {
  // Arguments that are no object count as having no fields, so a required reader reports its own
  // field as missing.
  if (!args.is_object()) return nullptr;
  auto found = args.find(field);
  if (found == args.end() || found->is_null()) return nullptr;
  // Points into the caller's JSON, so it is valid only while that value lives unchanged.
  return &*found;
}

Result<std::string> text(const nlohmann::json& args, std::string_view field) {
  const auto* value = find(args, field);
  if (value == nullptr || !value->is_string()) return wrong(field, "a string");
  return value->get<std::string>();
}

Result<std::optional<std::string>> optional_text(const nlohmann::json& args,
                                                 std::string_view field) {
  const auto* value = find(args, field);
  // Absence is a success holding an empty optional, which callers must tell apart from the error
  // for a wrong type.
  if (value == nullptr) return std::optional<std::string>{};
  if (!value->is_string()) return wrong(field, "a string or null");
  return std::optional<std::string>(value->get<std::string>());
}

Result<bool> flag(const nlohmann::json& args, std::string_view field) {
  const auto* value = find(args, field);
  if (value == nullptr || !value->is_boolean()) return wrong(field, "a boolean");
  return value->get<bool>();
}

Result<std::optional<std::uint64_t>> optional_unsigned(const nlohmann::json& args,
                                                       std::string_view field) {
  const auto* value = find(args, field);
  if (value == nullptr) return std::optional<std::uint64_t>{};
  if (value->is_number_unsigned()) return std::optional<std::uint64_t>(value->get<std::uint64_t>());
  // The library stores a parsed 5 as unsigned, but a JSON value built in C++ from a signed int as
  // signed. This branch accepts the latter when it is not negative, so the cast keeps its value;
  // -1 and 5.0 fall through to the error.
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
    return std::optional<std::uint64_t>(static_cast<std::uint64_t>(value->get<std::int64_t>()));
  }
  return wrong(field, "a non-negative integer");
}

Result<std::uint64_t> unsigned_number(const nlohmann::json& args, std::string_view field) {
  auto value = optional_unsigned(args, field);
  // Two layers are unwrapped: first the error of a wrong type, then the empty optional of an
  // absent field, which is an error here.
  if (!value) return std::unexpected(value.error());
  if (!*value) return wrong(field, "a non-negative integer");
  return **value;
}

Result<double> number(const nlohmann::json& args, std::string_view field) {
  const auto* value = find(args, field);
  if (value == nullptr || !value->is_number()) return wrong(field, "a number");
  // Integers pass the check too and are converted, so 3 reads as 3.0.
  return value->get<double>();
}

Result<std::vector<std::string>> texts(const nlohmann::json& args, std::string_view field) {
  const auto* value = find(args, field);
  if (value == nullptr || !value->is_array()) return wrong(field, "an array of strings");
  std::vector<std::string> result;
  result.reserve(value->size());
  for (const auto& item : *value) {
    // One item of another type fails the whole call, and no partial list is returned; an empty
    // array is accepted.
    if (!item.is_string()) return wrong(field, "an array of strings");
    result.push_back(item.get<std::string>());
  }
  return result;
}

}  // namespace args
}  // namespace ondrava::shell
