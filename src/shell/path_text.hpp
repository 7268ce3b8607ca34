#pragma once

// Paths cross the bridge as UTF-8 text. On Windows path::string() would use
// the ANSI code page, which loses (or throws on) characters outside it, so
// conversions go through the UTF-8 forms explicitly.

#include <filesystem>
#include <string>
#include <string_view>

namespace ondrava::shell {

inline std::string path_to_utf8(const std::filesystem::path& path) {
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

inline std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace ondrava::shell
