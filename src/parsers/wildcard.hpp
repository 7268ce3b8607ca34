#pragma once

// Shell-style wildcard patterns over whole labels: "*" any run, "?" one
// character, "[...]" and "[!...]" sets with ranges, "\" escapes the next
// character. Case-sensitive; "/" is an ordinary character.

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

  struct Token;  // compiled form; defined in the implementation

 private:
  WildcardPattern() = default;
  std::string text_;
  std::vector<std::string> tokens_;  // encoded tokens, see wildcard.cpp
};

}  // namespace ondrava
