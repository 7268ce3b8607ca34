#pragma once

#include <cstdint>
#include <span>

#include "support/result.hpp"

namespace ondrava {

// A raw picture: rows top to bottom, 4 bytes a pixel in the order red, green,
// blue, alpha, alpha not premultiplied. The bytes are the executable's
// read-only data and are never copied or freed.
struct IconImage {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// An icon is usable only if it holds exactly width x height x 4 bytes.
Result<IconImage> validate_icon_image(IconImage image);

}  // namespace ondrava
