/*
 * Table-driven checks of the conversions between UTF-8 and UTF-16 and of the path helpers built on
 * UTF-8 text. Well-formed rows are converted in both directions, while malformed rows go one way
 * only, since U+FFFD no longer tells which bad unit it replaced. The row's name is streamed into
 * the assertion, so a failure inside a loop can be traced to its row.
 */
#include "support/path_text.hpp"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace ondrava {
namespace {

struct Conversion {
  const char* name;
  std::string utf8;
  std::u16string utf16;
};

// Well-formed text converts both ways unchanged.
TEST(PathText, WellFormedTextRoundTrips) {
  // A hex escape swallows every hex digit after it, so "\xA1" and "ce" are separate literals;
  // joined, they would read as the single escape \xA1ce.
  const Conversion cases[] = {
      {"empty", "", u""},
      {"ascii with separators", "C:\\Users\\a/b.png", u"C:\\Users\\a/b.png"},
      {"two-byte",
       "Pr\xC3\xA1"
       "ce",
       u"Pr\u00E1ce"},
      {"three-byte", "\xE6\x97\xA5\xE6\x9C\xAC", u"\u65E5\u672C"},
      {"four-byte becomes a surrogate pair", "a\xF0\x9F\x98\x80z", u"a\U0001F600z"},
      {"highest code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_to_utf16<char16_t>(c.utf8), c.utf16) << c.name;
    EXPECT_EQ(utf16_to_utf8(std::u16string_view(c.utf16)), c.utf8) << c.name;
  }
}

// Malformed input never passes through: each bad unit becomes U+FFFD and the
// text after it is kept.
TEST(PathText, MalformedInputBecomesReplacementCharacters) {
  // Replacement goes byte by byte, not once per broken sequence: E6 97 at the end gives two
  // U+FFFD, and ED A0 80 gives three.
  const struct {
    const char* name;
    std::string utf8;
    std::u16string utf16;
  } from_utf8[] = {
      {"stray continuation byte", "a\x80z", u"a\uFFFDz"},
      {"truncated sequence at the end", "a\xE6\x97", u"a\uFFFD\uFFFD"},
      {"truncated sequence before ascii", "\xE6z", u"\uFFFDz"},
      {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"invalid lead byte", "\xFF", u"\uFFFD"},
  };
  for (const auto& c : from_utf8) EXPECT_EQ(utf8_to_utf16<char16_t>(c.utf8), c.utf16) << c.name;

  const struct {
    const char* name;
    std::u16string utf16;
    std::string utf8;
  } from_utf16[] = {
      {"lone high surrogate at the end", u"a\xD800", "a\xEF\xBF\xBD"},
      {"high surrogate before a letter", u"\xD800z", "\xEF\xBF\xBDz"},
      {"lone low surrogate", u"\xDC00z", "\xEF\xBF\xBDz"},
      {"reversed pair", u"\xDC00\xD800", "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : from_utf16) {
    EXPECT_EQ(utf16_to_utf8(std::u16string_view(c.utf16)), c.utf8) << c.name;
  }
}

TEST(PathText, PathsKeepTheirUtf8Text) {
  const std::string text = "/tmp/\xC5\xBElu\xC5\xA5ou\xC4\x8Dk\xC3\xBD/k\xC5\xAF\xC5\x88.png";
  const auto path = path_from_utf8(text);
  EXPECT_EQ(path_to_utf8(path), text);
  EXPECT_EQ(path_to_utf8(path.filename()), "k\xC5\xAF\xC5\x88.png");
  // The generic form uses forward slashes, so "a/b" also holds where the native separator is a
  // backslash.
  EXPECT_EQ(generic_path_to_utf8(path_from_utf8("a") / path_from_utf8("b")), "a/b");
}

}  // namespace
}  // namespace ondrava
