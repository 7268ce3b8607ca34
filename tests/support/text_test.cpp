/*
 * Checks byte-level text helpers: ASCII case folding, hex and percent decoding, and reading,
 * repairing and writing UTF-8. The decoder reports a value, a validity and a length, and the
 * repair, encoding and boundary tests expect results that agree with those lengths. A change to
 * what counts as one ill-formed part therefore touches several tables here.
 */
#include "support/text.hpp"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace ondrava::text {
namespace {

using namespace std::string_view_literals;

TEST(Text, AsciiCaseFoldsOnlyAsciiLetters) {
  struct Case {
    std::string_view a;
    std::string_view b;
    bool equal;
  };
  // @ and `, [ and {, and the bytes C4 and E4 each differ by 0x20, just as A and a do, so folding
  // by that bit alone would wrongly match them. The sv suffix gives "a\0" its length of 2.
  const Case cases[] = {
      {"Content-Type", "content-type", true},
      {"SVG", "svg", true},
      {"", "", true},
      {"abc", "abcd", false},
      // Bytes next to the letter ranges, and Latin-1 letters, stay apart.
      {"@[`{", "`{@[", false},
      {"\xC4", "\xE4", false},
      {"Z", "z", true},
      {"A", "a\0"sv, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ascii_equals_ignoring_case(c.a, c.b), c.equal) << c.a << " / " << c.b;
  }
  EXPECT_TRUE(ascii_starts_with_ignoring_case("HTTPS://host", "https://"));
  EXPECT_FALSE(ascii_starts_with_ignoring_case("http", "https://"));
}

TEST(Text, HexDigitValues) {
  // The rejected characters include direct neighbours of the digit ranges: / and : around 0 to 9,
  // @ before A, ` before a.
  const std::pair<char, int> cases[] = {{'0', 0},  {'9', 9},  {'a', 10}, {'f', 15}, {'A', 10},
                                        {'F', 15}, {'g', -1}, {'G', -1}, {'/', -1}, {':', -1},
                                        {'@', -1}, {'`', -1}, {' ', -1}, {'\0', -1}};
  for (const auto& [digit, value] : cases) EXPECT_EQ(hex_digit_value(digit), value) << digit;
}

TEST(Text, PercentDecoding) {
  // A percent sign without two hex digits after it stays, and reading resumes at the next
  // character: in %%41 the first sign stays and the second begins an escape, giving %A. The result
  // is raw bytes, so %FF yields invalid UTF-8.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"%41", "A"},        {"%2f%2F", "//"}, {"%e2%82%AC", "\xE2\x82\xAC"},
      {"a%00b", "a\0b"sv}, {"%%41", "%A"},   {"%", "%"},
      {"%4", "%4"},        {"x%4", "x%4"},   {"%zz", "%zz"},
      {"%4g", "%4g"},      {"%g4", "%g4"},   {"%FF", "\xFF"},
      {"100%", "100%"},
  };
  for (const auto& [encoded, decoded] : cases)
    EXPECT_EQ(percent_decode(encoded), decoded) << encoded;
}

