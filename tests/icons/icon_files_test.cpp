// The committed PNG files of the bundle icon list: the sizes their names
// promise, 8 bits per channel RGBA, not interlaced.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "binary_file.hpp"

namespace ondrava::test {
namespace {

std::uint32_t be32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return std::uint32_t{bytes.at(at)} << 24 | std::uint32_t{bytes.at(at + 1)} << 16 |
         std::uint32_t{bytes.at(at + 2)} << 8 | bytes.at(at + 3);
}

TEST(IconFiles, PngFilesHaveTheirNamedSizeAsEightBitRgba) {
  struct Case {
    const char* file;
    std::uint32_t side;
  };
  constexpr std::array<Case, 4> cases{
      {{"32x32.png", 32}, {"128x128.png", 128}, {"128x128@2x.png", 256}, {"icon.png", 512}}};
  constexpr std::array<std::uint8_t, 16> signature_and_ihdr{
      0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto bytes = read_binary_file(std::string(ONDRAVA_ICONS_DIR) + "/" + c.file);
    ASSERT_GT(bytes.size(), 33U);
    EXPECT_TRUE(std::equal(signature_and_ihdr.begin(), signature_and_ihdr.end(), bytes.begin()));
    EXPECT_EQ(be32(bytes, 16), c.side);
    EXPECT_EQ(be32(bytes, 20), c.side);
    EXPECT_EQ(bytes[24], 8);  // bits per channel
    EXPECT_EQ(bytes[25], 6);  // RGBA
    EXPECT_EQ(bytes[28], 0);  // not interlaced
  }
}

}  // namespace
}  // namespace ondrava::test
