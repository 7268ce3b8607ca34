// Reads the compiled Windows resource file (.res) with a reader of its own
// and checks every resource the executable is meant to carry.
#include <algorithm>
#include <array>
#include <cstdint>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "binary_file.hpp"
#include "res_reader.hpp"

namespace ondrava::test {
namespace {

// Numeric resource types as Windows predefines them: RT_ICON, RT_GROUP_ICON, RT_VERSION and
// RT_MANIFEST. The inventory test lists its expected pairs in this ascending order.
constexpr std::uint32_t rt_icon = 3;
constexpr std::uint32_t rt_group_icon = 14;
constexpr std::uint32_t rt_version = 16;
constexpr std::uint32_t rt_manifest = 24;
constexpr std::uint32_t english_us = 0x0409;

// Parses the resource file once for the whole suite. GoogleTest makes a new fixture object for
// each test, so the parsed list has to be static to be shared, and the tests only read it.
class CompiledResources : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const auto bytes = read_binary_file(ONDRAVA_RES_FILE);
    resources_ = new std::vector<Resource>(read_res(bytes));
  }
  static void TearDownTestSuite() {
    delete resources_;
    // Reset after the delete so no dangling pointer is left; a repeated run in the same process
    // fills it again in SetUpTestSuite.
    resources_ = nullptr;
  }

  // Linear search that returns the first match, or null when there is none. The language is not
  // compared, and the pointer stays valid only until TearDownTestSuite deletes the list.
  static const Resource* find(std::uint32_t type, std::uint32_t id) {
    for (const auto& resource : *resources_) {
      if (resource.type == type && resource.id == id) return &resource;
    }
    return nullptr;
  }

  // For resources a test cannot do without. It throws rather than asserting, because the ASSERT
  // macros work only in functions returning void; GoogleTest reports the escaped exception as a
  // failure of that test.
  static const Resource& get(std::uint32_t type, std::uint32_t id) {
    const Resource* resource = find(type, id);
    if (resource == nullptr) {
      throw std::runtime_error("no resource of type " + std::to_string(type) + " id " +
                               std::to_string(id));
    }
    return *resource;
  }

  static std::vector<Resource>* resources_;
};

std::vector<Resource>* CompiledResources::resources_ = nullptr;

// Compares the complete set of type and id pairs, so a missing, an extra or a duplicated resource
// fails alike.
TEST_F(CompiledResources, HoldExactlyTheFourKindsUnderEnglishUs) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> inventory;
  for (const auto& resource : *resources_) {
    inventory.emplace_back(resource.type, resource.id);
    EXPECT_EQ(resource.language, english_us) << "type " << resource.type << " id " << resource.id;
  }
  // The order of resources in the file carries no meaning here. Sorted pairs compare by type and
  // then id, which is why the expected list goes 3, 14, 16, 24.
  std::sort(inventory.begin(), inventory.end());
  std::vector<std::pair<std::uint32_t, std::uint32_t>> expected;
  for (std::uint32_t id = 1; id <= 10; ++id) expected.emplace_back(rt_icon, id);
  expected.emplace_back(rt_group_icon, 32512);
  expected.emplace_back(rt_version, 1);
  expected.emplace_back(rt_manifest, 1);
  EXPECT_EQ(inventory, expected);

  // Printed for information only; neither size is checked here.
  std::cout << "version block: " << get(rt_version, 1).data.size() << " bytes (original 664)\n"
            << "manifest: " << get(rt_manifest, 1).data.size() << " bytes (original 334)\n";
}

// One bitmap image: its resource id, its width and height in pixels, and its full size in bytes.
struct BitmapCase {
  std::uint32_t id;
  std::uint32_t side;
  std::size_t bytes;
};

