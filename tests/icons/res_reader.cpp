/*
 * Turns compiled resource bytes into records, and version blocks into a tree of nodes, copying the
 * data so that results do not depend on the input staying alive. Positions are offsets into one
 * span, and the field helpers advance the offset they are given. Bounded reads throw
 * std::out_of_range at the end of the span, while the tighter limits of a record or node are
 * checked here and throw std::runtime_error. A caller passes a version resource's data from
 * read_res to read_version_node, then a text node to text_value.
 */
#include "res_reader.hpp"

#include <stdexcept>
#include <utility>

#include "binary_file.hpp"
#include "support/text.hpp"

namespace ondrava::test {
namespace {

// Rounds up to a multiple of 4: 5 becomes 8 and 8 stays. The result may lie past the end, so
// callers compare it before use.
std::size_t align4(std::size_t at) {
  return (at + 3) & ~std::size_t{3};
}

// A type or name field: 0xFFFF then a number, or a NUL-terminated UTF-16
// string, which this executable never uses and the reader refuses.
std::uint32_t read_ordinal(std::span<const std::uint8_t> bytes, std::size_t& at) {
  if (le16(bytes, at) != 0xFFFF) throw std::runtime_error("resource named by a string");
  const std::uint32_t value = le16(bytes, at + 2);
  at += 4;
  return value;
}

// Reads up to the terminator and leaves `at` just past it; `end` is exclusive and may come before
// the end of the span.
std::string utf16_to_utf8(std::span<const std::uint8_t> bytes, std::size_t& at, std::size_t end) {
  std::string out;
  while (true) {
    if (at + 2 > end) throw std::runtime_error("unterminated UTF-16 text");
    std::uint32_t unit = le16(bytes, at);
    at += 2;
    if (unit == 0) return out;
    if (unit >= 0xD800 && unit < 0xDC00) {
      if (at + 2 > end) throw std::runtime_error("cut surrogate pair");
      const std::uint32_t low = le16(bytes, at);
      if (low < 0xDC00 || low > 0xDFFF) throw std::runtime_error("unpaired surrogate");
      // Joins ten bits from each half: 0xD83C and 0xDF0D give 0x10000 + 0xF000 + 0x30D = 0x1F30D.
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      at += 2;
    }
    ondrava::text::append_utf8(static_cast<char32_t>(unit), out);
  }
}

// Needs `at` no greater than `limit`, or the subtraction in the length check would wrap.
VersionNode read_node(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t limit,
                      int depth) {
  // Bounds the recursion whatever the input; the root is depth 0, so nine levels pass.
  if (depth > max_version_depth) throw std::runtime_error("version nodes nested too deep");
  const std::uint32_t length = le16(bytes, at);
  const std::uint32_t value_length = le16(bytes, at + 2);
  VersionNode node;
  node.type = le16(bytes, at + 4);
  // A node lies inside its parent, as the parent's length counts it.
  if (length < 6 || length > limit - at) throw std::runtime_error("version node out of bounds");
  const std::size_t end = at + length;
  std::size_t field = at + 6;
  node.key = utf16_to_utf8(bytes, field, end);
  field = align4(field);
  // Text values count UTF-16 units, binary values bytes.
  const std::size_t value_bytes = node.type == 1 ? std::size_t{value_length} * 2 : value_length;
  // Padding can carry `field` past `end`, so that is tested first and the subtraction cannot wrap.
  if (field > end || value_bytes > end - field) {
    throw std::runtime_error("version value out of bounds");
  }
  node.value.assign(bytes.begin() + static_cast<std::ptrdiff_t>(field),
                    bytes.begin() + static_cast<std::ptrdiff_t>(field + value_bytes));
  field = align4(field + value_bytes);
  while (field < end) {
    node.children.push_back(read_node(bytes, field, end, depth + 1));
    // The recursive call has already refused lengths below 6, so this moves forward and the loop
    // ends.
    field = align4(field + le16(bytes, field));
  }
  return node;
}

}  // namespace

std::vector<Resource> read_res(std::span<const std::uint8_t> bytes) {
  // Data size, header size, type, name, data version, memory flags,
  // language, version, characteristics: numbered names make 32 bytes.
  constexpr std::size_t ordinal_header_size = 32;
  std::vector<Resource> resources;
  std::size_t at = 0;
  bool first = true;
  while (at < bytes.size()) {
    const std::uint32_t data_size = le32(bytes, at);
    const std::uint32_t header_size = le32(bytes, at + 4);
    if (header_size < ordinal_header_size || header_size > bytes.size() - at) {
      throw std::runtime_error("bad header");
    }
    std::size_t field = at + 8;
    Resource resource;
    resource.type = read_ordinal(bytes, field);
    resource.id = read_ordinal(bytes, field);
    field = align4(field) + 4;  // data version
    field += 2;                 // memory flags
    resource.language = le16(bytes, field);
    // The data starts where the stored header size says, which may be beyond the 32 bytes of
    // fields.
    const std::size_t data_at = at + header_size;
    if (data_size > bytes.size() - data_at) throw std::runtime_error("data past the end");
    const auto data = bytes.subspan(data_at, data_size);
    resource.data.assign(data.begin(), data.end());
    // Three bytes at 64 end at 67, and the next record starts at 68. A last record without padding
    // simply ends the loop.
    at = align4(data_at + data_size);
    if (first) {
      if (resource.type != 0 || resource.id != 0 || data_size != 0) {
        throw std::runtime_error("missing the empty marker record");
      }
      first = false;
      continue;
    }
    resources.push_back(std::move(resource));
  }
  // Reached with `first` still set only when the input is empty.
  if (first) throw std::runtime_error("missing the empty marker record");
  return resources;
}

VersionNode read_version_node(std::span<const std::uint8_t> bytes, std::size_t at) {
  if (at > bytes.size()) throw std::out_of_range("version node past the end");
  return read_node(bytes, at, bytes.size(), 0);
}

// The type is not checked here, and an empty value throws because even empty text needs its
// terminator.
std::string text_value(const VersionNode& node) {
  std::size_t at = 0;
  return utf16_to_utf8(node.value, at, node.value.size());
}

}  // namespace ondrava::test
