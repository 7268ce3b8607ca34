/*
 * Merges the bundle's script hashes into a page's content policy and returns the header text. The
 * hashes are gathered first, because without them a policy written as text can be returned as it
 * stands. Otherwise the policy, text or map, becomes an ordered list of directives, the hashes go
 * to the script sources unless those are to be left alone, and the list is joined again. Directive
 * names are matched without regard to case, page keys and hashes exactly.
 */
#include "content/content_policy.hpp"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/text.hpp"

namespace ondrava {

namespace {

struct Directive {
  std::string name;
  std::vector<std::string> sources;
};

std::vector<Directive> directives_of(const ContentPolicy& policy) {
  std::vector<Directive> directives;
  if (const auto* map = std::get_if<1>(&policy)) {
    for (const auto& [name, sources] : *map) directives.push_back({name, sources});
    return directives;
  }
  std::string_view text = std::get<0>(policy);
  const auto is_space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
  };
  while (!text.empty()) {
    const std::size_t end = std::min(text.find(';'), text.size());
    std::string_view part = text.substr(0, end);
    // The last directive need not end in a semicolon: end is then text.size(), and removing end +
    // 1 characters would run past the view.
    text.remove_prefix(std::min(end + 1, text.size()));
    Directive directive;
    while (!part.empty()) {
      while (!part.empty() && is_space(part.front())) part.remove_prefix(1);
      std::size_t token_end = 0;
      while (token_end < part.size() && !is_space(part[token_end])) ++token_end;
      if (token_end == 0) break;
      const std::string token(part.substr(0, token_end));
      if (directive.name.empty()) {
        directive.name = token;
      } else {
        directive.sources.push_back(token);
      }
      part.remove_prefix(token_end);
    }
    // Empty parts, as in "a x;; b y;", have no name and give no directive.
    if (!directive.name.empty()) directives.push_back(std::move(directive));
  }
  return directives;
}

bool is_untouched(const PolicyUntouched& untouched, std::string_view directive) {
  if (const bool* all = std::get_if<bool>(&untouched)) return *all;
  const auto& names = std::get<std::vector<std::string>>(untouched);
  return std::ranges::any_of(names, [&](const std::string& name) {
    return text::ascii_equals_ignoring_case(name, directive);
  });
}

}  // namespace

std::string content_policy_header(const ContentPolicy& policy, const PolicyUntouched& untouched,
                                  const ContentBundle& bundle, std::string_view page_key) {
  std::vector<std::string_view> hashes(bundle.global_csp_hashes.begin(),
                                       bundle.global_csp_hashes.end());
  for (const auto& page : bundle.page_csp_hashes) {
    if (page.path == page_key) hashes.insert(hashes.end(), page.hashes.begin(), page.hashes.end());
  }
  // With hashes present but script-src untouched, a text policy is still split and joined below,
  // so its white space comes out normalised.
  if (const auto* written = std::get_if<0>(&policy); written && hashes.empty()) return *written;

  std::vector<Directive> directives = directives_of(policy);
  const auto named = [&](std::string_view name) {
    return std::ranges::find_if(directives, [&](const Directive& d) {
      return text::ascii_equals_ignoring_case(d.name, name);
    });
  };
  if (!hashes.empty() && !is_untouched(untouched, "script-src")) {
    auto script = named("script-src");
    if (script == directives.end()) {
      const auto fallback = named("default-src");
      if (fallback != directives.end()) {
        // The sources are copied before push_back, which may move the vector's storage and leave
        // `fallback` dangling; `script` is taken afresh afterwards for the same reason. With a
        // hash H, "default-src 'self'" becomes "default-src 'self'; script-src 'self' H".
        Directive copy{"script-src", fallback->sources};
        directives.push_back(std::move(copy));
        script = directives.end() - 1;
      }
    }
    if (script != directives.end()) {
      for (const auto hash : hashes) {
        if (std::ranges::find(script->sources, hash) == script->sources.end()) {
          script->sources.emplace_back(hash);
        }
      }
    }
  }
  std::string header;
  for (const auto& directive : directives) {
    if (!header.empty()) header += "; ";
    header += directive.name;
    for (const auto& source : directive.sources) {
      header += ' ';
      header += source;
    }
  }
  return header;
}

}  // namespace ondrava
