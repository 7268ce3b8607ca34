#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace icongen {

// A square picture, rows top to bottom, 4 bytes a pixel in the order red,
// green, blue, alpha, alpha not premultiplied.
struct Picture {
  std::uint32_t size = 0;
  std::vector<std::uint8_t> rgba;
};

// Cairo keeps colour premultiplied by alpha; icon files want straight colour.
std::uint8_t unpremultiply(std::uint8_t channel, std::uint8_t alpha);

// 8 bits per channel RGBA, not interlaced, no ancillary chunks: the same
// picture always gives the same bytes.
std::vector<std::uint8_t> encode_png(const Picture& picture);

// The icon format's 32-bit bitmap: a 40-byte information header whose height
// counts the colour and the mask rows, BGRA colour rows bottom-up, then the
// AND mask bottom-up with each row padded to 4 bytes and a 1 exactly where
// alpha is 0.
std::vector<std::uint8_t> encode_icon_bitmap(const Picture& picture);

struct IcoImage {
  std::uint32_t size = 0;  // pixels a side; 256 is written as 0 in the directory
  std::vector<std::uint8_t> bytes;
};

// An .ico file: directory, then the images in the given order.
std::vector<std::uint8_t> encode_ico(std::span<const IcoImage> images);

}  // namespace icongen
