// Runs every case of the web-platform-tests URL data set through parse_url.

#include <cctype>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "parsers/url.hpp"

namespace ondrava {
namespace {

// A file that cannot be opened gives an empty array, which the test reports as a missing data set.
// Malformed JSON throws from parse instead. The path is joined from adjacent literals, so the
// macro has to expand to a string literal.
nlohmann::json load_cases() {
  std::ifstream file(ONDRAVA_TEST_DATA_DIR "/urltestdata.json");
  if (!file) return nlohmann::json::array();
  return nlohmann::json::parse(file);
}

// Text that may hold a host needing IDNA: non-ASCII, percent-encoded bytes
// above 0x7F, or a label in punycode form.
bool may_need_idna(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x80) return true;
    // A first hex digit of 8 or more means a byte of at least 0x80: %C3 counts, %41 does not. The
    // second digit is not looked at, so the answer leans towards true.
    if (text[i] == '%' && i + 1 < text.size() &&
        std::string_view("89abcdefABCDEF").find(text[i + 1]) != std::string_view::npos) {
      return true;
    }
  }
  std::string lower = text;
  // tolower is undefined for negative values other than EOF, hence the cast through unsigned char.
  // The search covers the whole text, so "xn--" in a path counts too.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("xn--") != std::string::npos;
}

// Recognises the refusal by its wording, so rewording these descriptions in the parser turns
// skipped cases into failures.
bool is_idna_refusal(const Error& error) {
  return error.description.find("IDNA") != std::string::npos ||
         error.description.find("too long to check") != std::string::npos;
}

// Describes every component that differs from the expected one; "" when all match.
std::string compare(const nlohmann::json& expected, const Url& url) {
  const std::pair<const char*, std::string> actual[] = {
      {"href", url.href()},         {"protocol", url.protocol()}, {"username", url.username()},
      {"password", url.password()}, {"host", url.host()},         {"hostname", url.hostname()},
      {"port", url.port()},         {"pathname", url.pathname()}, {"search", url.search()},
      {"hash", url.hash()},         {"origin", url.origin()},
  };
  std::string differences;
  for (const auto& [name, value] : actual) {
    // A component the case does not list is not compared, so a case without "origin" can still
    // pass.
    if (!expected.contains(name)) continue;
    const std::string want = expected[name].get<std::string>();
    if (want != value)
      differences += std::string(" ") + name + ": got \"" + value + "\", want \"" + want + "\";";
  }
  return differences;
}

TEST(UrlConformance, EveryCaseWithAsciiHostsMatchesAndNoCaseGivesAWrongUrl) {
  const nlohmann::json cases = load_cases();
  ASSERT_TRUE(cases.is_array());
  ASSERT_FALSE(cases.empty()) << "data set missing from " ONDRAVA_TEST_DATA_DIR;

  int passed = 0;
  int idna_skipped = 0;
  std::vector<std::string> failures;
  for (const nlohmann::json& item : cases) {
    // The data set mixes plain comment strings with its case objects.
    if (!item.is_object()) continue;
    const std::string input = item["input"].get<std::string>();
    const bool has_base = !item["base"].is_null();
    const std::string base_text = has_base ? item["base"].get<std::string>() : "";
    const bool expect_failure = item.value("failure", false);
    const bool idna_possible = may_need_idna(input) || may_need_idna(base_text);

    std::optional<Url> base;
    std::string problem;
    Result<Url> url = fail("base did not parse");
    if (has_base) {
      Result<Url> parsed_base = parse_url(base_text);
      if (parsed_base) {
        base = std::move(*parsed_base);
        url = parse_url(input, &*base);
      } else {
        // A base that is refused counts as a refusal of the whole case, and its error takes part
        // in the IDNA check below.
        url = std::unexpected(parsed_base.error());
      }
    } else {
      url = parse_url(input);
    }

    // Any refusal satisfies such a case, whatever its reason.
    if (expect_failure) {
      if (!url) {
        ++passed;
        continue;
      }
      problem = "parsed as \"" + url->href() + "\" but should fail";
    } else if (!url) {
      // Skipping needs both signs: text that may need IDNA and an error that says so. A refusal
      // for another reason is a failure, and a URL that parsed is never skipped but always
      // compared.
      if (idna_possible && is_idna_refusal(url.error())) {
        ++idna_skipped;
        continue;
      }
      problem = "failed: " + url.error().description;
    } else {
      problem = compare(item, *url);
      if (problem.empty()) {
        ++passed;
        continue;
      }
    }
    // Passed and skipped cases have already continued, so problem is not empty here.
    failures.push_back("\"" + input + "\" against \"" + base_text + "\": " + problem);
  }

  std::cout << "URL conformance: " << passed << " passed, " << failures.size() << " failed, "
            << idna_skipped << " IDNA-skipped\n";
  for (const std::string& failure : failures) std::cout << "  " << failure << "\n";
  EXPECT_TRUE(failures.empty());
  // An array without a single object would leave failures empty, so at least one pass is required.
  EXPECT_GT(passed, 0);
}

}  // namespace
}  // namespace ondrava