TEST(Text, DecodesUtf8AndMeasuresIllFormedSequences) {
  struct Case {
    std::string_view bytes;
    bool valid;
    char32_t value;  // of a valid sequence
    std::size_t length;
  };
  // An ill-formed length covers the longest start that could still have become a character, and at
  // least 1. F0 9F C3 A9 gives 2, as C3 cannot continue it; E0 80 80 gives 1, as 80 may not follow
  // E0.
  const Case cases[] = {
      {"A", true, U'A', 1},
      {"\xC3\xA9", true, U'\u00E9', 2},
      {"\xE2\x82\xAC", true, U'\u20AC', 3},
      {"\xF0\x9F\x98\x80", true, U'\U0001F600', 4},
      {"\xF4\x8F\xBF\xBF", true, U'\U0010FFFF', 4},
      {"\xEF\xBF\xBF", true, U'\uFFFF', 3},
      {"\x80", false, 0, 1},              // a lone continuation byte
      {"\xC0\x80", false, 0, 1},          // overlong NUL
      {"\xC1\xBF", false, 0, 1},          // overlong
      {"\xE0\x80\x80", false, 0, 1},      // overlong three-byte form
      {"\xED\xA0\x80", false, 0, 1},      // a surrogate
      {"\xF4\x90\x80\x80", false, 0, 1},  // above U+10FFFF
      {"\xF5\x80", false, 0, 1},
      {"\xFF", false, 0, 1},
      {"\xE2\x82", false, 0, 2},          // cut short at the end
      {"\xF0\x9F\x98", false, 0, 3},      // cut short at the end
      {"\xE2\x82Z", false, 0, 2},         // cut short by an ASCII byte
      {"\xF0\x9F\xC3\xA9", false, 0, 2},  // cut short by a new lead byte
  };
  for (const auto& c : cases) {
    const Utf8Char decoded = decode_utf8(c.bytes, 0);
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    EXPECT_EQ(decoded.valid, c.valid);
    EXPECT_EQ(decoded.length, c.length);
    EXPECT_EQ(decoded.value, c.valid ? c.value : U'\uFFFD');
    // is_valid_utf8 judges the whole text and decode_utf8 one sequence; they can be compared
    // because each valid row holds exactly one.
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid && c.length == c.bytes.size());
  }
  // Decoding starts where asked, not at the start of the text.
  EXPECT_EQ(decode_utf8("ab\xC3\xA9", 2).value, U'\u00E9');
}

TEST(Text, LossyUtf8ReplacesEachMaximalIllFormedPart) {
  // E2 82 before E2 82 AC is one part and gives one U+FFFD, while C0 80 gives two, each byte being
  // its own part.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xF0\x9F\x98"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xC0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xE2\x82\xE2\x82\xAC", "\xEF\xBF\xBD\xE2\x82\xAC"},
      {"", ""},
  };
  for (const auto& [bytes, repaired] : cases) {
    EXPECT_EQ(utf8_lossy(bytes), repaired) << testing::PrintToString(std::string(bytes));
    EXPECT_TRUE(is_valid_utf8(utf8_lossy(bytes)));
  }
}

TEST(Text, EncodesWhatItDecodes) {
  // The values sit on both sides of the length steps (7F and 80, 7FF and 800) and of the surrogate
  // gap (D7FF and E000).
  for (const char32_t value : {U'\0', U'\x7F', U'\x80', U'\u07FF', U'\u0800', U'\uD7FF', U'\uE000',
                               U'\uFFFD', U'\U00010000', U'\U0010FFFF'}) {
    std::string bytes;
    append_utf8(value, bytes);
    const Utf8Char decoded = decode_utf8(bytes, 0);
    EXPECT_TRUE(decoded.valid) << static_cast<std::uint32_t>(value);
    EXPECT_EQ(decoded.value, value);
    EXPECT_EQ(decoded.length, bytes.size());
  }
  // Surrogates and values past 10FFFF have no UTF-8 form, so U+FFFD is written in their place.
  for (const char32_t value : {char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x110000}}) {
    std::string bytes;
    append_utf8(value, bytes);
    EXPECT_EQ(bytes, "\xEF\xBF\xBD") << static_cast<std::uint32_t>(value);
  }
}

TEST(Text, CharacterBoundaries) {
  const std::string_view text = "a\xC3\xA9\xF0\x9F\x98\x80z";  // a, e-acute, an emoji, z
  // The emoji fills bytes 3 to 6, so an index of 4, 5 or 6 moves back to 3. An index past the end
  // comes back unchanged, so the result can exceed the text's size.
  const std::pair<std::size_t, std::size_t> cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 3}, {4, 3},
                                                       {5, 3}, {6, 3}, {7, 7}, {8, 8}, {20, 20}};
  for (const auto& [index, boundary] : cases) {
    EXPECT_EQ(utf8_boundary_at_or_before(text, index), boundary) << index;
  }
}

}  // namespace
}  // namespace ondrava::text
