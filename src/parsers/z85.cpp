/*
 * Converts binary data to Z85 text and back in groups of 4 bytes and 5 characters. Encoding
 * indexes the alphabet by digit, and decoding uses a reverse table derived from it at compile
 * time, so the two cannot drift apart. Neither direction pads: a wrong length is an error, and
 * empty input gives empty output.
 */
#include "parsers/z85.hpp"

#include <array>

namespace ondrava {
namespace {

constexpr std::string_view alphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
static_assert(alphabet.size() == 85);

constexpr std::uint8_t not_a_digit = 0xFF;

constexpr std::array<std::uint8_t, 256> make_digit_values() {
  std::array<std::uint8_t, 256> values{};
  values.fill(not_a_digit);
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    // The cast keeps a char above 127 from becoming a negative index on platforms where char is
    // signed.
    values[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return values;
}

constexpr std::array<std::uint8_t, 256> digit_values = make_digit_values();

}  // namespace

Result<std::string> z85_encode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() % 4 != 0) {
    return fail("Z85 encodes whole groups of 4 bytes; got " + std::to_string(bytes.size()) +
                " bytes");
  }
  std::string text(bytes.size() / 4 * 5, '\0');
  std::size_t out = 0;
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    std::uint32_t value = (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) |
                          (std::uint32_t{bytes[i + 2]} << 8) | std::uint32_t{bytes[i + 3]};
    // Remainders come out least significant first, so the group is filled from its right end.
    // Bytes 0, 0, 0, 86 give 86 % 85 = 1, then 1, then zeros: "00011".
    for (std::size_t d = 5; d-- > 0;) {
      text[out + d] = alphabet[value % 85];
      value /= 85;
    }
    out += 5;
  }
  return text;
}

Result<std::vector<std::uint8_t>> z85_decode(std::string_view text) {
  if (text.size() % 5 != 0) {
    return fail("Z85 text comes in groups of 5 characters; got " + std::to_string(text.size()) +
                " characters");
  }
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 5 * 4);
  for (std::size_t i = 0; i < text.size(); i += 5) {
    // Five digits reach 85^5 - 1 = 4437053124, more than 32 bits can hold, so a 32-bit sum would
    // wrap before the range check.
    std::uint64_t value = 0;
    for (std::size_t d = 0; d < 5; ++d) {
      const auto digit = digit_values[static_cast<unsigned char>(text[i + d])];
      if (digit == not_a_digit) {
        return fail("character at position " + std::to_string(i + d) + " is not a Z85 digit");
      }
      value = value * 85 + digit;
    }
    if (value > 0xFFFFFFFFu) {
      return fail("Z85 group at position " + std::to_string(i) + " exceeds 32 bits");
    }
    bytes.push_back(static_cast<std::uint8_t>(value >> 24));
    bytes.push_back(static_cast<std::uint8_t>(value >> 16));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    bytes.push_back(static_cast<std::uint8_t>(value));
  }
  return bytes;
}

}  // namespace ondrava
