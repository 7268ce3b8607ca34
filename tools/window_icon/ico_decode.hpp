#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace window_icon {

// Straight RGBA, rows top to bottom.
struct DecodedImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// Decodes the first image of an .ico file: a 32-bit bitmap has its rows put
// top to bottom and blue and red swapped, its mask ignored; a PNG image is
// decoded. Any other kind of image, or a file that does not hold what its
// directory says, is an error with a description.
std::expected<DecodedImage, std::string> decode_first_ico_image(std::span<const std::uint8_t> file);

// Every image of an .ico file in directory order, decoded as above; an error
// names the first image that cannot be.
std::expected<std::vector<DecodedImage>, std::string> decode_ico_images(
    std::span<const std::uint8_t> file);

}  // namespace window_icon
