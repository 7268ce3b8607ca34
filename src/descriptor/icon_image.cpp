/*
 * Checks an icon's byte count against its dimensions and returns the same view.
 */
#include "descriptor/icon_image.hpp"

#include <string>

namespace ondrava {

Result<IconImage> validate_icon_image(IconImage image) {
  // Widened before multiplying, since 65536 x 65536 x 4 would wrap to 0 in 32 bits.
  const auto expected = std::uint64_t{image.width} * image.height * 4;
  if (image.rgba.size() % 4 != 0 || image.rgba.size() != expected) {
    return fail("icon of " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                " pixels needs " + std::to_string(expected) + " bytes of RGBA, got " +
                std::to_string(image.rgba.size()));
  }
  return image;
}

}  // namespace ondrava
