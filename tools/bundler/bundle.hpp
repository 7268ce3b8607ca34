#pragma once

// The content bundler's logic without the file system: from the files of a
// content folder (key and bytes) to the generated C++ source of the table.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bundler {

inline constexpr std::string_view start_url_placeholder = "@ONDRAVA_START_URL@";
// The one file whose placeholder is replaced.
inline constexpr std::string_view substituted_key = "/index.html";

enum class NameKind { unqualified, qualified };

// A C++ identifier, or for a qualified name identifiers joined by "::".
bool is_identifier(std::string_view text, NameKind kind);

// Whether the address may stand inside a string literal of an inline script.
bool is_safe_start_url(std::string_view url);

// Key of a path below the content folder: "/" before every segment.
std::string key_of(const std::filesystem::path& relative);

// The content with its first placeholder replaced by the start URL when `key`
// is the substituted file; other files are returned unchanged. A placeholder
// without a start URL, or a start URL that is not safe, is an error.
std::expected<std::string, std::string> substitute_start_url(
    std::string_view key, std::string content, const std::optional<std::string>& start_url);

// One complete Brotli stream at the best quality, with the smallest window
// that covers the content.
std::expected<std::vector<std::uint8_t>, std::string> compress(std::string_view content);

// The Brotli window (log2 of its size) that compress() uses for `size` bytes.
int window_bits_for(std::size_t size);

// An ordinary C string literal holding exactly `bytes`, in printable ASCII.
std::string c_string_literal(std::string_view bytes);

struct SourceFile {
  std::string key;
  std::string content;
};

struct BundledFile {
  std::string key;
  std::string content;  // as bundled, after the placeholder replacement
  std::vector<std::uint8_t> stored;
};

struct BundleOptions {
  std::optional<std::string> start_url;
  // Keys kept uncompressed: streams that cannot be decoded, for test bundles.
  std::set<std::string, std::less<>> store_raw;
};

// Sorts the files by key (bytewise), replaces the placeholder and compresses
// every file. A key named in store_raw must be one of the files.
std::expected<std::vector<BundledFile>, std::string> bundle_files(std::vector<SourceFile> files,
                                                                  const BundleOptions& options);

struct CodeNames {
  std::string name_space = "ondrava";
  std::string function = "compiled_content_bundle";
};

// The C++ source defining `std::span<const std::uint8_t> names.function()` in
// `names.name_space`: `dictionary` (the decoder's built-in word list) as one
// Brotli stream that never refers to that list itself, so that a decoder built
// without the list can unpack it before any other stream.
std::expected<std::string, std::string> generate_packed_dictionary(const CodeNames& names,
                                                                   std::string_view dictionary);

// The C++ source defining `names.function()` in `names.name_space`, its table
// sorted by key. The names must be identifiers and the keys distinct.
std::expected<std::string, std::string> generate_source(const CodeNames& names,
                                                        std::span<const BundledFile> files);

}  // namespace bundler
