// The resource-file reader on arbitrary files: it must refuse what it cannot
// read with an exception, never read past the file, and what it accepts must
// fit inside the file. Every version resource it finds, and the input taken
// as a version block, go through the version reader too.

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>

#include "fuzz_check.hpp"
#include "res_reader.hpp"

namespace {

std::size_t check_node(const ondrava::test::VersionNode& node, int depth) {
  FUZZ_CHECK(depth <= ondrava::test::max_version_depth, "a node deeper than the bound");
  std::size_t bytes = node.value.size() + node.key.size();
  for (const auto& child : node.children) bytes += check_node(child, depth + 1);
  return bytes;
}

void read_version(std::span<const std::uint8_t> bytes) {
  try {
    const auto node = ondrava::test::read_version_node(bytes, 0);
    // Nodes lie inside their parents and a UTF-16 unit becomes at most three
    // UTF-8 bytes, so the keys and values together stay within 1.5 times the block.
    FUZZ_CHECK(check_node(node, 0) <= bytes.size() * 3 / 2, "more read than the block holds");
    if (node.type == 1) (void)ondrava::test::text_value(node);
  } catch (const std::runtime_error&) {
  } catch (const std::out_of_range&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> file(data, size);
  try {
    std::size_t total = 0;
    for (const auto& resource : ondrava::test::read_res(file)) {
      total += resource.data.size();
      if (resource.type == 16) read_version(resource.data);
    }
    FUZZ_CHECK(total <= size, "resources larger than the file");
  } catch (const std::runtime_error&) {
  } catch (const std::out_of_range&) {
  }
  read_version(file);
  return 0;
}
