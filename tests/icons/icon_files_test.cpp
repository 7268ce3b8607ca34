// The committed PNG files of the bundle icon list: the sizes their names
// promise, 8 bits per channel RGBA, not interlaced, and the same pictures as
// the Windows icon's images.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "binary_file.hpp"
#include "encode.hpp"
#include "ico_decode.hpp"

namespace ondrava::test {
namespace {

// PNG stores its numbers high byte first, unlike the little-endian helpers in binary_file.hpp:
// bytes 0, 0, 2, 0 give 512. Reads past the end throw through at().
std::uint32_t be32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return std::uint32_t{bytes.at(at)} << 24 | std::uint32_t{bytes.at(at + 1)} << 16 |
         std::uint32_t{bytes.at(at + 2)} << 8 | bytes.at(at + 3);
}

TEST(IconFiles, PngFilesHaveTheirNamedSizeAsEightBitRgba) {
  struct Case {
    const char* file;
    std::uint32_t side;
  };
  // The @2x file is 128 at double scale, so it holds 256 pixels a side.
  constexpr std::array<Case, 8> cases{{{"16x16.png", 16},
                                       {"24x24.png", 24},
                                       {"32x32.png", 32},
                                       {"48x48.png", 48},
                                       {"64x64.png", 64},
                                       {"128x128.png", 128},
                                       {"128x128@2x.png", 256},
                                       {"icon.png", 512}}};
  // The 8-byte PNG signature, then the first chunk's length of 13 and its name. The chunk's fields
  // therefore start at byte 16: width, height at 20, depth at 24, colour type at 25 and
  // interlacing at 28.
  constexpr std::array<std::uint8_t, 16> signature_and_ihdr{
      0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto bytes = read_binary_file(std::string(ONDRAVA_ICONS_DIR) + "/" + c.file);
    // 16 bytes of prefix, 13 of header fields and 4 of checksum make 33. Passing this keeps the
    // unchecked indexing and the comparison below inside the file.
    ASSERT_GT(bytes.size(), 33U);
    EXPECT_TRUE(std::equal(signature_and_ihdr.begin(), signature_and_ihdr.end(), bytes.begin()));
    EXPECT_EQ(be32(bytes, 16), c.side);
    EXPECT_EQ(be32(bytes, 20), c.side);
    EXPECT_EQ(bytes[24], 8);  // bits per channel
    EXPECT_EQ(bytes[25], 6);  // RGBA
    EXPECT_EQ(bytes[28], 0);  // not interlaced
  }
}

// A picture scaled from another size, or drawn from the full artwork where
// the .ico has the simplified one, differs in its pixels.
TEST(IconFiles, PngFilesShowTheIconImageOfTheirSize) {
  const auto ico = read_binary_file(std::string(ONDRAVA_ICONS_DIR) + "/icon.ico");
  const auto images = read_ico_images(ico);
  // Wraps raw image bytes in a new one-image icon, so the committed PNG and the image taken from
  // the .ico go through the same decoder, and the pixels can be compared even where one is stored
  // as a bitmap.
  auto decode_single = [](std::uint32_t side, const std::vector<std::uint8_t>& bytes) {
    const std::array<icongen::IcoImage, 1> single{{{side, bytes}}};
    return window_icon::decode_first_ico_image(icongen::encode_ico(single));
  };
  struct Case {
    const char* file;
    std::uint32_t side;
  };
  // The 512-pixel icon.png is left out, because a directory entry stores the width in one byte and
  // reaches 256 at most.
  constexpr std::array<Case, 7> cases{{{"16x16.png", 16},
                                       {"24x24.png", 24},
                                       {"32x32.png", 32},
                                       {"48x48.png", 48},
                                       {"64x64.png", 64},
                                       {"128x128.png", 128},
                                       {"128x128@2x.png", 256}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto image = std::find_if(images.begin(), images.end(), [&](const IcoImage& i) {
      // The width is stored as 0 for 256, so it is translated before comparing. The first image of
      // that width is taken.
      return (i.width == 0 ? 256U : i.width) == c.side;
    });
    // Guards the dereference of the iterator below.
    ASSERT_NE(image, images.end()) << "the .ico has no image of this size";
    const auto from_ico = decode_single(c.side, image->data);
    ASSERT_TRUE(from_ico.has_value()) << from_ico.error();
    const auto from_png =
        decode_single(c.side, read_binary_file(std::string(ONDRAVA_ICONS_DIR) + "/" + c.file));
    ASSERT_TRUE(from_png.has_value()) << from_png.error();
    // Checks the decoded width against the name, as two pictures with equal bytes could still
    // differ in shape.
    EXPECT_EQ(from_png->width, c.side);
    // Compared inside EXPECT_TRUE, so a failure reports this message rather than pixel values.
    EXPECT_TRUE(from_png->rgba == from_ico->rgba) << "the pixels differ";
  }
}

}  // namespace
}  // namespace ondrava::test