// Each size is a 40-byte header, four bytes per pixel and the mask. For 16 pixels: 40 + 16 * 16 *
// 4 + 16 * 4 = 1128. The 256-pixel image, id 10, is a PNG and has its own test.
constexpr std::array<BitmapCase, 9> bitmap_cases{{{1, 16, 1'128},
                                                  {2, 20, 1'720},
                                                  {3, 24, 2'440},
                                                  {4, 32, 4'264},
                                                  {5, 40, 6'760},
                                                  {6, 48, 9'640},
                                                  {7, 64, 16'936},
                                                  {8, 96, 38'056},
                                                  {9, 128, 67'624}}};

// Checks the header of each image and then, pixel by pixel, that the one-bit mask is set exactly
// where alpha is zero.
TEST_F(CompiledResources, BitmapImagesFollowTheIconLayoutAndMaskRule) {
  for (const auto& c : bitmap_cases) {
    SCOPED_TRACE("icon image " + std::to_string(c.id));
    const auto& data = get(rt_icon, c.id).data;
    // Mask rows hold one bit per pixel, padded to a multiple of four bytes. Side 40 gives 71 / 32
    // = 2 and so 8 bytes, although 5 would hold the bits.
    const std::size_t mask_row = (c.side + 31) / 32 * 4;
    // Has to be an ASSERT: the pixel loops below index by computed offsets, and this size is what
    // keeps them inside the data.
    ASSERT_EQ(data.size(), 40 + std::size_t{c.side} * c.side * 4 + c.side * mask_row);
    ASSERT_EQ(data.size(), c.bytes);
    EXPECT_EQ(le32(data, 0), 40U);
    EXPECT_EQ(le32(data, 4), c.side);
    // An icon bitmap states twice its real height, since the colour rows and the mask rows are
    // counted together.
    EXPECT_EQ(le32(data, 8), c.side * 2);
    EXPECT_EQ(le16(data, 12), 1U);
    EXPECT_EQ(le16(data, 14), 32U);
    EXPECT_EQ(le32(data, 16), 0U);
    // The image size field counts the colour rows alone: 1024 for side 16, without the 64 mask
    // bytes.
    EXPECT_EQ(le32(data, 20), c.side * c.side * 4);

    const std::size_t mask_at = 40 + std::size_t{c.side} * c.side * 4;
    std::size_t transparent = 0;
    std::size_t mismatches = 0;
    for (std::size_t row = 0; row < c.side; ++row) {  // both bottom-up
      for (std::size_t x = 0; x < c.side; ++x) {
        // Pixels are stored as blue, green, red, alpha, so alpha is the fourth byte.
        const std::uint8_t alpha = data[40 + (row * c.side + x) * 4 + 3];
        // The leftmost pixel is the highest bit of its byte. For x = 10 the byte is 10 / 8 = 1 and
        // the shift is 7 - 2 = 5.
        const bool mask_bit =
            ((unsigned{data[mask_at + row * mask_row + x / 8]} >> (7 - x % 8)) & 1U) != 0;
        if (alpha == 0) ++transparent;
        // Counted instead of asserted per pixel, so a wrong mask gives one failure with a total
        // rather than thousands of messages.
        if (mask_bit != (alpha == 0)) ++mismatches;
      }
    }
    EXPECT_EQ(mismatches, 0U);
    // A round badge leaves its corners clear: the rule must be exercised both ways.
    EXPECT_GT(transparent, 0U);
    EXPECT_LT(transparent, std::size_t{c.side} * c.side);
  }
}

// Reads the PNG header fields directly at their fixed offsets, without decoding the image.
TEST_F(CompiledResources, LargestImageIsAnEightBitRgbaPng) {
  const auto& data = get(rt_icon, 10).data;
  // The eight signature bytes, then the first chunk's length, 13, and its type. PNG requires IHDR
  // to come first, which is what makes the offsets below fixed.
  constexpr std::array<std::uint8_t, 16> signature_and_ihdr{
      0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  // Signature 8, chunk length 4, type 4, header data 13 and checksum 4 make 33 bytes. Anything
  // longer covers the reads up to offset 28.
  ASSERT_GT(data.size(), 33U);
  EXPECT_TRUE(std::equal(signature_and_ihdr.begin(), signature_and_ihdr.end(), data.begin()));
  // PNG numbers are big-endian, so le32 does not fit. Each shifted byte is widened to 32 bits
  // first, as shifting a promoted int by 24 could reach its sign bit.
  const auto be32 = [&](std::size_t at) {
    return std::uint32_t{data[at]} << 24 | std::uint32_t{data[at + 1]} << 16 |
           std::uint32_t{data[at + 2]} << 8 | data[at + 3];
  };
  // The header data starts at 16 with the width, followed by the height at 20.
  EXPECT_EQ(be32(16), 256U);
  EXPECT_EQ(be32(20), 256U);
  EXPECT_EQ(data[24], 8);  // bits per channel
  EXPECT_EQ(data[25], 6);  // RGBA
  EXPECT_EQ(data[28], 0);  // not interlaced
}

// Checks that the directory agrees with the icon resources it points to, in both id and byte size.
TEST_F(CompiledResources, GroupDirectoryListsTheTenImagesInAscendingSize) {
  const auto& group = get(rt_group_icon, 32512).data;
  // A 6-byte header and ten 14-byte entries: 6 + 140 = 146.
  ASSERT_EQ(group.size(), 146U);
  EXPECT_EQ(le16(group, 0), 0U);
  EXPECT_EQ(le16(group, 2), 1U);
  ASSERT_EQ(le16(group, 4), 10U);
  // Width and height are single bytes, which cannot hold 256; the format writes 0 for it, hence
  // the last value.
  constexpr std::array<std::uint32_t, 10> sides{16, 20, 24, 32, 40, 48, 64, 96, 128, 0};
  for (std::uint32_t i = 0; i < 10; ++i) {
    SCOPED_TRACE("entry " + std::to_string(i));
    // Entry 9 starts at 6 + 126 = 132 and ends with byte 145, the last of the block.
    const std::size_t entry = 6 + 14 * std::size_t{i};
    EXPECT_EQ(group[entry], sides[i]);
    EXPECT_EQ(group[entry + 1], sides[i]);
    EXPECT_EQ(group[entry + 2], 0);
    EXPECT_EQ(group[entry + 3], 0);
    EXPECT_EQ(le16(group, entry + 4), 1U);
    EXPECT_EQ(le16(group, entry + 6), 32U);
    // The last two bytes name the icon resource by id, where an icon file would hold a four-byte
    // file offset.
    EXPECT_EQ(le16(group, entry + 12), i + 1);
    const Resource* image = find(rt_icon, i + 1);
    ASSERT_NE(image, nullptr);
    // The size recorded in the directory must equal the stored data, because a loader takes the
    // length from here.
    EXPECT_EQ(le32(group, entry + 8), image->data.size());
  }
}

// Resource ids count from 1 and file images from 0, so id i + 1 must be byte for byte image i.
TEST_F(CompiledResources, IconImagesAreTheIconFileImagesInFileOrder) {
  const auto file = read_binary_file(ONDRAVA_ICO_FILE);
  const auto images = read_ico_images(file);
  ASSERT_EQ(images.size(), 10U);
  for (std::uint32_t i = 0; i < 10; ++i) {
    SCOPED_TRACE("image " + std::to_string(i + 1));
    EXPECT_EQ(get(rt_icon, i + 1).data, images[i].data);
  }
}

// Walks the version tree from its root: the fixed numeric block, the string table, then the
// translation entry.
TEST_F(CompiledResources, VersionBlockNamesTheProductAndItsVersion) {
  const auto& data = get(rt_version, 1).data;
  const VersionNode root = read_version_node(data, 0);
  EXPECT_EQ(root.key, "VS_VERSION_INFO");
  // Thirteen 32-bit fields; the lambda below turns a field number into its byte offset.
  ASSERT_EQ(root.value.size(), 52U);
  const auto fixed = [&](std::size_t field) { return le32(root.value, field * 4); };
  // Two 16-bit numbers share each word, the first in the upper half. Patch 20 is 0x14, so the low
  // word becomes 0x00140000 with a zero fourth number.
  const std::uint32_t version_high = ONDRAVA_TEST_VERSION_MAJOR << 16 | ONDRAVA_TEST_VERSION_MINOR;
  const std::uint32_t version_low = ONDRAVA_TEST_VERSION_PATCH << 16;
  EXPECT_EQ(version_high, 0x0001'0000U);  // 1.0
  EXPECT_EQ(version_low, 0x0014'0000U);   // 20.0
  // The position in this table is the field number, so the order must follow the binary layout.
  const std::array<std::pair<const char*, std::uint32_t>, 13> expected_fixed{{
      {"signature", 0xFEEF04BD},
      {"structure version", 0x0001'0000},
      {"file version high", version_high},
      {"file version low", version_low},
      {"product version high", version_high},
      {"product version low", version_low},
      {"flags mask", 0x3F},
      {"flags", 0},
      {"operating system", 0x40004},
      {"file type", 1},
      {"subtype", 0},
      {"date high", 0},
      {"date low", 0},
  }};
  for (std::size_t i = 0; i < expected_fixed.size(); ++i) {
    EXPECT_EQ(fixed(i), expected_fixed[i].second) << expected_fixed[i].first;
  }

  ASSERT_EQ(root.children.size(), 2U);
  const VersionNode& strings = root.children[0];
  EXPECT_EQ(strings.key, "StringFileInfo");
  ASSERT_EQ(strings.children.size(), 1U);
  const VersionNode& table = strings.children[0];
  // Language 0 and code page 0x04B0 (1200, UTF-16) as hexadecimal text. The Translation value
  // below must hold the same pair, since readers build the table's name from it.
  EXPECT_EQ(table.key, "000004b0");
  const std::vector<std::pair<std::string, std::string>> expected_strings{
      {"CompanyName", ONDRAVA_TEST_PRODUCT_NAME}, {"FileDescription", ONDRAVA_TEST_PRODUCT_NAME},
      {"FileVersion", ONDRAVA_TEST_VERSION_TEXT}, {"LegalCopyright", ONDRAVA_TEST_COPYRIGHT},
      {"ProductName", ONDRAVA_TEST_PRODUCT_NAME}, {"ProductVersion", ONDRAVA_TEST_VERSION_TEXT},
  };
  std::vector<std::pair<std::string, std::string>> strings_found;
  for (const auto& entry : table.children) {
    // Type 1 marks a text value and type 0 a binary one, as in the Translation entry.
    EXPECT_EQ(entry.type, 1U) << entry.key;
    strings_found.emplace_back(entry.key, text_value(entry));
  }
  // Compared as sequences, so the order of the strings counts too.
  EXPECT_EQ(strings_found, expected_strings);

  const VersionNode& variables = root.children[1];
  EXPECT_EQ(variables.key, "VarFileInfo");
  ASSERT_EQ(variables.children.size(), 1U);
  const VersionNode& translation = variables.children[0];
  EXPECT_EQ(translation.key, "Translation");
  EXPECT_EQ(translation.type, 0U);
  ASSERT_EQ(translation.value.size(), 4U);
  EXPECT_EQ(le16(translation.value, 0), 0x0000U);
  EXPECT_EQ(le16(translation.value, 2), 0x04B0U);
}

// The manifest's markup as a sequence of element events, each with its
// attributes, e.g. "<dependency", "<assemblyIdentity/", "</dependency".
struct MarkupEvent {
  // Keeps the leading "<" or "</" and a trailing "/", so opening, closing and empty elements
  // compare as different.
  std::string tag;
  // A map, so the order in which the attributes are written does not matter.
  std::map<std::string, std::string> attributes;
  bool operator==(const MarkupEvent&) const = default;
};

// A small scanner for simple markup: it jumps from "<" to the next ">", ignores text between tags
// and does not check nesting. An unclosed tag or a malformed attribute throws.
std::vector<MarkupEvent> scan_markup(const std::string& text) {
  std::vector<MarkupEvent> events;
  std::size_t at = 0;
  while ((at = text.find('<', at)) != std::string::npos) {
    const std::size_t close = text.find('>', at);
    if (close == std::string::npos) throw std::runtime_error("unclosed tag");
    std::string inside = text.substr(at + 1, close - at - 1);
    at = close + 1;
    // Skips the XML declaration and comments, which produce no event.
    if (inside.starts_with('?') || inside.starts_with('!')) continue;
    MarkupEvent event;
    const bool closing = inside.starts_with('/');
    const bool empty = inside.ends_with('/');
    // Both slashes come off before the name is cut, so neither ends up in the name or is read as
    // an attribute.
    if (closing) inside.erase(0, 1);
    if (empty) inside.pop_back();
    const std::size_t name_end = inside.find_first_of(" \t\r\n");
    event.tag = (closing ? "</" : "<") + inside.substr(0, name_end) + (empty ? "/" : "");
    // Without whitespace after the name this is npos: the name takes the whole text and the loop
    // is skipped.
    std::size_t attribute = name_end;
    while (attribute != std::string::npos) {
      const std::size_t name_start = inside.find_first_not_of(" \t\r\n", attribute);
      // Only trailing whitespace is left, as before the "/" of an empty element.
      if (name_start == std::string::npos) break;
      const std::size_t equals = inside.find("=\"", name_start);
      const std::size_t value_end =
          equals == std::string::npos ? equals : inside.find('"', equals + 2);
      // Also covers a missing opening quote, because value_end then takes over npos from equals.
      if (value_end == std::string::npos) throw std::runtime_error("malformed attribute");
      event.attributes[inside.substr(name_start, equals - name_start)] =
          inside.substr(equals + 2, value_end - equals - 2);
      attribute = value_end + 1;
    }
    events.push_back(std::move(event));
  }
  return events;
}

// Byte equality ties the resource to the manifest file; the event list then pins what that file
// may say, so an added element fails even when both copies agree.
TEST_F(CompiledResources, ManifestOnlyBindsCommonControlsSix) {
  const auto& data = get(rt_manifest, 1).data;
  EXPECT_EQ(data, read_binary_file(ONDRAVA_MANIFEST_FILE));
  const std::vector<MarkupEvent> expected{
      {"<assembly", {{"xmlns", "urn:schemas-microsoft-com:asm.v1"}, {"manifestVersion", "1.0"}}},
      {"<dependency", {}},
      {"<dependentAssembly", {}},
      {"<assemblyIdentity/",
       {{"type", "win32"},
        {"name", "Microsoft.Windows.Common-Controls"},
        {"version", "6.0.0.0"},
        {"processorArchitecture", "*"},
        {"publicKeyToken", "6595b64144ccf1df"},
        {"language", "*"}}},
      {"</dependentAssembly", {}},
      {"</dependency", {}},
      {"</assembly", {}},
  };
  EXPECT_EQ(scan_markup(std::string(data.begin(), data.end())), expected);
}

}  // namespace
}  // namespace ondrava::test
