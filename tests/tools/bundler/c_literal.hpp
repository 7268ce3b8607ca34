#pragma once

// Reads an ordinary C string literal back as the compiler would, for the
// escapes the bundler may write; anything else (another escape, a byte outside
// printable ASCII, a bare quote) makes it unreadable. Shared by the bundler's
// unit test and its fuzz target.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace bundler::testing {

inline std::optional<std::string> read_c_string_literal(std::string_view literal) {
  if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"') return std::nullopt;
  literal = literal.substr(1, literal.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < literal.size(); ++i) {
    const char c = literal[i];
    if (c < 0x20 || c >= 0x7f || c == '"') return std::nullopt;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i == literal.size()) return std::nullopt;
    const char next = literal[i];
    if (next == '"' || next == '\\' || next == '?') {
      out += next;
    } else if (next >= '0' && next <= '7') {
      unsigned value = 0;
      std::size_t digits = 0;
      while (digits < 3 && i < literal.size() && literal[i] >= '0' && literal[i] <= '7') {
        value = value * 8 + static_cast<unsigned>(literal[i] - '0');
        ++i;
        ++digits;
      }
      --i;
      if (value > 0xff) return std::nullopt;
      out += static_cast<char>(value);
    } else {
      return std::nullopt;
    }
  }
  return out;
}

}  // namespace bundler::testing
