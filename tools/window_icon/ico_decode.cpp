/*
 * Reads icon files from memory into straight RGBA images, checking sizes and offsets from the file
 * before using them to reach data. Both public functions first have image_count validate the
 * header, then pass directory entries to decode_image, which picks the PNG or the bitmap decoder
 * by the image's leading bytes. Failures travel back as text in std::expected. The width and
 * height in the directory are not consulted; each image's own header decides.
 */
#include "ico_decode.hpp"

#include <array>
#include <cstring>

#include <png.h>

namespace window_icon {

namespace {

constexpr std::array<std::uint8_t, 8> png_signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint32_t largest_side = 256;

// Little-endian: bytes 0x20 0x01 give 0x0120, or 288. There is no bounds check here, so callers
// must already know that at + 1 is inside the span, and at + 3 for read32.
std::uint32_t read16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8;
}

std::uint32_t read32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return read16(bytes, at) | read16(bytes, at + 2) << 16;
}

std::expected<DecodedImage, std::string> decode_png(std::span<const std::uint8_t> data) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // This step reads only the PNG header, so the dimensions can be refused before any pixel memory
  // is allocated. The largest accepted image needs 256 * 256 * 4 = 262144 bytes.
  if (png_image_begin_read_from_memory(&image, data.data(), data.size()) == 0) {
    return std::unexpected(std::string("unreadable PNG image: ") + image.message);
  }
  if (image.width == 0 || image.height == 0 || image.width > largest_side ||
      image.height > largest_side) {
    png_image_free(&image);
    return std::unexpected("PNG image of " + std::to_string(image.width) + " x " +
                           std::to_string(image.height) + " pixels is not an icon size");
  }
  // Asking for RGBA makes libpng convert other colour types, so palette or grey images come out in
  // the same layout.
  image.format = PNG_FORMAT_RGBA;
  DecodedImage decoded{image.width, image.height,
                       std::vector<std::uint8_t>(std::size_t{image.width} * image.height * 4)};
  // A row stride of 0 means tightly packed rows, which matches the size of the buffer.
  if (png_image_finish_read(&image, nullptr, decoded.rgba.data(), 0, nullptr) == 0) {
    const std::string message = image.message;
    png_image_free(&image);
    return std::unexpected("unreadable PNG image: " + message);
  }
  return decoded;
}

std::expected<DecodedImage, std::string> decode_bitmap(std::span<const std::uint8_t> data) {
  if (data.size() < 40) return std::unexpected(std::string("bitmap image shorter than its header"));
  const std::uint32_t header_size = read32(data, 0);
  const std::uint32_t width = read32(data, 4);
  const std::uint32_t doubled_height = read32(data, 8);
  const std::uint32_t bit_count = read16(data, 14);
  const std::uint32_t compression = read32(data, 16);
  // The upper bound also keeps the subtraction in the colour row check from wrapping. Headers
  // longer than 40 bytes are accepted, and their extra bytes are skipped.
  if (header_size < 40 || header_size > data.size()) {
    return std::unexpected("bitmap header of " + std::to_string(header_size) + " bytes");
  }
  // The height counts the colour rows and the mask rows; a negative (top-down)
  // height reads as a huge unsigned value and is refused with the rest.
  const std::uint32_t height = doubled_height / 2;
  // A 32 x 32 icon stores a height of 64, giving 32 here; an odd value cannot be split into equal
  // colour and mask halves.
  if (width == 0 || width > largest_side || doubled_height % 2 != 0 || height == 0 ||
      height > largest_side) {
    return std::unexpected("bitmap of " + std::to_string(width) + " x " +
                           std::to_string(doubled_height) + "/2 pixels is not an icon size");
  }
  if (bit_count != 32 || compression != 0) {
    return std::unexpected("only uncompressed 32-bit bitmaps are supported, not " +
                           std::to_string(bit_count) + "-bit with compression " +
                           std::to_string(compression));
  }
  const std::size_t row_bytes = std::size_t{width} * 4;
  // Only the colour rows have to be present. The mask is never read, so data that ends before it
  // still decodes.
  if (data.size() - header_size < row_bytes * height) {
    return std::unexpected(std::string("bitmap image shorter than its colour rows"));
  }
  DecodedImage decoded{width, height, std::vector<std::uint8_t>(row_bytes * height)};
  for (std::size_t row = 0; row < height; ++row) {
    // Rows are stored bottom-up: with a height of 32, output row 0 comes from stored row 31.
    const auto* source = data.data() + header_size + (height - 1 - row) * row_bytes;
    auto* target = decoded.rgba.data() + row * row_bytes;
    for (std::size_t x = 0; x < width; ++x) {
      target[x * 4 + 0] = source[x * 4 + 2];
      target[x * 4 + 1] = source[x * 4 + 1];
      target[x * 4 + 2] = source[x * 4 + 0];
      target[x * 4 + 3] = source[x * 4 + 3];
    }
  }
  return decoded;
}

}  // namespace

namespace {

// Requires room for the 6-byte header and one 16-byte entry, so entry 0 can be read after success.
// Further entries are not covered by this check.
std::expected<std::size_t, std::string> image_count(std::span<const std::uint8_t> file) {
  if (file.size() < 6 + 16) return std::unexpected(std::string("too short for an icon file"));
  if (read16(file, 0) != 0 || read16(file, 2) != 1) {
    return std::unexpected(std::string("not an icon file"));
  }
  const std::size_t count = read16(file, 4);
  if (count == 0) return std::unexpected(std::string("icon file holds no image"));
  return count;
}

// The caller must have made sure that the directory entry at index lies within the file.
std::expected<DecodedImage, std::string> decode_image(std::span<const std::uint8_t> file,
                                                      std::size_t index) {
  const std::size_t entry = 6 + 16 * index;
  const std::uint32_t size = read32(file, entry + 8);
  const std::uint32_t offset = read32(file, entry + 12);
  // Testing the offset first keeps the subtraction from wrapping, and no sum is formed that could
  // overflow. In a 1000-byte file, offset 900 leaves 100 bytes, so a size of 200 is refused.
  if (offset > file.size() || size > file.size() - offset) {
    return std::unexpected("image " + std::to_string(index + 1) + " (" + std::to_string(size) +
                           " bytes at " + std::to_string(offset) + ") lies outside the file");
  }
  const auto data = file.subspan(offset, size);
  if (data.size() >= png_signature.size() &&
      std::memcmp(data.data(), png_signature.data(), png_signature.size()) == 0) {
    return decode_png(data);
  }
  return decode_bitmap(data);
}

}  // namespace

std::expected<DecodedImage, std::string> decode_first_ico_image(
    std::span<const std::uint8_t> file) {
  const auto count = image_count(file);
  if (!count) return std::unexpected(count.error());
  return decode_image(file, 0);
}

std::expected<std::vector<DecodedImage>, std::string> decode_ico_images(
    std::span<const std::uint8_t> file) {
  const auto count = image_count(file);
  if (!count) return std::unexpected(count.error());
  // Every entry must fit before the loop reads any; three images need at least 6 + 48 = 54 bytes.
  if (file.size() < 6 + 16 * *count) {
    return std::unexpected("the directory of " + std::to_string(*count) +
                           " images is longer than the file");
  }
  std::vector<DecodedImage> images;
  for (std::size_t index = 0; index < *count; ++index) {
    auto image = decode_image(file, index);
    // One bad image fails the whole call, and those already decoded are dropped.
    if (!image) return std::unexpected(image.error());
    images.push_back(std::move(*image));
  }
  return images;
}

}  // namespace window_icon
