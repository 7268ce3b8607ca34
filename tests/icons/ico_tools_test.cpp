// The icon generator's encoders and the window icon tool's decoder, checked
// against each other and against malformed files.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "encode.hpp"
#include "ico_decode.hpp"

namespace {

// A picture whose every pixel differs, with clear, half-clear and opaque
// pixels, so that row order, channel order and the mask all show.
icongen::Picture sample_picture(std::uint32_t side) {
  // The first argument is the side; the pixels are then appended row by row from the top, four
  // bytes each in red, green, blue, alpha order.
  icongen::Picture picture{side, {}};
  for (std::uint32_t y = 0; y < side; ++y) {
    for (std::uint32_t x = 0; x < side; ++x) {
      // The diagonal sum picks the alpha: (0,0) is clear, (1,0) half-clear, (2,0) opaque. Clear
      // pixels keep their colour, as (1,2) does with 13, 14, 2, so the round trips below also
      // demand that colour survives under zero alpha.
      const auto alpha = static_cast<std::uint8_t>((x + y) % 3 == 0   ? 0
                                                   : (x + y) % 3 == 1 ? 128
                                                                      : 255);
      // Products wrap at 256, so x = 20 stores 260 as 4. Red and green together still differ for
      // each pixel, because 13 and 7 are odd and the sides used stay far below 256.
      picture.rgba.insert(picture.rgba.end(),
                          {static_cast<std::uint8_t>(x * 13), static_cast<std::uint8_t>(y * 7),
                           static_cast<std::uint8_t>(x * y), alpha});
    }
  }
  return picture;
}

// Wraps one encoded image, bitmap or PNG, in an icon file. The side goes into the directory
// separately from the bytes, so callers must pass the side the bytes were made with.
std::vector<std::uint8_t> single_image_ico(std::uint32_t side, std::vector<std::uint8_t> bytes) {
  const std::array<icongen::IcoImage, 1> images{{{side, std::move(bytes)}}};
  return icongen::encode_ico(images);
}

TEST(IcoTools, BitmapImageDecodesToTheRenderedPicture) {
  // The sides cover mask rows of 1, 2 and 5 bytes, which pad to 4, 4 and 8; a wrong row stride
  // would shift the rows.
  for (const std::uint32_t side : {1U, 16U, 33U}) {
    SCOPED_TRACE(side);
    const auto picture = sample_picture(side);
    const auto file = single_image_ico(side, icongen::encode_icon_bitmap(picture));
    const auto decoded = window_icon::decode_first_ico_image(file);
    // Must stop the test here on failure, as the lines after it dereference the result.
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    EXPECT_EQ(decoded->width, side);
    EXPECT_EQ(decoded->height, side);
    EXPECT_EQ(decoded->rgba, picture.rgba);
  }
}

TEST(IcoTools, PngImageDecodesToTheRenderedPicture) {
  const auto picture = sample_picture(24);
  const auto file = single_image_ico(24, icongen::encode_png(picture));
  const auto decoded = window_icon::decode_first_ico_image(file);
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  EXPECT_EQ(decoded->width, 24U);
  EXPECT_EQ(decoded->rgba, picture.rgba);
}

TEST(IcoTools, MaskRowsArePaddedAndMarkOnlyClearPixels) {
  // 33 pixels need 5 bytes of mask a row, padded to 8.
  const auto bitmap = icongen::encode_icon_bitmap(sample_picture(33));
  // 40 bytes of header, 4356 of pixels and 264 of mask make 4660. The exact size is asserted first
  // because the loops below index the mask without bounds checks.
  ASSERT_EQ(bitmap.size(), 40U + 33U * 33U * 4U + 33U * 8U);
  const std::size_t mask = 40 + 33 * 33 * 4;
  // Bottom row first: the file's first mask row is picture row 32.
  for (std::size_t x = 0; x < 33; ++x) {
    // At x = 1 the sum is 33, so the pixel is clear and its bit is bit 6 of the first mask byte,
    // the leftmost pixel being the highest bit. At x = 2 the sum is 34: alpha is 128 and the bit
    // must stay 0.
    const bool clear = (x + 32) % 3 == 0;
    EXPECT_EQ(((unsigned{bitmap[mask + x / 8]} >> (7 - x % 8)) & 1U) != 0, clear) << x;
  }
  for (std::size_t pad = 5; pad < 8; ++pad) EXPECT_EQ(bitmap[mask + pad], 0) << pad;
}

TEST(IcoTools, UnpremultiplyRestoresStraightColour) {
  struct Case {
    std::uint8_t channel, alpha, expected;
  };
  // Zero alpha must give 0 without dividing. 64 at alpha 128 is 64 * 255 / 128 = 127.5, which
  // rounds up to 128, and so does 1 at alpha 2.
  for (const auto& c : std::array<Case, 6>{{{0, 0, 0},
                                            {0, 255, 0},
                                            {200, 255, 200},
                                            {64, 128, 128},
                                            {1, 2, 128},
                                            {255, 128, 255}}}) {  // above alpha: clamped
    EXPECT_EQ(icongen::unpremultiply(c.channel, c.alpha), c.expected)
        << int{c.channel} << "/" << int{c.alpha};
  }
}

TEST(IcoTools, DecoderRefusesMalformedFiles) {
  const auto good = single_image_ico(4, icongen::encode_icon_bitmap(sample_picture(4)));
  // Patches a fresh copy in place, so the length and all other bytes stay as in the accepted file.
  // The patch must fit inside it, since nothing checks the copy.
  auto with = [&](std::size_t at, std::vector<std::uint8_t> bytes) {
    auto file = good;
    std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
    return file;
  };
  // The 6-byte directory header and a single 16-byte entry put the image at 22. Offsets added to
  // it below are fields of the bitmap header: width at 4, height at 8, bit count at 14,
  // compression at 16.
  const std::size_t image = 6 + 16;
  struct Case {
    const char* name;
    std::vector<std::uint8_t> file;
  };
  // A size of 0xFFFFFFFF plus offset 22 wraps to 21 in 32 bits, so a check that adds them would
  // let it through. Icon bitmaps store twice the height, hence 0xFFFFFFF8 is -8 for this 4-pixel
  // picture, and 7 cannot be halved.
  const std::vector<Case> cases{
      {"empty", {}},
      {"directory cut short", {good.begin(), good.begin() + 10}},
      {"cursor, not icon", with(2, {2, 0})},
      {"no images", with(4, {0, 0})},
      {"image past the end", with(6 + 8, {0xFF, 0xFF, 0, 0})},
      {"offset past the end", with(6 + 12, {0xFF, 0xFF, 0xFF, 0xFF})},
      {"size wraps with offset", with(6 + 8, {0xFF, 0xFF, 0xFF, 0xFF})},
      {"24-bit bitmap", with(image + 14, {24, 0})},
      {"compressed bitmap", with(image + 16, {3, 0, 0, 0})},
      {"zero width", with(image + 4, {0, 0, 0, 0})},
      {"top-down height", with(image + 8, {0xF8, 0xFF, 0xFF, 0xFF})},
      {"odd height", with(image + 8, {7, 0, 0, 0})},
      {"huge width", with(image + 4, {0, 0, 1, 0})},
      {"header larger than image", with(image, {0, 1, 0, 0})},
      {"rows cut short", {good.begin(), good.end() - 40}},
      {"broken PNG", with(image, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 1, 2, 3})},
  };
  for (const auto& c : cases) {
    const auto decoded = window_icon::decode_first_ico_image(c.file);
    EXPECT_FALSE(decoded.has_value()) << c.name;
    if (!decoded) {
      // A refusal must also carry a message, whatever its wording.
      EXPECT_FALSE(decoded.error().empty()) << c.name;
    }
  }
  // The unpatched file decodes, so the refusals above come from the patches and not from the base
  // file.
  EXPECT_TRUE(window_icon::decode_first_ico_image(good).has_value());
}

