/*
 * Decides which bytes a URL part must escape and writes them as "%XX". A 256-entry table, computed
 * at compile time, holds one bit per encode set for each byte, so a lookup is one index and one
 * mask.
 */
#include "parsers/percent_encode.hpp"

#include <array>
#include <cstdint>

namespace ondrava::url_detail {
namespace {

// One bit per set, so a single table answers every membership question.
constexpr std::uint8_t bit(EncodeSet set) {
  // Component, the last set, is bit 6; the byte has room for one more set before the cast would
  // cut bits off.
  return static_cast<std::uint8_t>(1U << static_cast<unsigned>(set));
}

constexpr std::uint8_t all_sets = bit(EncodeSet::C0Control) | bit(EncodeSet::Fragment) |
                                  bit(EncodeSet::Query) | bit(EncodeSet::SpecialQuery) |
                                  bit(EncodeSet::Path) | bit(EncodeSet::Userinfo) |
                                  bit(EncodeSet::Component);

constexpr std::array<std::uint8_t, 256> make_table() {
  std::array<std::uint8_t, 256> table{};
  for (unsigned byte = 0; byte < 0x20; ++byte) table[byte] = all_sets;
  for (unsigned byte = 0x7F; byte < 0x100; ++byte) table[byte] = all_sets;

  const auto add = [&table](std::string_view bytes, std::uint8_t sets) {
    // The bits are OR-ed in, so a character may appear in several calls. The cast keeps a negative
    // char from becoming a huge index.
    for (const char c : bytes) table[static_cast<unsigned char>(c)] |= sets;
  };
  const std::uint8_t from_query = bit(EncodeSet::Query) | bit(EncodeSet::SpecialQuery) |
                                  bit(EncodeSet::Path) | bit(EncodeSet::Userinfo) |
                                  bit(EncodeSet::Component);
  const std::uint8_t from_path =
      bit(EncodeSet::Path) | bit(EncodeSet::Userinfo) | bit(EncodeSet::Component);
  const std::uint8_t from_userinfo = bit(EncodeSet::Userinfo) | bit(EncodeSet::Component);

  add(" \"<>`", bit(EncodeSet::Fragment));
  add(" \"#<>", from_query);
  // The apostrophe belongs to SpecialQuery alone; the Path and later sets leave it as it is.
  add("'", bit(EncodeSet::SpecialQuery));
  add("?^`{}", from_path);
  add("/:;=@[\\]|", from_userinfo);
  // Only Component escapes "%", so under the other sets an existing "%20" passes through
  // unchanged, while Component turns it into "%2520".
  add("$%&+,", bit(EncodeSet::Component));
  return table;
}

constexpr std::array<std::uint8_t, 256> encode_table = make_table();

}  // namespace

bool in_encode_set(unsigned char byte, EncodeSet set) {
  return (encode_table[byte] & bit(set)) != 0;
}

void append_percent_encoded(std::string& out, std::string_view text, EncodeSet set) {
  static constexpr char hex_digits[] = "0123456789ABCDEF";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (in_encode_set(byte, set)) {
      out += '%';
      // High half first: a space, 0x20, becomes "%20".
      out += hex_digits[byte >> 4];
      out += hex_digits[byte & 0x0F];
    } else {
      out += c;
    }
  }
}

}  // namespace ondrava::url_detail
