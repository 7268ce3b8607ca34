/*
 * Finds the media type of local content, first from its leading bytes and then from the extension
 * of its path. The byte check tries HTML tags, then a table of fixed signatures, then the two
 * formats that need more than a fixed prefix, WebP and MP4. A result of plain text counts as
 * undecided for a local answer, and the extension then has the last word. Paths ending in ".svg"
 * skip the byte check. The tables are constant and the content is only read.
 */
#include "content/media_type.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#include "support/text.hpp"

namespace ondrava {

namespace {

using Bytes = std::span<const std::uint8_t>;

// Content too short for the pattern is simply no match, so callers need no length check of their
// own. Subtracting only after the first comparison keeps the unsigned difference from wrapping.
bool starts_with(Bytes content, std::size_t offset, std::string_view pattern) {
  if (content.size() < offset || content.size() - offset < pattern.size()) return false;
  // The pattern's characters are converted because a signed char holding 0x89 is -119 and would
  // never equal the content's 137.
  return std::ranges::equal(content.subspan(offset, pattern.size()), pattern, {}, {},
                            [](char c) { return static_cast<std::uint8_t>(c); });
}

// The HTML patterns of the WHATWG MIME Sniffing Standard: white space, then a
// tag compared without regard to case, then a space or ">" so that "<bold" is
// not "<b".
bool looks_like_html(Bytes content) {
  static constexpr std::array<std::string_view, 17> tags = {"<!doctype html",
                                                            "<html",
                                                            "<head",
                                                            "<script",
                                                            "<iframe",
                                                            "<h1",
                                                            "<div",
                                                            "<font",
                                                            "<table",
                                                            "<a",
                                                            "<style",
                                                            "<title",
                                                            "<b",
                                                            "<body",
                                                            "<br",
                                                            "<p",
                                                            "<!--"};
  std::size_t start = 0;
  while (start < content.size() &&
         (content[start] == 0x09 || content[start] == 0x0a || content[start] == 0x0c ||
          content[start] == 0x0d || content[start] == 0x20)) {
    ++start;
  }
  const Bytes rest = content.subspan(start);
  return std::ranges::any_of(tags, [&](std::string_view tag) {
    // The byte after the tag is read below, so content that ends right after "<html" does not
    // match.
    if (rest.size() <= tag.size()) return false;
    for (std::size_t i = 0; i < tag.size(); ++i) {
      // Only the content is lowered; entries in the table must therefore be written in lower case.
      // "<B>" matches "<b", while "<body>" fails there at the "o" and is found by its own entry.
      if (text::ascii_lower(static_cast<char>(rest[i])) != tag[i]) return false;
    }
    return rest[tag.size()] == ' ' || rest[tag.size()] == '>';
  });
}

// The caller must make sure that four bytes exist at `offset`. Each byte is widened before
// shifting, so a high first byte cannot reach an int's sign bit. 00 00 00 18 gives 24.
std::uint32_t big_endian_32(Bytes content, std::size_t offset) {
  return (std::uint32_t{content[offset]} << 24) | (std::uint32_t{content[offset + 1]} << 16) |
         (std::uint32_t{content[offset + 2]} << 8) | std::uint32_t{content[offset + 3]};
}

// An ISO base media file whose "ftyp" box names an "mp4" brand, major or compatible.
bool looks_like_mp4(Bytes content) {
  if (content.size() < 12) return false;
  const std::uint32_t box_size = big_endian_32(content, 0);
  // The whole box must be present, which keeps the loop below inside the content.
  if (box_size < 12 || box_size % 4 != 0 || content.size() < box_size) return false;
  if (!starts_with(content, 4, "ftyp")) return false;
  if (starts_with(content, 8, "mp4")) return true;
  // Compatible brands are four bytes each and start at 16, after the major brand at 8 and four
  // bytes that name no brand. Three letters are compared, so "mp41" and "mp42" both count. A box
  // of 24 bytes is checked at 16 and 20.
  for (std::size_t offset = 16; offset + 3 <= box_size; offset += 4) {
    if (starts_with(content, offset, "mp4")) return true;
  }
  return false;
}

struct Signature {
  std::string_view bytes;
  std::string_view media_type;
};

// Takes the length from the literal itself, so zero bytes inside it count. Built from a plain
// pointer, the icon signature would end at its first zero byte, and an empty pattern matches any
// content.
constexpr std::string_view operator""_bytes(const char* text, std::size_t size) {
  return {text, size};
}

const std::array<Signature, 13> signatures = {{
    {"\x89PNG\r\n\x1a\n"_bytes, "image/png"},
    {"\xff\xd8\xff"_bytes, "image/jpeg"},
    {"GIF87a"_bytes, "image/gif"},
    {"GIF89a"_bytes, "image/gif"},
    {"BM"_bytes, "image/bmp"},
    {"\x00\x00\x01\x00"_bytes, "image/vnd.microsoft.icon"},
    {"%PDF-"_bytes, "application/pdf"},
    {"wOFF"_bytes, "font/woff"},
    {"wOF2"_bytes, "font/woff2"},
    {"PK\x03\x04"_bytes, "application/zip"},
    {"\xef\xbb\xbf"_bytes, "text/plain"},
    {"\xfe\xff"_bytes, "text/plain"},
    {"\xff\xfe"_bytes, "text/plain"},
}};

struct Extension {
  std::string_view name;
  std::string_view media_type;
};

constexpr std::array<Extension, 16> extensions = {{
    {"bin", "application/octet-stream"},
    {"css", "text/css"},
    {"less", "text/css"},
    {"sass", "text/css"},
    {"styl", "text/css"},
    {"csv", "text/csv"},
    {"html", "text/html"},
    {"ico", "image/vnd.microsoft.icon"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"json", "application/json"},
    {"jsonld", "application/ld+json"},
    {"mp4", "video/mp4"},
    {"rtf", "application/rtf"},
    {"svg", "image/svg+xml"},
    {"txt", "text/plain"},
}};

std::string_view media_type_of_extension(std::string_view path) {
  // The last dot of the whole path counts, not of its last segment: "app.min.js" gives "js", but
  // "v1.2/readme" gives "2/readme", which is in no entry and so ends as "text/html".
  const auto dot = path.rfind('.');
  if (dot == std::string_view::npos) return "text/html";
  const std::string_view extension = path.substr(dot + 1);
  for (const auto& entry : extensions) {
    if (text::ascii_equals_ignoring_case(extension, entry.name)) return entry.media_type;
  }
  return "text/html";
}

}  // namespace

std::optional<std::string_view> sniff_media_type(Bytes content) {
  if (looks_like_html(content)) return "text/html";
  for (const auto& signature : signatures) {
    if (starts_with(content, 0, signature.bytes)) return signature.media_type;
  }
  // Bytes 4 to 7 lie between the two marks and vary from file to file, so this cannot be a single
  // entry in the table.
  if (starts_with(content, 0, "RIFF") && starts_with(content, 8, "WEBPVP")) return "image/webp";
  if (looks_like_mp4(content)) return "video/mp4";
  return std::nullopt;
}

std::string_view local_media_type(std::string_view path, Bytes content) {
  const bool svg =
      path.size() >= 4 && text::ascii_equals_ignoring_case(path.substr(path.size() - 4), ".svg");
  if (!svg) {
    const auto sniffed = sniff_media_type(content);
    // A byte order mark says only that the content is text. A "style.css" that starts with EF BB
    // BF is sniffed as "text/plain" and still gets "text/css" from its extension.
    if (sniffed && *sniffed != "text/plain") return *sniffed;
  }
  return media_type_of_extension(path);
}

}  // namespace ondrava
