#pragma once

// A reader of compiled Windows resource files (.res) and of the version block
// inside them, for the tests that check what the executable carries. It reads
// only what the build writes (numbered resources) and throws on anything
// malformed: a std::runtime_error that says what, or std::out_of_range from a
// bounded read.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ondrava::test {

struct Resource {
  std::uint32_t type = 0;
  std::uint32_t id = 0;
  std::uint32_t language = 0;
  std::vector<std::uint8_t> data;
};

// The 32-bit .res format: header + data records, each aligned to 4 bytes, the
// first of them an empty marker that is not returned.
std::vector<Resource> read_res(std::span<const std::uint8_t> bytes);

// One node of a version block: length, value length, type, key, value,
// children, each part aligned to 4 bytes from the block's start.
struct VersionNode {
  std::string key;
  std::uint32_t type = 0;  // 1: text value, 0: binary
  std::vector<std::uint8_t> value;
  std::vector<VersionNode> children;
};

// Nodes nest no deeper than this; real blocks use four levels.
inline constexpr int max_version_depth = 8;

VersionNode read_version_node(std::span<const std::uint8_t> bytes, std::size_t at);

// A text node's value as UTF-8.
std::string text_value(const VersionNode& node);

}  // namespace ondrava::test
