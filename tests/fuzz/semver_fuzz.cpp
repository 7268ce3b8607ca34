// SemVer on arbitrary text: a version that parses prints as text that parses
// back to the same version.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "parsers/semver.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto version = ondrava::parse_semantic_version(input);
  if (!version) return 0;
  const auto again = ondrava::parse_semantic_version(version->to_string());
  FUZZ_CHECK(again.has_value(), "a printed version does not parse again");
  FUZZ_CHECK(*again == *version, "a printed version parses to another version");
  return 0;
}
