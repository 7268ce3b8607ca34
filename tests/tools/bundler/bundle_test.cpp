// The bundler's pieces: literals that the compiler reads back as the key,
// the start-URL replacement, streams that the real decoder inflates, and a
// generated table in the order the run-time lookup bisects.
#include "bundle.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <brotli/decode.h>
#include <gtest/gtest.h>

#include "c_literal.hpp"

namespace {

using namespace std::string_literals;

std::vector<std::uint8_t> decompress(const std::vector<std::uint8_t>& stream, std::size_t size) {
  std::vector<std::uint8_t> out(size + 1);  // one spare byte shows a stream that runs long
  std::size_t out_size = out.size();
  if (BrotliDecoderDecompress(stream.size(), stream.data(), &out_size, out.data()) !=
      BROTLI_DECODER_RESULT_SUCCESS) {
    ADD_FAILURE() << "the stream does not decode";
    return {};
  }
  out.resize(out_size);
  return out;
}

// The window a stream announces in its first bits (RFC 7932, 9.1).
int stream_window_bits(const std::vector<std::uint8_t>& stream) {
  const unsigned bits =
      stream.at(0) | (stream.size() > 1 ? static_cast<unsigned>(stream[1]) << 8 : 0U);
  if ((bits & 1) == 0) return 16;
  if (const unsigned n = (bits >> 1) & 7; n != 0) return 17 + static_cast<int>(n);
  const unsigned m = (bits >> 4) & 7;
  return m == 0 ? 17 : 8 + static_cast<int>(m);
}

std::string random_bytes(std::mt19937& random, std::size_t size) {
  std::string bytes(size, '\0');
  for (auto& byte : bytes) byte = static_cast<char>(random() & 0xff);
  return bytes;
}

TEST(BundleLiteral, ReadsBackAsTheSameBytesInPrintableAscii) {
  std::string every_byte;
  for (int byte = 0; byte < 256; ++byte) every_byte += static_cast<char>(byte);
  std::mt19937 random(7);
  const std::vector<std::string> cases = {
      ""s,
      "/index.html"s,
      every_byte,
      // An escape followed by a digit must not swallow it.
      "\0"s + "12"s,
      "\x01"s + "7"s,
      "\xff"s + "0"s,
      "quote\" and backslash\\ and \\\"",
      "ends in a backslash\\",
      // Trigraphs: "??/" would turn into a backslash under old rules.
      "?\?=?\?/?\?'?\?(?\?)?\?!?\?<?\?>?\?-",
      "???",
      "/caf\xc3\xa9/\xe2\x82\xac.txt",
      random_bytes(random, 300),
      random_bytes(random, 300),
  };
  for (const auto& bytes : cases) {
    const std::string literal = bundler::c_string_literal(bytes);
    SCOPED_TRACE(literal);
    EXPECT_EQ(bundler::testing::read_c_string_literal(literal), bytes);
    EXPECT_EQ(literal.find("??"), std::string::npos);
    EXPECT_TRUE(std::ranges::all_of(literal, [](char c) { return c >= 0x20 && c < 0x7f; }));
  }
}

TEST(BundleStartUrl, ReplacesTheFirstPlaceholderOfTheTopIndexOnly) {
  const std::string url = "https://app.ondrava.com/login.php";
  const std::string placeholder(bundler::start_url_placeholder);
  struct Case {
    std::string key;
    std::string content;
    std::optional<std::string> start_url;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"/index.html", "go('" + placeholder + "')", url, "go('" + url + "')"},
      {"/index.html", placeholder + "|" + placeholder, url, url + "|" + placeholder},
      {"/index.html", "no placeholder", std::nullopt, "no placeholder"},
      {"/index.html", "@ONDRAVA_START_URL", std::nullopt, "@ONDRAVA_START_URL"},
      {"/error.html", placeholder, std::nullopt, placeholder},
      {"/error.html", placeholder, url, placeholder},
      {"/sub/index.html", placeholder, url, placeholder},
      {"/index.htm", placeholder, url, placeholder},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key + " " + c.content);
    const auto result = bundler::substitute_start_url(c.key, c.content, c.start_url);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(*result, c.expected);
  }

  const auto missing = bundler::substitute_start_url("/index.html", "a" + placeholder, {});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "/index.html holds the start URL placeholder; pass --start-url");
}

