/*
 * Turns square RGBA pictures into PNG streams or icon bitmaps, and joins encoded images into one
 * ICO container. encode_png drives libpng through write_png, whose output callback appends to a
 * byte vector. encode_icon_bitmap lays out the header, colour rows and mask by hand, and
 * encode_ico copies each image's bytes without looking inside them. None of the encoders calls
 * unpremultiply, so channel values are written as they stand in the picture.
 */
#include "encode.hpp"

#include <stdexcept>
#include <string>

#include <png.h>

namespace icongen {

namespace {

// Low byte first, whatever the host's byte order: 0x1234 becomes 34 12. Bits above the sixteenth
// are dropped.
void put16(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  put16(out, value & 0xFFFFU);
  put16(out, value >> 16);
}

// The I/O pointer is the vector that write_png registers with png_set_write_fn.
void append_png_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// Passed because a null flush callback would make libpng fall back to its own, which treats the
// I/O pointer as a FILE*.
void flush_nothing(png_structp) {}

}  // namespace

// Channel 64 at alpha 128 gives (16320 + 64) / 128 = 128. Alpha 0 returns early, as it would
// divide by zero.
std::uint8_t unpremultiply(std::uint8_t channel, std::uint8_t alpha) {
  if (alpha == 0) return 0;
  // Rounded, and clamped because a renderer may leave a channel above alpha.
  const unsigned value = (unsigned{channel} * 255U + alpha / 2U) / alpha;
  return static_cast<std::uint8_t>(value > 255U ? 255U : value);
}

namespace {

// libpng reports errors by long jump; this function owns no resource, so the
// jump skips no destructor.
bool write_png(png_structp png, png_infop info, const Picture& picture,
               std::vector<std::uint8_t>& out) {
  // Must come before the calls below: an error in any of them resumes here with a non-zero value.
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_set_write_fn(png, &out, append_png_bytes, flush_nothing);
  png_set_compression_level(png, 9);
  png_set_IHDR(png, info, picture.size, picture.size, 8, PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (std::size_t y = 0; y < picture.size; ++y) {
    // libpng takes a non-const row pointer but only reads from it.
    png_write_row(png, const_cast<png_bytep>(&picture.rgba[y * picture.size * 4]));
  }
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

std::vector<std::uint8_t> encode_png(const Picture& picture) {
  if (picture.size == 0 || picture.rgba.size() != std::size_t{picture.size} * picture.size * 4) {
    throw std::runtime_error("picture bytes do not match its size");
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  // A null info stands for either creation failing, so one check covers both.
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    throw std::runtime_error("cannot start the PNG encoder");
  }
  std::vector<std::uint8_t> out;
  const bool written = write_png(png, info, picture, out);
  // Destroyed before the result is tested, so the failure path frees the structs too.
  png_destroy_write_struct(&png, &info);
  if (!written) throw std::runtime_error("PNG encoding failed");
  return out;
}

std::vector<std::uint8_t> encode_icon_bitmap(const Picture& picture) {
  const std::uint32_t side = picture.size;
  // Mask rows hold one bit per pixel, padded to four bytes: side 48 needs 6 bytes and takes 8.
  const std::uint32_t mask_row = (side + 31U) / 32U * 4U;
  std::vector<std::uint8_t> out;
  out.reserve(40 + std::size_t{side} * side * 4 + std::size_t{side} * mask_row);

  put32(out, 40);         // header size
  put32(out, side);       // width
  put32(out, side * 2U);  // height: colour rows and mask rows
  put16(out, 1);          // planes
  put16(out, 32);         // bits per pixel
  put32(out, 0);          // no compression
  // Counts the colour rows only, not the mask.
  put32(out, side * side * 4U);
  put32(out, 0);  // horizontal resolution
  put32(out, 0);  // vertical resolution
  put32(out, 0);  // colours used
  put32(out, 0);  // important colours

  // Rows go bottom up, pixels as blue, green, red, alpha.
  for (std::size_t row = side; row-- > 0;) {
    for (std::size_t x = 0; x < side; ++x) {
      const auto* pixel = &picture.rgba[(row * side + x) * 4];
      out.insert(out.end(), {pixel[2], pixel[1], pixel[0], pixel[3]});
    }
  }
  // A set bit marks a fully transparent pixel, leftmost in the highest bit: x = 10 sets 0x20 in
  // byte 1.
  for (std::size_t row = side; row-- > 0;) {
    std::vector<std::uint8_t> bits(mask_row, 0);
    for (std::size_t x = 0; x < side; ++x) {
      if (picture.rgba[(row * side + x) * 4 + 3] == 0) {
        bits[x / 8] = static_cast<std::uint8_t>(bits[x / 8] | (0x80U >> (x % 8)));
      }
    }
    out.insert(out.end(), bits.begin(), bits.end());
  }
  return out;
}

std::vector<std::uint8_t> encode_ico(std::span<const IcoImage> images) {
  std::vector<std::uint8_t> out;
  put16(out, 0);  // reserved
  put16(out, 1);  // icon
  put16(out, static_cast<std::uint32_t>(images.size()));
  // Image data starts after the 6-byte header and 16 bytes per entry: with two images, at 38.
  auto offset = static_cast<std::uint32_t>(6 + 16 * images.size());
  for (const auto& image : images) {
    if (image.size == 0 || image.size > 256) {
      throw std::runtime_error("an icon image must be 1 to 256 pixels a side, not " +
                               std::to_string(image.size));
    }
    // 256 does not fit in a byte; the format writes it as 0.
    const std::uint8_t side = image.size == 256 ? 0 : static_cast<std::uint8_t>(image.size);
    out.insert(out.end(), {side, side, 0, 0});
    put16(out, 1);   // planes
    put16(out, 32);  // bits per pixel
    put32(out, static_cast<std::uint32_t>(image.bytes.size()));
    put32(out, offset);
    offset += static_cast<std::uint32_t>(image.bytes.size());
  }
  // Same order as the entries, since their offsets were summed that way.
  for (const auto& image : images) out.insert(out.end(), image.bytes.begin(), image.bytes.end());
  return out;
}

}  // namespace icongen
