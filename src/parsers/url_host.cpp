/*
 * Turns the host text of a URL into its serialised form or an error. parse_host picks the route:
 * bracketed text goes to the IPv6 parser, the host of a non-special scheme is checked and
 * percent-encoded, and anything else is percent-decoded, lower-cased and checked as a domain. A
 * domain whose last label looks like a number must then parse as IPv4. Both address parsers build
 * the numeric address first and write it out anew, so different spellings of one address give the
 * same text.
 */
#include "parsers/url_host.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "parsers/percent_encode.hpp"
#include "parsers/punycode.hpp"
#include "support/text.hpp"

namespace ondrava::url_detail {
namespace {

constexpr std::string_view idna_unsupported = "host needs IDNA processing, which is not supported";

constexpr std::size_t max_punycode_label_length = 1024;

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_ascii_hex_digit(char c) {
  return text::hex_digit_value(c) >= 0;
}

// "%" is not listed, because an opaque host keeps its percent escapes; the domain check below adds
// it.
bool is_forbidden_host_code_point(char c) {
  switch (c) {
    case '\0':
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// Applied after percent-decoding, so a "%" still present came from "%25" or a broken escape.
bool is_forbidden_domain_code_point(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return is_forbidden_host_code_point(c) || byte <= 0x1F || c == '%' || byte == 0x7F;
}

// Gives at least one part, so callers may use back(): empty text yields one empty part, and "1.2."
// yields "1", "2" and "". The views point into the argument.
std::vector<std::string_view> split_on_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
}

// Any value of 2^32 or more fails every later check, so numbers saturate there
// and a part of a thousand digits cannot overflow.
constexpr std::uint64_t ipv4_saturated = std::uint64_t{1} << 32;

// The prefix picks the radix: "0x1F" is 31, "017" is 15, and a lone "0" stays decimal. "0x"
// without digits counts as 0, while "08" is no number because 8 is not octal.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  unsigned radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (const char c : input) {
    unsigned digit = 0;
    if (radix == 16 && is_ascii_hex_digit(c)) {
      digit = static_cast<unsigned>(text::hex_digit_value(c));
    } else if (radix == 10 && is_ascii_digit(c)) {
      digit = static_cast<unsigned>(c - '0');
    } else if (radix == 8 && c >= '0' && c <= '7') {
      digit = static_cast<unsigned>(c - '0');
    } else {
      return std::nullopt;
    }
    value = value * radix + digit;
    // Capping after each digit keeps the next product small: 2^32 * 16 + 15 fits easily in 64
    // bits.
    if (value > ipv4_saturated) value = ipv4_saturated;
  }
  return value;
}

// Decides between a name and an IPv4 address by the last label, ignoring one trailing dot.
bool ends_in_a_number(std::string_view domain) {
  if (domain.empty()) return false;
  if (domain.ends_with('.')) domain.remove_suffix(1);
  const std::size_t dot = domain.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
  if (!last.empty()) {
    bool all_digits = true;
    for (const char c : last) all_digits = all_digits && is_ascii_digit(c);
    // Digits count even when they are not a valid number: "a.09" goes to parse_ipv4 and is refused
    // there instead of passing as a name.
    if (all_digits) return true;
  }
  return parse_ipv4_number(last).has_value();
}

Result<std::string> parse_ipv4(std::string_view input) {
  // Counting first keeps a host of a million dots from becoming a million parts.
  std::size_t dots = 0;
  for (const char c : input) dots += c == '.' ? 1 : 0;
  // Four dots are still possible, since "1.2.3.4." may end in one; the dropped empty part is
  // accounted for below.
  if (dots > 4) return fail("IPv4 address has more than four parts");
  std::vector<std::string_view> parts = split_on_dots(input);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return fail("IPv4 address has more than four parts");

  std::vector<std::uint64_t> numbers;
  for (const std::string_view part : parts) {
    const std::optional<std::uint64_t> number = parse_ipv4_number(part);
    if (!number) return fail("IPv4 address has a part that is not a number");
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return fail("IPv4 address part is greater than 255");
  }
  // The last part fills all bytes the others leave: with two parts it may use 24 bits, with four
  // only 8. With one part the limit is 2^32, which a saturated number also fails.
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return fail("IPv4 address is out of range");

  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));

  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift > 0) out += '.';
  }
  return out;
}

