// The wildcard matcher: "pattern\0label" compiles the pattern and matches the
// label. Time matters as much as memory here: a pattern of many stars must not
// take exponential time (libFuzzer reports slow inputs as timeouts).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "parsers/wildcard.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string_view pattern = input.substr(0, split);
  const std::string_view label =
      split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
  const auto compiled = ondrava::WildcardPattern::compile(pattern);
  if (!compiled) return 0;
  const bool matched = compiled->matches(label);
  // A pattern without special characters matches exactly itself.
  if (pattern.find_first_of("*?[\\") == std::string_view::npos) {
    FUZZ_CHECK(matched == (pattern == label), "a plain pattern does not match only itself");
  }
  if (pattern == "*") FUZZ_CHECK(matched, "\"*\" does not match everything");
  return 0;
}
