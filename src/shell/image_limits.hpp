#pragma once

// The bounds on every picture the program decodes or holds, whoever decodes
// it: a hostile file must neither make it allocate without limit nor overflow
// the size arithmetic.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace ondrava::shell {

struct ImageLimits {
  static constexpr std::uint32_t max_side = 8192;
  // 64 MiB of RGBA.
  static constexpr std::uint64_t max_pixels = 4096ull * 4096ull;
  static constexpr std::size_t max_encoded_bytes = 32 * 1024 * 1024;
};

// Why a picture of this size is refused, or nothing when it is allowed.
inline std::optional<std::string> image_size_refusal(std::uint64_t width, std::uint64_t height) {
  if (width == 0 || height == 0 || width > ImageLimits::max_side ||
      height > ImageLimits::max_side) {
    return "an image must be between 1 and " + std::to_string(ImageLimits::max_side) +
           " pixels on each side";
  }
  if (width * height > ImageLimits::max_pixels) {
    return "an image must have at most " + std::to_string(ImageLimits::max_pixels) + " pixels";
  }
  return std::nullopt;
}

// Why encoded picture data of this length is refused, or nothing.
inline std::optional<std::string> encoded_image_refusal(std::size_t bytes) {
  if (bytes == 0) return "the image is empty";
  if (bytes > ImageLimits::max_encoded_bytes) {
    return "the image is larger than " + std::to_string(ImageLimits::max_encoded_bytes) + " bytes";
  }
  return std::nullopt;
}

}  // namespace ondrava::shell
