/*
 * Checks the wildcard matcher through its two steps: compile turns pattern text into either a
 * pattern or an error with a description, and matches then tests a whole label against the
 * pattern. Tables of rows drive the accepting and the refusing tests, while separate tests cover
 * labels that are not valid UTF-8 and the cost of a pattern with many stars. A result is
 * dereferenced only after has_value has been asserted, because a failed compile holds no pattern.
 */
#include "parsers/wildcard.hpp"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace ondrava {
namespace {

struct MatchCase {
  std::string_view pattern;
  std::vector<std::string_view> matching;
  std::vector<std::string_view> not_matching;
};

TEST(WildcardPatternTest, MatchesWholeLabelsCaseSensitively) {
  const MatchCase cases[] = {
      {"main", {"main"}, {"Main", "MAIN", "main2", "mai", "", " main", "main/", "xmain"}},
      {"*", {"", "main", "a/b:c", "\xC3\xA9"}, {}},
      {"**", {"", "x"}, {}},
      {"?", {"a", "/", "\xC3\xA9", "\xF0\x9F\x98\x80"}, {"", "ab", "\xC3\xA9x"}},
      {"???",
       {"abc",
        "a\xC3\xA9"
        "c"},
       {"ab", "abcd"}},
      {"main*", {"main", "main2", "main/child"}, {"mai", "Main2"}},
      {"*-view", {"-view", "a-view", "a-view-view"}, {"a-vie", "a-viewx"}},
      {"a*b*c", {"abc", "aXbYc", "abbbc", "acbc", "abcbc"}, {"ab", "acb", "abcx"}},
      {"*a*a*a", {"aaa", "xaxaxa", "aaaaaa"}, {"aa", "aaab"}},
      {"m?in", {"main", "mein"}, {"min", "maain"}},
      {"win[0-9]", {"win0", "win5", "win9"}, {"win", "wina", "win10"}},
      {"[a-cx]", {"a", "b", "c", "x"}, {"d", "w", "A", ""}},
      {"[!a-c]", {"d", "Z", "-", "\xC3\xA9"}, {"a", "c", "", "dd"}},
      {"[]]", {"]"}, {"[", "a"}},
      {"[!]]", {"a"}, {"]"}},
      {"[a-]", {"a", "-"}, {"b"}},
      {"[-a]", {"a", "-"}, {"b"}},
      {"[!!]", {"a"}, {"!"}},
      {"[\xC3\xA0-\xC3\xBF]", {"\xC3\xA9"}, {"e", "\xC3\x9F"}},
      {"\\*", {"*"}, {"a", ""}},
      {"\\?\\[\\\\", {"?[\\"}, {"a[\\"}},
      {"[\\]]", {"]"}, {"\\"}},
      {"[\\!a]", {"!", "a"}, {"b"}},
      {"a/b:c_d-e", {"a/b:c_d-e"}, {"a\\b:c_d-e"}},
      {"", {""}, {"a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    const auto pattern = WildcardPattern::compile(c.pattern);
    ASSERT_TRUE(pattern.has_value()) << pattern.error().description;
    // The text comes back as written, with escapes kept: the pattern \* still reads as two
    // characters although it matches one.
    EXPECT_EQ(pattern->text(), c.pattern);
    for (const auto label : c.matching) EXPECT_TRUE(pattern->matches(label)) << label;
    for (const auto label : c.not_matching) EXPECT_FALSE(pattern->matches(label)) << label;
  }
}

TEST(WildcardPatternTest, InvalidUtf8InALabelIsOneCharacterPerByte) {
  const auto any_two = WildcardPattern::compile("??");
  ASSERT_TRUE(any_two.has_value());
  // Neither byte can start a UTF-8 sequence, so each fills one "?".
  EXPECT_TRUE(any_two->matches("\xFF\xFE"));
  EXPECT_TRUE(
      any_two->matches("\xC3"
                       "a"));  // a truncated sequence, then "a"
  const auto not_a = WildcardPattern::compile("[!a]*");
  ASSERT_TRUE(not_a.has_value());
  // These are the first two bytes of a three-byte sequence; the negated set takes one character
  // and the star whatever is left.
  EXPECT_TRUE(not_a->matches("\xE2\x82"));
}

TEST(WildcardPatternTest, RefusesMalformedPatternsWithAReason) {
  struct Case {
    std::string_view pattern;
    std::string_view reason;
  };
  // A "]" directly after "[" or "[!" is a member of the set, so "[]" and "[!]" are still open at
  // the end of the pattern. Byte positions count from 0: in "main[" the bracket is byte 4.
  const Case cases[] = {
      {"main[", "the set opened at byte 4 has no closing \"]\""},
      {"[abc", "has no closing"},
      {"[]", "has no closing"},
      {"[!]", "has no closing"},
      {"[a\\", "has no closing"},
      {"[a-", "has no closing"},
      {"main\\", "unfinished escape"},
      {"[z-a]", "the range \"z-a\" at byte 1 is reversed"},
      {"x[9-0]", "reversed"},
      {"m\xFF", "invalid UTF-8 at byte 1"},
      {"[\xC3]", "invalid UTF-8"},
      {"\xED\xA0\x80", "invalid UTF-8"},  // an encoded surrogate
      {"\xC0\xAF", "invalid UTF-8"},      // an overlong "/"
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    const auto pattern = WildcardPattern::compile(c.pattern);
    ASSERT_FALSE(pattern.has_value());
    EXPECT_NE(pattern.error().description.find(c.reason), std::string::npos)
        << pattern.error().description;
    EXPECT_NE(pattern.error().description.find("malformed wildcard pattern"), std::string::npos);
  }
}

// A backtracking matcher takes exponential time here; this one must finish at
// once (the test's timeout catches a regression).
TEST(WildcardPatternTest, ManyStarsOnALongMissDoNotBlowUp) {
  std::string pattern;
  // Forty rounds of "*a" and a final "b" let the long label satisfy all the stars in very many
  // ways before failing at the last character.
  for (int i = 0; i < 40; ++i) pattern += "*a";
  pattern += "b";
  const auto compiled = WildcardPattern::compile(pattern);
  ASSERT_TRUE(compiled.has_value());
  const std::string label(20'000, 'a');
  EXPECT_FALSE(compiled->matches(label));
  // The same label with a "b" added must match, so the miss above cannot come from a matcher that
  // gives up early.
  EXPECT_TRUE(compiled->matches(label + "b"));
}

}  // namespace
}  // namespace ondrava
