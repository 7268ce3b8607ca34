#pragma once

// Little-endian reading helpers for the icon tests: bounded, so that a
// malformed file fails an assertion instead of reading out of bounds.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace ondrava::test {

inline std::vector<std::uint8_t> read_binary_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::uint32_t le16(std::span<const std::uint8_t> bytes, std::size_t at) {
  if (at > bytes.size() || bytes.size() - at < 2) throw std::out_of_range("16-bit read past end");
  return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8;
}

inline std::uint32_t le32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return le16(bytes, at) | le16(bytes, at + 2) << 16;
}

// One image of an .ico file, as its directory entry describes it.
struct IcoImage {
  std::uint32_t width = 0;  // as stored: 0 stands for 256
  std::uint32_t height = 0;
  std::uint32_t planes = 0;
  std::uint32_t bit_count = 0;
  std::vector<std::uint8_t> data;
};

inline std::vector<IcoImage> read_ico_images(std::span<const std::uint8_t> file) {
  if (le16(file, 0) != 0 || le16(file, 2) != 1) throw std::runtime_error("not an icon file");
  const std::uint32_t count = le16(file, 4);
  std::vector<IcoImage> images;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entry = 6 + 16 * i;
    const std::uint32_t size = le32(file, entry + 8);
    const std::uint32_t offset = le32(file, entry + 12);
    if (offset > file.size() || size > file.size() - offset) {
      throw std::runtime_error("icon image outside the file");
    }
    const auto data = file.subspan(offset, size);
    images.push_back({le16(file, entry) & 0xFFU,
                      le16(file, entry) >> 8,
                      le16(file, entry + 4),
                      le16(file, entry + 6),
                      {data.begin(), data.end()}});
  }
  return images;
}

}  // namespace ondrava::test
