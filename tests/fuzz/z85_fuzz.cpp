// Z85 both ways: arbitrary text to decode (what decodes must encode back to
// the same text) and arbitrary bytes to encode (what encodes must decode back
// to the same bytes).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "fuzz_check.hpp"
#include "parsers/z85.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto decoded = ondrava::z85_decode(text)) {
    const auto encoded = ondrava::z85_encode(*decoded);
    FUZZ_CHECK(encoded.has_value(), "decoded bytes do not encode");
    FUZZ_CHECK(*encoded == text, "decoded bytes encode to other text");
  }
  const std::span<const std::uint8_t> bytes(data, size);
  if (const auto encoded = ondrava::z85_encode(bytes)) {
    const auto decoded = ondrava::z85_decode(*encoded);
    FUZZ_CHECK(decoded.has_value(), "encoded text does not decode");
    FUZZ_CHECK(std::ranges::equal(*decoded, bytes), "encoded text decodes to other bytes");
  }
  return 0;
}
