#pragma once

#include <expected>
#include <source_location>
#include <string>
#include <utility>

namespace ondrava {

// An error as a value: a readable description and where it was raised. Only the
// fatal stop of start-up turns one into the end of the process.
struct Error {
  std::string description;
  std::source_location location = std::source_location::current();
};

template <class T>
using Result = std::expected<T, Error>;

// `return fail("...")` from any function returning Result<T>.
[[nodiscard]] inline std::unexpected<Error> fail(
    std::string description, std::source_location location = std::source_location::current()) {
  return std::unexpected<Error>(Error{std::move(description), location});
}

}  // namespace ondrava
