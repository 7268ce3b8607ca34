// The URL parser on arbitrary text, alone and against a base. A URL that
// parses must serialise to text that parses back to the same URL.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "parsers/url.hpp"

namespace {

void check_round_trip(const ondrava::Url& url) {
  const std::string href = url.href();
  const auto again = ondrava::parse_url(href);
  FUZZ_CHECK(again.has_value(), "a serialised URL does not parse again");
  FUZZ_CHECK(again->href() == href, "a serialised URL changes when parsed again");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // "base\nrelative" also parses the second line against the first.
  const std::size_t newline = input.find('\n');
  const auto url = ondrava::parse_url(input);
  if (url) check_round_trip(*url);
  if (newline != std::string_view::npos) {
    const auto base = ondrava::parse_url(input.substr(0, newline));
    if (base) {
      const auto relative = ondrava::parse_url(input.substr(newline + 1), &*base);
      if (relative) check_round_trip(*relative);
    }
  }
  return 0;
}
