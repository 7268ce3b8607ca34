/*
 * Checks the Z85 encoder and decoder against known pairs, on a round trip and on input they must
 * refuse. Four bytes become five characters, so the encoder needs a multiple of 4 bytes and the
 * decoder a multiple of 5 characters. Both return either the value or an error whose description
 * the tests search.
 */
#include "parsers/z85.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace ondrava {
namespace {

TEST(Z85Test, EncodesAndDecodesKnownValues) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string_view text;
  };
  // A group is one big-endian 32-bit number written in base 85: 0x54 is 84, the highest digit,
  // hence "0000#".
  const Case cases[] = {
      {{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B}, "HelloWorld"},
      {{}, ""},
      {{0x00, 0x00, 0x00, 0x00}, "00000"},
      {{0xFF, 0xFF, 0xFF, 0xFF}, "%nSc0"},  // largest group
      {{0x00, 0x00, 0x00, 0x54}, "0000#"},  // last alphabet digit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto encoded = z85_encode(c.bytes);
    ASSERT_TRUE(encoded.has_value()) << encoded.error().description;
    EXPECT_EQ(*encoded, c.text);
    const auto decoded = z85_decode(c.text);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().description;
    EXPECT_EQ(*decoded, c.bytes);
  }
}

TEST(Z85Test, SixteenRandomBytesMakeATwentyCharacterKeyThatDecodesBack) {
  std::array<std::uint8_t, 16> bytes{};
  // The cast wraps the larger values: i = 7 gives 270, stored as 14.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
  const auto key = z85_encode(bytes);
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(key->size(), 20u);
  const auto back = z85_decode(*key);
  ASSERT_TRUE(back.has_value());
  // The containers differ in type, so the ranges are compared; passing both ends also makes a
  // length difference fail.
  EXPECT_TRUE(std::equal(back->begin(), back->end(), bytes.begin(), bytes.end()));
}

TEST(Z85Test, RefusesBadInput) {
  const std::vector<std::uint8_t> three_bytes{1, 2, 3};
  const auto encoded = z85_encode(three_bytes);
  ASSERT_FALSE(encoded.has_value());
  EXPECT_NE(encoded.error().description.find("3 bytes"), std::string::npos);

  using namespace std::string_view_literals;
  struct Case {
    std::string_view text;
    std::string_view reason;
  };
  // The sv suffix keeps the NUL in "Hell\x00"; without it the text would have 4 characters and be
  // refused for its length instead. "Hello Worl" has 10 characters, so it passes the length check
  // and fails on the space at index 5.
  const Case cases[] = {
      {"Hello", ""},  // valid control case: must decode
      {"Hell", "groups of 5 characters; got 4"},
      {"HelloWorl", "got 9"},
      {"Hello Worl", "position 5 is not a Z85 digit"},
      {"\"ello", "position 0 is not a Z85 digit"},
      {"Hell\x00"sv, "position 4 is not a Z85 digit"},
      {"Hell\xFF", "position 4 is not a Z85 digit"},
      {"%nSc1", "group at position 0 exceeds 32 bits"},  // 0xFFFFFFFF + 1
      {"00000#####", "group at position 5 exceeds 32 bits"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto decoded = z85_decode(c.text);
    // An empty reason marks a row that must decode; it needs its own branch because searching for
    // an empty string succeeds in any description.
    if (c.reason.empty()) {
      EXPECT_TRUE(decoded.has_value());
      continue;
    }
    ASSERT_FALSE(decoded.has_value());
    EXPECT_NE(decoded.error().description.find(c.reason), std::string::npos)
        << decoded.error().description;
  }
}

}  // namespace
}  // namespace ondrava
