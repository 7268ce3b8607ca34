#pragma once

#include <string>
#include <string_view>

namespace ondrava {

// Text as it goes into an error description: in double quotes, bounded, with
// control, non-ASCII, quote and backslash bytes written as \xNN, so a message
// about hostile input never carries raw bytes or grows with it.
inline std::string quoted_text(std::string_view text, std::size_t limit = 64) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size() && i < limit; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\') {
      out += text[i];
    } else {
      out += "\\x";
      out += hex[byte >> 4];
      out += hex[byte & 0xF];
    }
  }
  out += text.size() > limit ? "\"..." : "\"";
  return out;
}

}  // namespace ondrava
