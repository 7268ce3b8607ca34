/*
 * Compares the window icons compiled into the program with the images of the icon file they come
 * from. A helper converts one file image to top-down RGBA, and the tests expect the compiled
 * pixels to match it exactly. The small icon and the larger ones are covered separately, and a
 * last test checks that repeated calls share the same pixel storage.
 */
#include "descriptor/window_icon.hpp"

#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "binary_file.hpp"

namespace ondrava {
namespace {

// An image of the icon file, converted here independently of the build tool:
// colour rows bottom-up in blue, green, red, alpha order.
std::vector<std::uint8_t> icon_image_as_rgba(std::size_t index, std::uint32_t& side) {
  const auto file = test::read_binary_file(ONDRAVA_ICO_FILE);
  const auto images = test::read_ico_images(file);
  if (images.size() <= index) throw std::runtime_error("icon file without that image");
  const auto& data = images[index].data;
  side = test::le32(data, 4);
  // The stored height counts colour and mask rows together. A PNG image, such as the 256-pixel
  // one, fails the header size check and throws.
  if (test::le32(data, 0) != 40 || test::le32(data, 8) != side * 2 || test::le16(data, 14) != 32) {
    throw std::runtime_error("icon image is not a 32-bit bitmap");
  }
  std::vector<std::uint8_t> rgba;
  // The last stored row is the top one, so counting down yields top-down pixels. For side 16 the
  // first pixel read is at 40 + 15 * 16 * 4 = 1000.
  for (std::size_t row = side; row-- > 0;) {
    for (std::size_t x = 0; x < side; ++x) {
      const std::size_t pixel = 40 + (row * side + x) * 4;
      if (pixel + 4 > data.size()) throw std::runtime_error("bitmap shorter than its rows");
      rgba.insert(rgba.end(), {data[pixel + 2], data[pixel + 1], data[pixel], data[pixel + 3]});
    }
  }
  return rgba;
}

TEST(CompiledWindowIcon, IsTheFirstIconImageTopDownInRgbaOrder) {
  const auto icon = compiled_window_icon();
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(icon->width, 16U);
  EXPECT_EQ(icon->height, 16U);
  // 16 * 16 pixels of four bytes.
  ASSERT_EQ(icon->rgba.size(), 1'024U);
  EXPECT_TRUE(validate_icon_image(*icon).has_value());

  std::uint32_t side = 0;
  const auto expected = icon_image_as_rgba(0, side);
  EXPECT_EQ(side, icon->width);
  EXPECT_EQ(std::vector<std::uint8_t>(icon->rgba.begin(), icon->rgba.end()), expected);
}

TEST(CompiledWindowIcon, LargerImagesAreTheIconFilesOwnSmallestFirst) {
  // icon.ico holds 16, 20, 24, 32, 40, 48, 64, 96, 128 and 256 pixels square.
  const std::vector<std::pair<std::uint32_t, std::size_t>> sides_and_images{
      {32, 3}, {48, 5}, {64, 6}, {128, 8}};
  const auto larger = compiled_larger_window_icons();
  // The loop indexes both lists by the same i, so their lengths must agree first.
  ASSERT_EQ(larger.size(), sides_and_images.size());
  for (std::size_t i = 0; i < larger.size(); ++i) {
    const auto [side, index] = sides_and_images[i];
    SCOPED_TRACE(side);
    EXPECT_EQ(larger[i].width, side);
    EXPECT_EQ(larger[i].height, side);
    EXPECT_TRUE(validate_icon_image(larger[i]).has_value());
    std::uint32_t file_side = 0;
    const auto expected = icon_image_as_rgba(index, file_side);
    // Confirms that the index in the table really selects the image of that size.
    EXPECT_EQ(file_side, side);
    EXPECT_EQ(std::vector<std::uint8_t>(larger[i].rgba.begin(), larger[i].rgba.end()), expected);
  }
}

TEST(CompiledWindowIcon, PointsAtTheSameStaticPixelsOnEveryCall) {
  const auto first = compiled_window_icon();
  const auto second = compiled_window_icon();
  ASSERT_TRUE(first && second);
  // Both results are alive here, so separate buffers would have different addresses.
  EXPECT_EQ(first->rgba.data(), second->rgba.data());
}

}  // namespace
}  // namespace ondrava
