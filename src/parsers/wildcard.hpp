#pragma once

// Shell-style wildcard patterns over whole labels: "*" any run, "?" one
// character, "[...]" and "[!...]" sets with ranges, "\" escapes the next
// character. Case-sensitive; "/" is an ordinary character. Patterns and labels
// are UTF-8: "?" and sets take one character, not one byte.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace ondrava {

class WildcardPattern {
 public:
  // A malformed pattern (an unclosed set, a trailing "\", a reversed range,
  // ...) is an error with a description.
  static Result<WildcardPattern> compile(std::string_view pattern);

  // True when the whole of `label` matches.
  bool matches(std::string_view label) const;

  const std::string& text() const { return text_; }

 private:
  struct CharRange {
    char32_t first = 0;
    char32_t last = 0;
  };
  // One step of the compiled pattern; runs of ordinary characters are one
  // literal token, and a run of "*" is one any_run token.
  struct Token {
    enum class Kind : std::uint8_t { literal, any_char, any_run, set };
    Kind kind = Kind::literal;
    bool negated = false;        // set only: "[!...]"
    std::string literal;         // literal only: UTF-8 bytes
    std::vector<CharRange> set;  // set only: single characters are ranges of one
  };
  friend class WildcardCompiler;

  WildcardPattern() = default;
  std::string text_;
  std::vector<Token> tokens_;
};

}  // namespace ondrava
