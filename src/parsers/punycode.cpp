/*
 * Decodes punycode by copying the literal ASCII prefix and then reading variable-length numbers,
 * each of which encodes both a code point and the place to insert it. The code point n, position i
 * and bias carry over from one insertion to the next, so the digits can only be read in order.
 */
#include "parsers/punycode.hpp"

#include <cstdint>
#include <limits>

namespace ondrava::url_detail {
namespace {

constexpr std::uint32_t base = 36;
constexpr std::uint32_t t_min = 1;
constexpr std::uint32_t t_max = 26;
constexpr std::uint32_t skew = 38;
constexpr std::uint32_t damp = 700;
constexpr std::uint32_t initial_bias = 72;
constexpr std::uint32_t initial_n = 128;
constexpr std::uint32_t max_value = std::numeric_limits<std::uint32_t>::max();

// Letters of either case are 0 to 25 and the digits "0" to "9" are 26 to 35.
std::optional<std::uint32_t> digit_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0' + 26);
  if (c >= 'a' && c <= 'z') return static_cast<std::uint32_t>(c - 'a');
  if (c >= 'A' && c <= 'Z') return static_cast<std::uint32_t>(c - 'A');
  return std::nullopt;
}

std::uint32_t adapt(std::uint32_t delta, std::uint32_t points, bool first_time) {
  delta = first_time ? delta / damp : delta / 2;
  delta += delta / points;
  std::uint32_t k = 0;
  while (delta > ((base - t_min) * t_max) / 2) {
    delta /= base - t_min;
    k += base;
  }
  return k + (base - t_min + 1) * delta / (delta + skew);
}

}  // namespace

std::optional<std::u32string> punycode_decode(std::string_view encoded) {
  std::u32string output;
  const std::size_t delimiter = encoded.rfind('-');
  std::size_t in = 0;
  // The last hyphen ends the literal part. A hyphen at index 0 is not a delimiter; it is read as a
  // digit below and refused.
  if (delimiter != std::string_view::npos && delimiter > 0) {
    for (std::size_t j = 0; j < delimiter; ++j) {
      if (static_cast<unsigned char>(encoded[j]) >= 0x80) return std::nullopt;
      output += static_cast<char32_t>(encoded[j]);
    }
    in = delimiter + 1;
  }

  std::uint32_t n = initial_n;
  std::uint32_t i = 0;
  std::uint32_t bias = initial_bias;
  while (in < encoded.size()) {
    const std::uint32_t old_i = i;
    std::uint32_t w = 1;
    for (std::uint32_t k = base;; k += base) {
      if (in >= encoded.size()) return std::nullopt;
      const std::optional<std::uint32_t> digit = digit_value(encoded[in++]);
      if (!digit) return std::nullopt;
      // Tested by division beforehand, because i + digit * w could wrap in 32 bits.
      if (*digit > (max_value - i) / w) return std::nullopt;
      i += *digit * w;
      const std::uint32_t t = k <= bias ? t_min : (k >= bias + t_max ? t_max : k - bias);
      if (*digit < t) break;
      if (w > max_value / (base - t)) return std::nullopt;
      w *= base - t;
    }
    const auto points = static_cast<std::uint32_t>(output.size() + 1);
    // i is at least 1 after an insertion, so old_i is 0 only for the first one.
    bias = adapt(i - old_i, points, old_i == 0);
    if (i / points > max_value - n) return std::nullopt;
    // For "mnchen-3ya" i is 869 and points is 7: 869 / 7 = 124 makes n 252 (U+00FC), and the
    // remainder 1 places it after the "m", giving "münchen".
    n += i / points;
    i %= points;
    if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF) || n < 0x80) return std::nullopt;
    output.insert(output.begin() + static_cast<std::ptrdiff_t>(i), static_cast<char32_t>(n));
    ++i;
  }
  return output;
}

}  // namespace ondrava::url_detail
