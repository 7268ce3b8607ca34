/*
 * Checks which keys a bundle lookup finds, which bytes come out, and which streams it refuses. Two
 * ready bundles are used: the application's compiled one, compared with the files it was built
 * from, and a fixture with nested, oddly named and undecodable entries. For streams that neither
 * holds, helpers compress data in memory and wrap it as a bundle of one entry, so truncated,
 * extended and oversized streams take the same lookup path. A refused stream must look just like a
 * missing key: an empty optional.
 */
#include "content/content_bundle.hpp"

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include "fixture.hpp"

namespace ondrava {
namespace {

using testing::compiled_files_dir;
using testing::fixture_content_bundle;
using testing::fixture_files_dir;
using testing::read_text;
using testing::text_of;

const std::set<std::string_view> raw_keys = {"/index.html", "/broken"};

std::vector<std::uint8_t> compress(const std::vector<std::uint8_t>& data) {
  std::size_t size = BrotliEncoderMaxCompressedSize(data.size());
  std::vector<std::uint8_t> out(size);
  // The size goes in as the buffer's capacity and comes back as the number of bytes written, which
  // is why the vector is cut to it afterwards.
  const bool ok = BrotliEncoderCompress(0, BROTLI_MAX_WINDOW_BITS, BROTLI_MODE_GENERIC, data.size(),
                                        data.data(), &size, out.data()) == BROTLI_TRUE;
  EXPECT_TRUE(ok);
  out.resize(size);
  return out;
}

// `chunk` repeated `count` times, then `tail` more bytes of it, streamed through the
// encoder so that the whole input never has to exist at once.
std::vector<std::uint8_t> compress_repeated(const std::vector<std::uint8_t>& chunk,
                                            std::size_t count, std::size_t tail) {
  BrotliEncoderState* encoder = BrotliEncoderCreateInstance(nullptr, nullptr, nullptr);
  BrotliEncoderSetParameter(encoder, BROTLI_PARAM_QUALITY, 1);
  std::vector<std::uint8_t> out;
  std::uint8_t buffer[4096];
  // Runs the encoder until it has taken this input and handed over its pending output, 4096 bytes
  // at most per pass. With FINISH the loop also waits for the encoder to report the end, or the
  // stream would lack its last bytes. The body runs at least once, so FINISH arrives even with a
  // tail of zero.
  const auto feed = [&](const std::uint8_t* data, std::size_t size, BrotliEncoderOperation op) {
    std::size_t available_in = size;
    const std::uint8_t* next_in = data;
    do {
      std::size_t available_out = sizeof buffer;
      std::uint8_t* next_out = buffer;
      EXPECT_TRUE(BrotliEncoderCompressStream(encoder, op, &available_in, &next_in, &available_out,
                                              &next_out, nullptr));
      out.insert(out.end(), buffer, next_out);
    } while (available_in > 0 || BrotliEncoderHasMoreOutput(encoder) ||
             (op == BROTLI_OPERATION_FINISH && !BrotliEncoderIsFinished(encoder)));
  };
  for (std::size_t i = 0; i < count; ++i) {
    feed(chunk.data(), chunk.size(), BROTLI_OPERATION_PROCESS);
  }
  // The tail is read from the chunk's start, so it must not exceed the chunk's size.
  feed(chunk.data(), tail, BROTLI_OPERATION_FINISH);
  BrotliEncoderDestroyInstance(encoder);
  return out;
}

// A bundle of one entry "/x" holding the given bytes as its stream.
struct SingleEntry {
  explicit SingleEntry(std::vector<std::uint8_t> bytes) : stored(std::move(bytes)) {}
  // The bundle lives for this call alone; the returned vector owns its bytes, so the caller may
  // keep it.
  std::optional<std::vector<std::uint8_t>> lookup() const {
    const ContentEntry entries[] = {{"/x", stored}};
    return ContentBundle{entries, {}, {}}.lookup("/x");
  }
  std::vector<std::uint8_t> stored;
};

TEST(ContentBundle, CompiledBundleHoldsExactlyTheBuiltPages) {
  const ContentBundle& bundle = compiled_content_bundle();
  ASSERT_EQ(bundle.entries.size(), 2u);
  EXPECT_EQ(bundle.entries[0].path, "/error.html");
  EXPECT_EQ(bundle.entries[1].path, "/index.html");
  const auto error_page = bundle.lookup("/error.html");
  ASSERT_TRUE(error_page.has_value());
  EXPECT_EQ(text_of(*error_page), read_text(compiled_files_dir / "error.html"));
  EXPECT_TRUE(bundle.global_csp_hashes.empty());
  EXPECT_TRUE(bundle.page_csp_hashes.empty());

  const auto page = bundle.lookup("/index.html");
  ASSERT_TRUE(page.has_value());
  const std::string built = read_text(compiled_files_dir / "index.html");
  ASSERT_FALSE(built.empty());
  EXPECT_EQ(text_of(*page), built);
  // Bytes above ASCII fail whether char is signed, where they are negative, or unsigned, where
  // they exceed 0x7f.
  EXPECT_TRUE(std::ranges::all_of(built, [](char c) { return c > 0 && c < 0x7f; }))
      << "the page is plain ASCII";
  EXPECT_EQ(built.find("@ONDRAVA_START_URL@"), std::string::npos);
}

TEST(ContentBundle, KeysAreSortedPathsAndEveryStreamRoundTrips) {
  const ContentBundle& bundle = fixture_content_bundle();
  ASSERT_GE(bundle.entries.size(), 20u);
  for (std::size_t i = 0; i < bundle.entries.size(); ++i) {
    const std::string_view key = bundle.entries[i].path;
    SCOPED_TRACE(std::string(key));
    ASSERT_TRUE(key.starts_with('/'));
    EXPECT_FALSE(key.ends_with('/'));
    EXPECT_EQ(key.find('\\'), std::string_view::npos);
    // The strict comparison rules out duplicate keys as well as wrong order.
    if (i > 0) {
      EXPECT_LT(bundle.entries[i - 1].path, key);
    }

    const auto content = bundle.lookup(key);
    if (raw_keys.contains(key)) {
      EXPECT_FALSE(content.has_value()) << "raw bytes are not a Brotli stream";
    } else {
      ASSERT_TRUE(content.has_value());
      // The leading slash is dropped because joining an absolute path would replace the fixture
      // folder instead of extending it.
      EXPECT_EQ(text_of(*content), read_text(fixture_files_dir / key.substr(1)));
    }
  }
  // Nested folders and names with spaces keep their "/"-joined paths.
  EXPECT_TRUE(bundle.lookup("/guide/index.html").has_value());
  EXPECT_TRUE(bundle.lookup("/a b.txt").has_value());
  // An empty file is found with zero bytes, which differs from not being found.
  EXPECT_EQ(bundle.lookup("/empty.js"), std::vector<std::uint8_t>{});
}

TEST(ContentBundle, LookupComparesWholeKeysBytewise) {
  const ContentBundle& bundle = fixture_content_bundle();
  using namespace std::string_view_literals;
  // Near misses of real keys: shorter, longer, in capitals, or a folder without its index page.
  // The sv suffix matters for the key ending in NUL: a plain literal would stop before that byte
  // and match "/guide.html".
  const std::string_view missing[] = {
      ""sv,           "/",           "guide.html", "/guide.htm",      "/guide.html/",
      "/guide.htmlx", "/GUIDE.HTML", "/guide",     "/guide/",         "/area",
      "/a",           "/zzz",        "/\xff",      "/guide.html\0"sv, "//guide.html",
      "/./guide.html"};
  for (const std::string_view key : missing) {
    EXPECT_FALSE(bundle.lookup(key).has_value()) << key;
  }
  EXPECT_FALSE(ContentBundle{}.lookup("/index.html").has_value());
}

TEST(ContentBundle, DamagedStreamsCountAsMissing) {
  const auto whole =
      std::vector<std::uint8_t>(compiled_content_bundle().entries[0].compressed.begin(),
                                compiled_content_bundle().entries[0].compressed.end());
  ASSERT_TRUE(SingleEntry(whole).lookup().has_value());

  for (std::size_t length = 0; length < whole.size(); ++length) {
    const std::vector<std::uint8_t> truncated(whole.begin(),
                                              whole.begin() + static_cast<std::ptrdiff_t>(length));
    EXPECT_FALSE(SingleEntry(truncated).lookup().has_value()) << "truncated to " << length;
  }

  auto trailing_byte = whole;
  trailing_byte.push_back(0);
  EXPECT_FALSE(SingleEntry(trailing_byte).lookup().has_value());

  // Decoding could end cleanly after the first stream, so the leftover input must itself count as
  // damage.
  auto two_streams = whole;
  two_streams.insert(two_streams.end(), whole.begin(), whole.end());
  EXPECT_FALSE(SingleEntry(two_streams).lookup().has_value());
}

TEST(ContentBundle, OutputGrowsPastTheCompressedSizeUpToALimit) {
  std::vector<std::uint8_t> large(3 * 1024 * 1024 + 7);
  // The pattern repeats every 251 bytes, so it shrinks well below its 3,145,735 bytes and the
  // output has to grow. As 251 does not divide a power of two, a block of such a size put in the
  // wrong place would show.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<std::uint8_t>(i % 251);
  EXPECT_EQ(SingleEntry(compress(large)).lookup(), large);

  // A few kilobytes that would expand past 64 MiB are refused, not decoded.
  const std::vector<std::uint8_t> chunk(64 * 1024, 'a');
  // 1024 chunks of 64 KiB are exactly 64 MiB, and the tail adds one byte more. The smaller stream
  // has 16 chunks and a byte, 1 MiB + 1, and must still decode.
  const auto stream = compress_repeated(chunk, 1024, 1);
  const auto small = SingleEntry(compress_repeated(chunk, 16, 1)).lookup();
  ASSERT_TRUE(small.has_value()) << "the same kind of stream, below the limit";
  EXPECT_EQ(small->size(), 16u * chunk.size() + 1);
  ASSERT_LT(stream.size(), 64u * 1024u);
  EXPECT_FALSE(SingleEntry(stream).lookup().has_value());
}

}  // namespace
}  // namespace ondrava
