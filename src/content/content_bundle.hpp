#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace ondrava {

// One file of the local content: its path key ("/index.html") and the content
// as one complete Brotli stream. Nothing else is stored.
struct ContentEntry {
  std::string_view path;
  std::span<const std::uint8_t> compressed;
};

struct PageCspHashes {
  std::string_view path;
  std::span<const std::string_view> hashes;
};

// The compiled-in local content. A view of read-only data generated at build
// time; copying the bundle copies no content. Entries are sorted by path,
// bytewise, so a lookup needs no scan of the strings.
struct ContentBundle {
  std::span<const ContentEntry> entries;
  std::span<const std::string_view> global_csp_hashes;
  std::span<const PageCspHashes> page_csp_hashes;

  // The entry's content, freshly decompressed into a buffer the caller owns;
  // nullopt both for a missing key and for a stream that fails to decompress.
  std::optional<std::vector<std::uint8_t>> lookup(std::string_view key) const;
};

// The bundle generated from the content folder at build time.
const ContentBundle& compiled_content_bundle();

}  // namespace ondrava