// Takes the text between the brackets and returns it with brackets. Pieces fill address from the
// left; compress remembers where those after "::" begin, so that they can be moved to the end
// afterwards.
Result<std::string> parse_ipv6(std::string_view input) {
  std::array<std::uint16_t, 8> address{};
  std::size_t piece_index = 0;
  std::optional<std::size_t> compress;
  std::size_t pointer = 0;
  // Reads past the end as '\0', which lets the opening test look one character ahead on short
  // input.
  const auto at = [&](std::size_t i) { return i < input.size() ? input[i] : '\0'; };
  const auto at_end = [&] { return pointer >= input.size(); };

  if (at(pointer) == ':') {
    if (at(pointer + 1) != ':') {
      return fail("IPv6 address starts with a single \":\"");
    }
    pointer += 2;
    // "::" takes up one zero piece from the start, so at most seven others fit beside it.
    ++piece_index;
    compress = piece_index;
  }
  while (!at_end()) {
    if (piece_index == 8) return fail("IPv6 address has too many pieces");
    // The colon after a piece is consumed with that piece, so one found here is the second of a
    // "::".
    if (input[pointer] == ':') {
      if (compress) return fail("IPv6 address has more than one \"::\"");
      ++pointer;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && !at_end() && is_ascii_hex_digit(input[pointer])) {
      value = value * 16 + static_cast<unsigned>(text::hex_digit_value(input[pointer]));
      ++pointer;
      ++length;
    }
    if (!at_end() && input[pointer] == '.') {
      if (length == 0) return fail("IPv6 address has an empty embedded IPv4 part");
      pointer -= length;
      // Four decimal parts fill two pieces, so the first may have index 6 at most.
      if (piece_index > 6) return fail("IPv6 address has no room for an embedded IPv4 part");
      int numbers_seen = 0;
      while (!at_end()) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (input[pointer] == '.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return fail("IPv6 address has a malformed embedded IPv4 part");
          }
        }
        if (at_end() || !is_ascii_digit(input[pointer])) {
          return fail("IPv6 address has a malformed embedded IPv4 part");
        }
        while (!at_end() && is_ascii_digit(input[pointer])) {
          const auto number = static_cast<unsigned>(input[pointer] - '0');
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return fail("IPv6 address has an embedded IPv4 part with a leading zero");
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return fail("IPv6 address has an embedded IPv4 part above 255");
          ++pointer;
        }
        // Two parts share a piece: "1.2" becomes 0x0102. This relies on the array starting out as
        // zeros.
        address[piece_index] =
            static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4)
        return fail("IPv6 address has an embedded IPv4 part that is too short");
      break;
    }
    if (!at_end() && input[pointer] == ':') {
      ++pointer;
      if (at_end()) return fail("IPv6 address ends with a single \":\"");
    } else if (!at_end()) {
      return fail("IPv6 address holds an invalid code point");
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  if (compress) {
    // Moves the pieces after "::" to the end, last one first. "1::2" has stored 1, 0, 2 with
    // compress at 2, so one swap puts the 2 in slot 7 and leaves zeros between.
    std::size_t swaps = piece_index - *compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return fail("IPv6 address has too few pieces");
  }

  // The first longest run of two or more zero pieces becomes "::".
  std::optional<std::size_t> compressed;
  // Starting at 1 shuts out a lone zero piece, and the strict ">" below keeps the earlier of two
  // equal runs.
  std::size_t best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < 8 && address[end] == 0) ++end;
    if (end - i > best_length) {
      best_length = end - i;
      compressed = i;
    }
    i = end;
  }

  static constexpr char hex_digits[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore_zero = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore_zero && address[i] == 0) continue;
    ignore_zero = false;
    if (compressed == i) {
      // Past the first piece, the piece before has already written one colon, so a single one
      // completes the "::".
      out += i == 0 ? "::" : ":";
      ignore_zero = true;
      continue;
    }
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned nibble = (static_cast<unsigned>(address[i]) >> shift) & 0xFU;
      // Leading zeros are skipped, but the last digit is always written, so 0x00A0 gives "a0" and
      // zero gives "0".
      if (nibble != 0 || started || shift == 0) {
        out += hex_digits[nibble];
        started = true;
      }
    }
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// Neither decodes nor lower-cases, so the case of the host is kept. Empty text is accepted and
// stays empty.
Result<std::string> parse_opaque_host(std::string_view input) {
  for (const char c : input) {
    if (is_forbidden_host_code_point(c)) return fail("host holds a forbidden code point");
  }
  std::string out;
  append_percent_encoded(out, input, EncodeSet::C0Control);
  return out;
}

