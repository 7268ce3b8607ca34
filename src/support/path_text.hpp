#pragma once

// UTF-8 <-> UTF-16 by hand. Paths and other platform text meet the program's
// text as UTF-8 on every platform; the standard library's conversions go
// through its locale facets, which bring the whole locale system into the
// Windows program and use the ANSI code page for narrow text.
// Invalid input (malformed UTF-8, unpaired UTF-16 surrogates) becomes U+FFFD,
// so what comes out is always well formed.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/text.hpp"

namespace ondrava {

namespace path_text_detail {

inline constexpr char32_t replacement = 0xFFFD;

// Decodes one code point at `at` and moves past it; a malformed or overlong
// sequence, a surrogate or a value above U+10FFFF gives U+FFFD for its first
// byte.
inline char32_t decode_utf8(std::string_view text, std::size_t& at) {
  const auto lead = static_cast<unsigned char>(text[at++]);
  if (lead < 0x80) return lead;
  int extra = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1, value = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, value = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, value = lead & 0x07, minimum = 0x10000;
  } else {
    return replacement;
  }
  const std::size_t start = at;
  for (int i = 0; i < extra; ++i) {
    if (at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) {
      at = start;
      return replacement;
    }
    value = (value << 6) | (static_cast<unsigned char>(text[at++]) & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    at = start;
    return replacement;
  }
  return value;
}

}  // namespace path_text_detail

// UTF-16 <-> UTF-8, in any code unit type of 16 bits or more (wchar_t is
// UTF-16 on Windows).
template <typename Unit>
std::string utf16_to_utf8(std::basic_string_view<Unit> text) {
  using namespace path_text_detail;
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    char32_t unit = static_cast<char32_t>(text[at]) & 0xFFFF;
    if (unit >= 0xD800 && unit <= 0xDBFF && at + 1 < text.size()) {
      const char32_t low = static_cast<char32_t>(text[at + 1]) & 0xFFFF;
      if (low >= 0xDC00 && low <= 0xDFFF) {
        ondrava::text::append_utf8(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), out);
        ++at;
        continue;
      }
    }
    ondrava::text::append_utf8(unit, out);  // a lone surrogate becomes U+FFFD
  }
  return out;
}

template <typename Unit>
std::basic_string<Unit> utf8_to_utf16(std::string_view text) {
  using namespace path_text_detail;
  std::basic_string<Unit> out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const char32_t value = decode_utf8(text, at);
    if (value >= 0x10000) {
      out.push_back(static_cast<Unit>(0xD800 + ((value - 0x10000) >> 10)));
      out.push_back(static_cast<Unit>(0xDC00 + ((value - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<Unit>(value));
    }
  }
  return out;
}

}  // namespace ondrava
