// The resource-file reader on small hand-made files: what the build writes
// reads back exactly, and every malformed shape is refused, never read past.
#include "res_reader.hpp"

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ondrava::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Stores the low byte first and drops bits above the sixteenth.
void put16(Bytes& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>(value >> 8 & 0xFF));
}

void put32(Bytes& out, std::uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

// Pads relative to the start of this buffer, which matches the reader's alignment only if the
// buffer is later placed at a multiple of 4.
void pad4(Bytes& out) {
  while (out.size() % 4 != 0) out.push_back(0);
}

// One .res record with numbered type and name; `header_size` may lie.
Bytes record(std::uint32_t type, std::uint32_t id, std::uint32_t language, const Bytes& data,
             std::uint32_t header_size = 32) {
  Bytes out;
  // The true data length, without the padding added at the end, so the reader has to work out the
  // padding itself.
  put32(out, static_cast<std::uint32_t>(data.size()));
  put32(out, header_size);
  put16(out, 0xFFFF);
  put16(out, type);
  put16(out, 0xFFFF);
  put16(out, id);
  put32(out, 0);  // data version
  // The reader steps over the memory flags, so no test depends on this value.
  put16(out, 0x30);
  put16(out, language);
  put32(out, 0);  // version
  put32(out, 0);  // characteristics
  out.insert(out.end(), data.begin(), data.end());
  pad4(out);
  return out;
}

// Parts made by record() are multiples of 4 long, so plain concatenation keeps each record
// aligned.
Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Exactly 32 bytes long, which is why the helpers below patch the second record's data size at
// offset 32.
const Bytes marker = record(0, 0, 0, {});

TEST(ResReader, ReadsNumberedRecordsAfterTheMarkerWithTheirPadding) {
  // The three data bytes end at 67, so the third record is found only if the reader skips the
  // padding byte to 68.
  const Bytes file = join({marker, record(3, 1, 0x0409, {1, 2, 3}), record(24, 1, 0x0407, {9})});
  const auto resources = read_res(file);
  ASSERT_EQ(resources.size(), 2U);
  EXPECT_EQ(resources[0].type, 3U);
  EXPECT_EQ(resources[0].id, 1U);
  EXPECT_EQ(resources[0].language, 0x0409U);
  EXPECT_EQ(resources[0].data, (Bytes{1, 2, 3}));
  EXPECT_EQ(resources[1].type, 24U);
  EXPECT_EQ(resources[1].language, 0x0407U);
  EXPECT_EQ(resources[1].data, (Bytes{9}));
}

Bytes with_string_type() {
  Bytes bad = record(3, 1, 0, {});
  // Offset 8 is the low byte of the type's 0xFFFF mark, after the two size fields.
  bad[8] = 'A';  // a UTF-16 name instead of 0xFFFF and a number
  bad[9] = 0;
  return join({marker, bad});
}

// A 16-byte header: the language and the data it claims overlap.
Bytes with_short_header() {
  Bytes file = join({marker, record(3, 1, 0x0409, {}, 16)});
  // 16 bytes of header and 16 of data add up to the record's real 32 bytes, so the data check
  // alone would accept it; the minimum header size has to refuse it.
  file[32] = 16;  // data size: the rest of the record
  return file;
}

Bytes with_data_past_the_end() {
  Bytes file = join({marker, record(3, 1, 0, {1, 2, 3, 4})});
  // The other three size bytes are already 0, so one byte sets 200, while only 4 bytes follow the
  // header at 64.
  file[32] = 200;  // the second record's data size
  return file;
}

TEST(ResReader, RefusesMalformedFiles) {
  struct Case {
    const char* name;
    Bytes file;
    const char* error;  // nullptr: a bounded read stops it
  };
  // Shortens a valid 64-byte file of the marker and one empty record.
  const auto cut = [](std::size_t size) {
    Bytes file = join({marker, record(3, 1, 0, {})});
    file.resize(size);
    return file;
  };
  // Cut at 38, the second record has its data size but only 2 bytes of its header size, so the
  // bounded read throws. Cut at 44, both sizes can be read, but the 12 bytes left are fewer than
  // the 32 the header claims.
  const std::vector<Case> cases{
      {"empty file", {}, "missing the empty marker record"},
      {"no marker", record(3, 1, 0, {1}), "missing the empty marker record"},
      {"record cut before its sizes", cut(32 + 6), nullptr},
      {"header cut short", cut(32 + 12), "bad header"},
      {"header shorter than its fields", with_short_header(), "bad header"},
      {"header past the end", join({marker, record(3, 1, 0, {}, 4000)}), "bad header"},
      {"data past the end", with_data_past_the_end(), "data past the end"},
      {"type named by a string", with_string_type(), "resource named by a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      (void)read_res(c.file);
      // Reached only when nothing was thrown, meaning the malformed file was read as valid.
      ADD_FAILURE() << "accepted";
    } catch (const std::out_of_range&) {
      // A bounded read is right only for the cases that name no message; elsewhere the reader's
      // own check has to fire first.
      EXPECT_EQ(c.error, nullptr);
    } catch (const std::runtime_error& error) {
      ASSERT_NE(c.error, nullptr) << error.what();
      EXPECT_STREQ(error.what(), c.error);
    }
  }
}

// A version node; `length` 0 means the true length.
struct Node {
  // The value length is given by hand, apart from the value itself, so a test can make it lie as
  // well as the length.
  std::u16string key;
  std::uint32_t type = 0;
  Bytes value;
  std::uint32_t value_length = 0;  // as stored: units for text, bytes for binary
  std::vector<Node> children;
  std::uint32_t length = 0;
};

Bytes encode(const Node& node) {
  // Reserves the six bytes of length, value length and type. They are filled in last, because the
  // length is known only once the children are appended.
  Bytes out(6, 0);
  for (const char16_t unit : node.key) put16(out, unit);
  put16(out, 0);
  pad4(out);
  out.insert(out.end(), node.value.begin(), node.value.end());
  pad4(out);
  for (const auto& child : node.children) {
    // A child is encoded in its own buffer from offset 0 and appended at a multiple of 4, so its
    // inner padding still fits the whole block.
    const Bytes bytes = encode(child);
    out.insert(out.end(), bytes.begin(), bytes.end());
    pad4(out);
  }
  // The default length includes the padding written at the end of the node.
  const std::uint32_t length =
      node.length != 0 ? node.length : static_cast<std::uint32_t>(out.size());
  out[0] = static_cast<std::uint8_t>(length & 0xFF);
  out[1] = static_cast<std::uint8_t>(length >> 8);
  out[2] = static_cast<std::uint8_t>(node.value_length & 0xFF);
  out[3] = static_cast<std::uint8_t>(node.value_length >> 8);
  // Only the low byte is written; the high byte stays 0 from the reserved bytes, which is enough
  // for types 0 and 1.
  out[4] = static_cast<std::uint8_t>(node.type);
  return out;
}

// The terminator is part of the value and of its unit count: "ab" takes 6 bytes and counts as 3
// units.
Bytes utf16z(std::u16string_view text) {
  Bytes out;
  for (const char16_t unit : text) put16(out, unit);
  put16(out, 0);
  return out;
}

TEST(VersionReader, ReadsNestedTextAndBinaryNodes) {
  // The company name counts 11 units: 8 for the word and space, 2 for the surrogate pair and 1 for
  // the terminator. The reader must double that to 22 bytes, while the binary values count 4 as 4
  // bytes.
  const Node root{
      u"VS_VERSION_INFO",
      0,
      {1, 2, 3, 4},
      4,
      {{u"StringFileInfo", 1, {}, 0, {{u"CompanyName", 1, utf16z(u"Ondrava \U0001F30D"), 11, {}}}},
       {u"Translation", 0, {0, 0, 0xB0, 0x04}, 4, {}}}};
  const Bytes block = encode(root);
  const VersionNode read = read_version_node(block, 0);
  EXPECT_EQ(read.key, "VS_VERSION_INFO");
  EXPECT_EQ(read.value, (Bytes{1, 2, 3, 4}));
  ASSERT_EQ(read.children.size(), 2U);
  ASSERT_EQ(read.children[0].children.size(), 1U);
  // The surrogate pair has to come back as one four-byte UTF-8 character, not as two halves.
  EXPECT_EQ(text_value(read.children[0].children[0]), "Ondrava \xF0\x9F\x8C\x8D");
  EXPECT_EQ(read.children[1].key, "Translation");
  EXPECT_EQ(read.children[1].value, (Bytes{0, 0, 0xB0, 0x04}));
}

TEST(VersionReader, RefusesMalformedBlocks) {
  Node too_deep{u"leaf", 0, {}, 0, {}};
  // Runs nine times, which puts the leaf at depth 9, one beyond the bound of 8.
  for (int level = 0; level <= max_version_depth; ++level)
    too_deep = Node{u"n", 0, {}, 0, {too_deep}};
  // The parent's length ends inside its child's value.
  const Node long_child{u"p", 0, {}, 0, {Node{u"c", 0, Bytes(8, 7), 8, {}}}, 24};

  struct Case {
    const char* name;
    Bytes block;
    const char* error;
  };
  // In long_child the child starts at 12 and claims 20 bytes, but the parent ends at 24 and leaves
  // 12. A length of 10 ends "key" after two letters, before any terminator. The text value claims
  // 30 units, or 60 bytes, where the node has 8 left.
  const std::vector<Case> cases{
      {"length below the fixed fields", encode(Node{u"k", 0, {}, 0, {}, 4}),
       "version node out of bounds"},
      {"length past the end", encode(Node{u"k", 0, {}, 0, {}, 400}), "version node out of bounds"},
      {"child longer than its parent", encode(long_child), "version node out of bounds"},
      {"key without its terminator", encode(Node{u"key", 0, {}, 0, {}, 10}),
       "unterminated UTF-16 text"},
      {"text value past the node", encode(Node{u"k", 1, utf16z(u"ab"), 30, {}}),
       "version value out of bounds"},
      {"nested too deep", encode(too_deep), "version nodes nested too deep"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      (void)read_version_node(c.block, 0);
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& error) {
      // Only std::runtime_error is caught, so a std::out_of_range would escape and fail the test:
      // the node checks must refuse these blocks before a bounded read does.
      EXPECT_STREQ(error.what(), c.error);
    }
  }

  // A high surrogate followed by a letter reads as a key, but not as text.
  const Node lone_surrogate{u"k", 1, {0x00, 0xD8, 0x41, 0x00, 0, 0}, 3, {}};
  // Reading succeeds because values are kept as raw bytes; only text_value decodes them and meets
  // 0xD800 followed by 0x0041.
  const VersionNode node = read_version_node(encode(lone_surrogate), 0);
  EXPECT_THROW((void)text_value(node), std::runtime_error);
}

}  // namespace
}  // namespace ondrava::test