// Code points whose UTS #46 status is "valid" in every Unicode version and
// which need no normalisation or bidirectional checks on their own: the Latin-1
// lower-case letters and the CJK unified ideographs of Unicode 1.1. A punycode
// label made only of these (and ASCII letters, digits and hyphens) is accepted;
// any other needs the full mapping tables.
bool is_plainly_valid_idna_code_point(char32_t c) {
  // Upper-case letters are left out: a decoded label has to be in lower case already.
  if (c < 0x80) return c == '-' || is_ascii_digit(static_cast<char>(c)) || (c >= 'a' && c <= 'z');
  // 0xF7 is the division sign, which sits among the letters.
  if (c >= 0xDF && c <= 0xFF) return c != 0xF7;
  return c >= 0x4E00 && c <= 0x9FA5;
}

// Checks an ASCII label that begins with "xn--" as UTS #46 would.
Result<void> check_punycode_label(std::string_view label) {
  // Decoding inserts code points one by one; a bound keeps a hostile label of
  // megabytes from costing quadratic time.
  if (label.size() > max_punycode_label_length) {
    return fail("host has a punycode label too long to check");
  }
  const std::optional<std::u32string> decoded = punycode_decode(label.substr(4));
  if (!decoded) return fail("host has a label that is not valid punycode");
  bool all_ascii = true;
  // A label that decodes to plain ASCII, as "xn--abc-" does to "abc", would be a second spelling
  // of an ordinary name.
  for (const char32_t c : *decoded) all_ascii = all_ascii && c < 0x80;
  if (decoded->empty() || all_ascii)
    return fail("host has a punycode label without non-ASCII text");
  for (const char32_t c : *decoded) {
    if (!is_plainly_valid_idna_code_point(c)) return fail(std::string(idna_unsupported));
  }
  if (decoded->size() >= 4 && (*decoded)[0] == 'x' && (*decoded)[1] == 'n' &&
      (*decoded)[2] == '-' && (*decoded)[3] == '-') {
    return fail("host has a punycode label that decodes to another one");
  }
  return {};
}

// Domain to ASCII for hosts that are ASCII already: lower-casing, with labels
// in punycode form checked. Anything non-ASCII would need the IDNA mapping
// tables and is refused rather than turned into a different host.
Result<std::string> domain_to_ascii(std::string_view domain) {
  std::string ascii;
  ascii.reserve(domain.size());
  for (const char c : domain) {
    if (static_cast<unsigned char>(c) >= 0x80) return fail(std::string(idna_unsupported));
    ascii += text::ascii_lower(c);
  }
  // The "<=" lets an empty last label, as in "a.", have its turn; the loop ends because start then
  // moves past the size. Empty labels are not refused here.
  for (std::size_t start = 0; start <= ascii.size();) {
    std::size_t end = ascii.find('.', start);
    if (end == std::string::npos) end = ascii.size();
    const std::string_view label = std::string_view(ascii).substr(start, end - start);
    // Tested on the lower-cased copy, so "XN--" is caught too.
    if (label.starts_with("xn--")) {
      if (Result<void> checked = check_punycode_label(label); !checked) {
        return std::unexpected(checked.error());
      }
    }
    start = end + 1;
  }
  if (ascii.empty()) return fail("host is empty");
  for (const char c : ascii) {
    if (is_forbidden_domain_code_point(c)) return fail("host holds a forbidden code point");
  }
  return ascii;
}

}  // namespace

Result<std::string> parse_host(std::string_view input, HostKind kind) {
  if (input.starts_with('[')) {
    if (!input.ends_with(']') || input.size() < 2)
      return fail("IPv6 address lacks its closing \"]\"");
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  if (kind == HostKind::Opaque) return parse_opaque_host(input);

  // Decoding comes before the checks, so "e%78ample" becomes "example", and "%2F" turns into a "/"
  // that is refused.
  Result<std::string> ascii = domain_to_ascii(text::percent_decode(input));
  if (!ascii) return ascii;
  if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

}  // namespace ondrava::url_detail
