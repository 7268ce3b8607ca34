/*
 * Drives parse_semantic_version with valid texts, malformed texts, one oversized text and a run of
 * generated ones. A success is held to its round trip, with to_string giving back the input byte
 * for byte, and the table rows also compare the parsed fields. A refusal is held to its
 * description, which has to point at the part at fault, stay short and keep control bytes escaped.
 * The generated texts have no known answer, so they rest on the round trip for successes and on a
 * non-empty description for refusals.
 */
#include "parsers/semver.hpp"

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace ondrava {
namespace {

struct Accepted {
  std::string_view text;
  // Filled in the order of the three numbers, the pre-release and the build metadata. The
  // separators are not stored: "1.2.3-beta+exp.sha.5114f85" gives "beta" and "exp.sha.5114f85",
  // and in "1.2.3--" the first hyphen separates while the second is the identifier.
  SemanticVersion expected;
};

TEST(SemanticVersionTest, AcceptsValidVersionsAndRoundTrips) {
  // 18446744073709551615 is the largest 64-bit value and has to be accepted in all three places;
  // the refusal table holds the same number plus one.
  const Accepted cases[] = {
      {"1.0.20", {1, 0, 20, "", ""}},
      {"0.0.0", {0, 0, 0, "", ""}},
      {"10.200.3000", {10, 200, 3000, "", ""}},
      {"18446744073709551615.18446744073709551615.18446744073709551615",
       {UINT64_MAX, UINT64_MAX, UINT64_MAX, "", ""}},
      {"1.2.3-alpha", {1, 2, 3, "alpha", ""}},
      {"1.2.3-alpha.1", {1, 2, 3, "alpha.1", ""}},
      {"1.2.3-0.3.7", {1, 2, 3, "0.3.7", ""}},
      {"1.2.3-x.7.z.92", {1, 2, 3, "x.7.z.92", ""}},
      {"1.2.3--", {1, 2, 3, "-", ""}},
      {"1.2.3-0a", {1, 2, 3, "0a", ""}},  // leading zero allowed: not numeric
      {"1.2.3-rc-1", {1, 2, 3, "rc-1", ""}},
      {"1.2.3+001", {1, 2, 3, "", "001"}},  // build metadata may have leading zeros
      {"1.2.3+exp.sha.5114f85", {1, 2, 3, "", "exp.sha.5114f85"}},
      {"1.2.3-beta+exp.sha.5114f85", {1, 2, 3, "beta", "exp.sha.5114f85"}},
      {"1.0.0-alpha-a.b-c-somethinglong+build.1-aef.1-its-okay",
       {1, 0, 0, "alpha-a.b-c-somethinglong", "build.1-aef.1-its-okay"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = parse_semantic_version(c.text);
    // A failed ASSERT leaves the test at once, so the dereferences below run only on a value. The
    // streamed text is evaluated only on failure, when an error is there to read.
    ASSERT_TRUE(parsed.has_value()) << parsed.error().description;
    EXPECT_EQ(*parsed, c.expected);
    EXPECT_EQ(parsed->to_string(), c.text);
  }
}

struct Refused {
  std::string_view text;
  std::string_view reason;  // a fragment the description must contain
};

TEST(SemanticVersionTest, RefusesMalformedVersionsWithAReason) {
  // The fragments also pin which fault is reported. Only the first '+' opens the build metadata,
  // so the second one in "1.0.20+a+b" is an invalid character, and "-1.0.0" counts as a missing
  // major number, not as a negative one.
  const Refused cases[] = {
      {"", "empty"},
      {"1", "expected '.' before the minor number, found the end"},
      {"1.0", "expected '.' before the patch number"},
      {"1.0.", "patch number is missing"},
      {".1.0", "major number is missing"},
      {"1..0", "minor number is missing"},
      {"01.0.0", "major number has a leading zero"},
      {"1.00.0", "minor number has a leading zero"},
      {"1.0.020", "patch number has a leading zero"},
      {"18446744073709551616.0.0", "major number does not fit in 64 bits"},
      {"0.0.99999999999999999999", "patch number does not fit in 64 bits"},
      {"1.0.20 ", "unexpected ' ' after the version"},
      {"1.0.20.1", "unexpected '.' after the version"},
      {"1.0.20a", "unexpected 'a' after the version"},
      {"v1.0.20", "major number is missing, found 'v'"},
      {" 1.0.20", "major number is missing"},
      {"1.0.20-", "empty identifier in the pre-release"},
      {"1.0.20-a..b", "empty identifier in the pre-release"},
      {"1.0.20-a.", "empty identifier in the pre-release"},
      {"1.0.20-+b", "empty identifier in the pre-release"},
      {"1.0.20-01", "numeric identifier in the pre-release has a leading zero"},
      {"1.0.20-a.00", "leading zero"},
      {"1.0.20-a_b", "invalid '_' in the pre-release"},
      {"1.0.20+", "empty identifier in the build metadata"},
      {"1.0.20+a..b", "empty identifier in the build metadata"},
      {"1.0.20+a+b", "invalid '+' in the build metadata"},
      {"1.0.20+\xC3\xA9", "invalid byte 0xC3 in the build metadata"},
      {"1.0.20\n", "unexpected byte 0x0A"},
      {"-1.0.0", "major number is missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = parse_semantic_version(c.text);
    ASSERT_FALSE(parsed.has_value()) << parsed->to_string();
    EXPECT_NE(parsed.error().description.find(c.reason), std::string::npos)
        << parsed.error().description;
  }
}

TEST(SemanticVersionTest, DescriptionEscapesAndBoundsTheInput) {
  // The input is over 10,000 bytes long while the description has to stay under 300, so it cannot
  // quote the whole text. The quote character is expected as \x22, just as the control byte is
  // expected as \x01.
  const std::string hostile = "1.0.0\x01\"" + std::string(10'000, 'x');
  const auto parsed = parse_semantic_version(hostile);
  ASSERT_FALSE(parsed.has_value());
  const auto& description = parsed.error().description;
  EXPECT_LT(description.size(), 300u);
  EXPECT_NE(description.find("\\x01\\x22"), std::string::npos) << description;
  EXPECT_EQ(description.find('\x01'), std::string::npos);
}

// Random and mutated texts: the parser must answer every one, and whatever it
// accepts must print back to exactly the same text.
TEST(SemanticVersionTest, RandomInputNeverCrashesAndSuccessesRoundTrip) {
  // The fixed seed makes a failure repeatable with the same standard library. Another library may
  // map the engine's output to ranges differently and so produce other texts.
  std::mt19937_64 random(20260101);
  using namespace std::string_view_literals;
  // The sv suffix takes the length from the literal. Built from a plain character pointer, the
  // view would end at \x00 and lose both that byte and \xff.
  constexpr std::string_view alphabet = "0123456789.-+abzAZ_ \x00\xff"sv;
  const std::string_view seeds[] = {"1.0.20", "1.2.3-alpha.1+build.5", "0.0.0-0.a-b+001",
                                    "18446744073709551615.0.1"};
  // Returns an index from 0 to n - 1. n must be at least 1, because n - 1 wraps around for zero.
  const auto pick = [&](std::size_t n) {
    return static_cast<std::size_t>(std::uniform_int_distribution<std::size_t>(0, n - 1)(random));
  };
  std::size_t accepted = 0;
  for (int round = 0; round < 20'000; ++round) {
    std::string text;
    // Even rounds build 0 to 23 characters from the alphabet; odd rounds edit a valid seed, which
    // keeps many texts close to the border between valid and malformed.
    if (round % 2 == 0) {
      const std::size_t length = pick(24);
      for (std::size_t i = 0; i < length; ++i) text += alphabet[pick(alphabet.size())];
    } else {
      text = std::string(seeds[pick(std::size(seeds))]);
      const std::size_t edits = 1 + pick(3);
      // Erasing can empty the text, and pick(0) is not allowed, so the edits stop there.
      for (std::size_t e = 0; e < edits && !text.empty(); ++e) {
        const std::size_t at = pick(text.size());
        switch (pick(3)) {
          case 0:
            text[at] = alphabet[pick(alphabet.size())];
            break;
          case 1:
            text.erase(at, 1);
            break;
          default:
            // Since at is below the size, the new character lands before an existing one and is
            // never appended.
            text.insert(at, 1, alphabet[pick(alphabet.size())]);
            break;
        }
      }
    }
    const auto parsed = parse_semantic_version(text);
    if (parsed) {
      ++accepted;
      EXPECT_EQ(parsed->to_string(), text);
    } else {
      EXPECT_FALSE(parsed.error().description.empty()) << text;
    }
  }
  // The mutations must reach both outcomes, or the test proves nothing.
  EXPECT_GT(accepted, 100u);
  EXPECT_LT(accepted, 20'000u);
}

}  // namespace
}  // namespace ondrava