TEST(IcoTools, EveryImageDecodesInDirectoryOrderAndABrokenOneIsNamed) {
  const auto small = sample_picture(16);
  const auto large = sample_picture(32);
  // One bitmap and one PNG, so that the decoder has to choose the format for each image rather
  // than once for the file.
  const std::array<icongen::IcoImage, 2> images{
      {{16, icongen::encode_icon_bitmap(small)}, {32, icongen::encode_png(large)}}};
  const auto file = icongen::encode_ico(images);
  const auto decoded = window_icon::decode_ico_images(file);
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  ASSERT_EQ(decoded->size(), 2U);
  EXPECT_EQ((*decoded)[0].rgba, small.rgba);
  EXPECT_EQ((*decoded)[1].width, 32U);
  EXPECT_EQ((*decoded)[1].rgba, large.rgba);

  // The second image's offset points past the end; the first image alone is fine.
  auto broken = file;
  // Skips the header and the first entry, then reaches the offset field at byte 12 of the second
  // entry.
  for (std::size_t i = 0; i < 4; ++i) broken[6 + 16 + 12 + i] = 0xFF;
  const auto refused = window_icon::decode_ico_images(broken);
  ASSERT_FALSE(refused.has_value());
  // Images are numbered from 1 in the message, so the entry at index 1 is "image 2".
  EXPECT_NE(refused.error().find("image 2"), std::string::npos) << refused.error();
  EXPECT_TRUE(window_icon::decode_first_ico_image(broken).has_value());

  // A directory that claims more entries than the file holds.
  auto cut = std::vector<std::uint8_t>(file.begin(), file.begin() + 6 + 16 + 8);
  // These 30 bytes hold the first entry whole and half of the second, while the header still
  // counts two.
  EXPECT_FALSE(window_icon::decode_ico_images(cut).has_value());
}

}  // namespace
