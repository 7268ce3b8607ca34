#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "content/content_bundle.hpp"

namespace ondrava::testing {

// Bundled at build time from tests/content/data/bundle by the same bundler as
// the application's content; "/index.html" and "/broken" are stored as raw
// bytes, so they never decompress.
const ContentBundle& fixture_content_bundle();

// The file's bytes; empty when it cannot be read.
inline std::string read_text(const std::filesystem::path& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (error) return {};
  std::string content(static_cast<std::size_t>(size), '\0');
  std::ifstream in(path, std::ios::binary);
  in.read(content.data(), static_cast<std::streamsize>(content.size()));
  if (in.gcount() != static_cast<std::streamsize>(content.size())) return {};
  return content;
}

inline std::string text_of(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// The files exactly as the bundler stored them (after the start URL replacement).
inline const std::filesystem::path compiled_files_dir = ONDRAVA_BUNDLED_CONTENT_DIR;
inline const std::filesystem::path fixture_files_dir = ONDRAVA_FIXTURE_FILES_DIR;

}  // namespace ondrava::testing