TEST(BundleStartUrl, RefusesAddressesThatCouldLeaveTheScriptLiteral) {
  const std::vector<std::string> unsafe = {
      "",
      "https://a/\"",
      "https://a/'",
      "https://a/\\",
      "https://a/</script>",
      "https://a/>",
      "https://a/`",
      "https://a/ b",
      "https://a/\tb",
      "https://a/\nb",
      "https://a/\x7f",
      "https://a/\x01",
      "https://caf\xc3\xa9.com/",
      "https://a/\0b"s,
  };
  for (const auto& url : unsafe) {
    SCOPED_TRACE(url);
    EXPECT_FALSE(bundler::is_safe_start_url(url));
    const auto result = bundler::substitute_start_url(
        "/index.html", std::string(bundler::start_url_placeholder), url);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "start URL holds characters unsafe in a script: " + url);
  }
  for (const std::string url :
       {"https://app.ondrava.com/login.php", "http://127.0.0.1:8443/login.php?a=1&b=%20#top"}) {
    EXPECT_TRUE(bundler::is_safe_start_url(url)) << url;
  }
}

TEST(BundleCompression, StreamsInflateExactlyWithTheSmallestCoveringWindow) {
  std::mt19937 random(11);
  std::string text;
  while (text.size() < 70'000) text += "<p>Ondrava " + std::to_string(text.size()) + "</p>\n";
  struct Case {
    std::string content;
    int window_bits;
  };
  const std::vector<Case> cases = {
      {"", 16},  // the encoder writes its fixed one-byte empty stream
      {"x", 10},
      {random_bytes(random, 1008), 10},  // 2^10 less 16: the smallest window still covers it
      {random_bytes(random, 1009), 11},
      {text, 17},
      {random_bytes(random, 70'000), 17},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content.size());
    const auto stream = bundler::compress(c.content);
    ASSERT_TRUE(stream.has_value()) << stream.error();
    const auto inflated = decompress(*stream, c.content.size());
    EXPECT_EQ(std::string(inflated.begin(), inflated.end()), c.content);
    EXPECT_EQ(stream_window_bits(*stream), c.window_bits);
  }
}

TEST(BundleFiles, SortsBytewiseReplacesAndKeepsRawKeysUncompressed) {
  const std::string placeholder(bundler::start_url_placeholder);
  std::vector<bundler::SourceFile> files = {
      {"/z.txt", "last"},
      {"/\xc3\xa9.txt", "after ASCII"},
      {"/index.html", "<a href='" + placeholder + "'>"},
      {"/a/b.txt", "nested"},
      {"/a b.txt", "space"},
      {"/raw.bin", "raw bytes"},
  };
  bundler::BundleOptions options{"https://h/login.php", {"/raw.bin"}};
  const auto bundled = bundler::bundle_files(files, options);
  ASSERT_TRUE(bundled.has_value()) << bundled.error();

  std::vector<std::string> keys;
  for (const auto& file : *bundled) keys.push_back(file.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"/a b.txt", "/a/b.txt", "/index.html", "/raw.bin",
                                            "/z.txt", "/\xc3\xa9.txt"}));
  for (const auto& file : *bundled) {
    SCOPED_TRACE(file.key);
    if (file.key == "/raw.bin") {
      EXPECT_EQ(std::string(file.stored.begin(), file.stored.end()), "raw bytes");
    } else {
      const auto inflated = decompress(file.stored, file.content.size());
      EXPECT_EQ(std::string(inflated.begin(), inflated.end()), file.content);
    }
  }
  EXPECT_EQ((*bundled)[2].content, "<a href='https://h/login.php'>");

  options.store_raw = {"/missing"};
  const auto unknown_raw = bundler::bundle_files(files, options);
  ASSERT_FALSE(unknown_raw.has_value());
  EXPECT_EQ(unknown_raw.error(), "--store-raw names no file: /missing");

  const auto no_url = bundler::bundle_files(files, {});
  ASSERT_FALSE(no_url.has_value());
  EXPECT_EQ(no_url.error(), "/index.html holds the start URL placeholder; pass --start-url");

  EXPECT_EQ(bundler::key_of(std::filesystem::path("a b") / "c" / "d.txt"), "/a b/c/d.txt");
}

TEST(BundleSource, ListsTheTableSortedByKeyWithEachKeysLiteral) {
  // Given out of order, and with keys that need escapes.
  const std::vector<bundler::BundledFile> files = {
      {"/z?\"", "zz", {1, 2}},
      {"/a", "", {}},
      {"/\x01q", "q", {255}},
  };
  const auto source = bundler::generate_source({"ns::inner", "table"}, files);
  ASSERT_TRUE(source.has_value()) << source.error();
  const auto at = [&](std::string_view text) { return source->find(text); };
  // 0x01 sorts before every printable byte.
  const auto q = at("{\"/\\001q\", std::span<const std::uint8_t>(content_0, 1)}");
  const auto a = at("{\"/a\", std::span<const std::uint8_t>(content_1, 0)}");
  const auto z = at("{\"/z\\077\\\"\", std::span<const std::uint8_t>(content_2, 2)}");
  ASSERT_NE(q, std::string::npos) << *source;
  ASSERT_NE(a, std::string::npos) << *source;
  ASSERT_NE(z, std::string::npos) << *source;
  EXPECT_LT(q, a);
  EXPECT_LT(a, z);
  EXPECT_NE(at("// 1 bytes of \"/\\001q\"\nconstexpr std::uint8_t content_0[] = {\n    255,\n};"),
            std::string::npos);
  EXPECT_NE(at("constexpr std::uint8_t content_1[] = {0\n};"), std::string::npos);
  EXPECT_NE(at("constexpr std::uint8_t content_2[] = {\n    1, 2,\n};"), std::string::npos);
  EXPECT_NE(at("namespace ns::inner {"), std::string::npos);
  EXPECT_NE(at("const ::ondrava::ContentBundle& table() {"), std::string::npos);
}

TEST(BundleSource, RefusesNamesThatAreNotIdentifiersAndRepeatedKeys) {
  const std::vector<bundler::BundledFile> files = {{"/a", "", {}}};
  struct Case {
    bundler::CodeNames names;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{"ns", "f()"}, "not a function name: f()"},   {{"ns", "a::b"}, "not a function name: a::b"},
      {{"ns", "1f"}, "not a function name: 1f"},     {{"ns", ""}, "not a function name: "},
      {{"ns {", "f"}, "not a namespace name: ns {"}, {{"", "f"}, "not a namespace name: "},
  };
  for (const auto& c : cases) {
    const auto source = bundler::generate_source(c.names, files);
    ASSERT_FALSE(source.has_value()) << c.error;
    EXPECT_EQ(source.error(), c.error);
  }
  const std::vector<bundler::BundledFile> twice = {{"/a", "", {}}, {"/b", "", {}}, {"/a", "", {}}};
  const auto repeated = bundler::generate_source({}, twice);
  ASSERT_FALSE(repeated.has_value());
  EXPECT_EQ(repeated.error(), "two files share the key /a");

  const auto empty = bundler::generate_source({}, {});
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->find("entries"), std::string::npos);
}

