// The content bundler on arbitrary files and start URLs: every key must come
// back from its literal, every stream must inflate to the bundled bytes, the
// start URL must replace the first placeholder of /index.html exactly when it
// is accepted, and the generated table must list every key in order.
//
// Input, read with FuzzedDataProvider: a flags byte (from the end), then an
// optional start URL, one to three keys (the first may be forced to
// /index.html) and contents, the last content taking the rest.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <brotli/decode.h>
#include <fuzzer/FuzzedDataProvider.h>

#include "bundle.hpp"
#include "c_literal.hpp"
#include "fuzz_check.hpp"

namespace {

// Compression runs at the best quality, which is slow: longer inputs add
// little to what the literal writer and the replacement can show.
constexpr std::size_t max_input = 4096;

bool printable(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return c >= 0x20 && c < 0x7f; });
}

void check_literal(const std::string& key) {
  const std::string literal = bundler::c_string_literal(key);
  FUZZ_CHECK(printable(literal), "a literal holds a byte outside printable ASCII");
  FUZZ_CHECK(literal.find("??") == std::string::npos, "a literal can form a trigraph");
  FUZZ_CHECK(bundler::testing::read_c_string_literal(literal) == key,
             "a literal does not read back as its key");
}

void check_replacement(const bundler::SourceFile& file, const std::optional<std::string>& url) {
  const auto replaced = bundler::substitute_start_url(file.key, file.content, url);
  const auto at = file.content.find(bundler::start_url_placeholder);
  if (file.key != bundler::substituted_key || at == std::string::npos) {
    FUZZ_CHECK(replaced && *replaced == file.content, "a file without a replacement changed");
    return;
  }
  const bool accepted = url && bundler::is_safe_start_url(*url);
  FUZZ_CHECK(replaced.has_value() == accepted, "a start URL accepted or refused wrongly");
  if (!accepted) return;
  const std::string expected = file.content.substr(0, at) + *url +
                               file.content.substr(at + bundler::start_url_placeholder.size());
  FUZZ_CHECK(*replaced == expected, "the start URL is not in place of the first placeholder");
  for (const char c : *url) {
    FUZZ_CHECK(c > ' ' && c < 0x7f && std::string_view("\"'\\<>`").find(c) == std::string::npos,
               "an accepted start URL could leave a script literal");
  }
}

void check_stream(const bundler::BundledFile& file) {
  std::vector<std::uint8_t> out(file.content.size() + 1);
  std::size_t size = out.size();
  const auto result =
      BrotliDecoderDecompress(file.stored.size(), file.stored.data(), &size, out.data());
  FUZZ_CHECK(result == BROTLI_DECODER_RESULT_SUCCESS, "a stream does not decode");
  FUZZ_CHECK(std::string_view(reinterpret_cast<const char*>(out.data()), size) == file.content,
             "a stream does not inflate to the bundled bytes");
}

void check_source(const std::vector<bundler::BundledFile>& files) {
  const auto source = bundler::generate_source({}, files);
  bool repeated = false;
  for (std::size_t i = 1; i < files.size(); ++i) repeated |= files[i].key == files[i - 1].key;
  FUZZ_CHECK(source.has_value() != repeated, "repeated keys accepted, or distinct ones refused");
  if (!source) return;
  FUZZ_CHECK(
      std::ranges::all_of(*source, [](char c) { return c == '\n' || (c >= 0x20 && c < 0x7f); }),
      "the generated source holds a byte outside printable ASCII");
  std::size_t previous = 0;
  for (const auto& file : files) {
    const auto at = source->find("    {" + bundler::c_string_literal(file.key) + ", std::span");
    FUZZ_CHECK(at != std::string::npos, "the table lacks a key");
    FUZZ_CHECK(at > previous, "the table is not in key order");
    previous = at;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > max_input) return -1;
  FuzzedDataProvider input(data, size);
  const auto flags = input.ConsumeIntegral<std::uint8_t>();
  std::optional<std::string> url;
  if ((flags & 1) != 0) url = input.ConsumeRandomLengthString(256);
  const std::size_t count = 1 + ((flags >> 1) & 3) % 3;
  std::vector<bundler::SourceFile> files;
  for (std::size_t i = 0; i < count; ++i) {
    bundler::SourceFile file;
    file.key = i == 0 && (flags & 8) != 0 ? std::string(bundler::substituted_key)
                                          : input.ConsumeRandomLengthString(128);
    file.content = i + 1 == count ? input.ConsumeRemainingBytesAsString()
                                  : input.ConsumeRandomLengthString(max_input);
    files.push_back(std::move(file));
  }

  for (const auto& file : files) {
    check_literal(file.key);
    check_replacement(file, url);
  }
  const auto bundled = bundler::bundle_files(files, {url, {}});
  if (!bundled) return 0;  // a refused start URL, checked above
  FUZZ_CHECK(std::ranges::is_sorted(*bundled, {}, &bundler::BundledFile::key),
             "bundled files out of key order");
  for (const auto& file : *bundled) check_stream(file);
  check_source(*bundled);
  return 0;
}