// The bytes of the array `name` in generated source, as the compiler reads them.
std::vector<std::uint8_t> array_bytes(const std::string& source, std::string_view name) {
  const auto open = source.find(std::string(name) + "[] = {");
  const auto close = source.find("};", open);
  if (open == std::string::npos || close == std::string::npos) return {};
  std::vector<std::uint8_t> bytes;
  std::istringstream numbers(source.substr(open + name.size() + 6, close - open - name.size() - 6));
  for (unsigned value = 0; numbers >> value;) {
    bytes.push_back(static_cast<std::uint8_t>(value));
    numbers.ignore(1);  // the comma
  }
  return bytes;
}

TEST(BundleDictionary, PacksTheWordsIntoOneStreamThatInflatesToThem) {
  // Words, as the decoder's dictionary holds them, and bytes of every value.
  std::string words;
  std::mt19937 random(11);
  for (int i = 0; i < 4000; ++i) {
    words += std::vector<std::string>{"time", "down", "life", "left", "back", "code"}[random() % 6];
  }
  words += random_bytes(random, 5000);
  const auto source = bundler::generate_packed_dictionary({"ns", "packed"}, words);
  ASSERT_TRUE(source.has_value()) << source.error();
  EXPECT_NE(source->find("namespace ns {"), std::string::npos);
  EXPECT_NE(source->find("std::span<const std::uint8_t> packed() { return packed_dictionary; }"),
            std::string::npos);
  const auto stream = array_bytes(*source, "packed_dictionary");
  ASSERT_FALSE(stream.empty()) << source->substr(0, 400);
  EXPECT_LT(stream.size(), words.size() / 2);
  const auto inflated = decompress(stream, words.size());
  EXPECT_EQ(std::string(inflated.begin(), inflated.end()), words);

  const auto empty = bundler::generate_packed_dictionary({"ns", "packed"}, "");
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error(), "the dictionary is empty");
  const auto badly_named = bundler::generate_packed_dictionary({"ns", "a b"}, words);
  ASSERT_FALSE(badly_named.has_value());
  EXPECT_EQ(badly_named.error(), "not a function name: a b");
}

}  // namespace
