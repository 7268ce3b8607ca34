// URLs the application relies on, refusals the data set does not cover, and a
// bounded random-input run.

#include "parsers/url.hpp"

#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace ondrava {
namespace {

// Expected values in the form the accessors return: protocol keeps its ':', search its '?' and
// hash its '#', and each of the last two is empty when there is nothing to show. host includes the
// port, hostname does not. An origin that cannot be expressed is the text "null".
struct Components {
  std::string input;
  std::string href;
  std::string protocol;
  std::string host;
  std::string hostname;
  std::string port;
  std::string pathname;
  std::string search;
  std::string hash;
  std::string origin;
};

TEST(Url, ParsesTheAddressesTheApplicationUses) {
  const Components cases[] = {
      {"https://app.ondrava.com/login.php", "https://app.ondrava.com/login.php", "https:",
       "app.ondrava.com", "app.ondrava.com", "", "/login.php", "", "", "https://app.ondrava.com"},
      {"https://127.0.0.1:8443/login.php", "https://127.0.0.1:8443/login.php", "https:",
       "127.0.0.1:8443", "127.0.0.1", "8443", "/login.php", "", "", "https://127.0.0.1:8443"},
      {"HTTPS://App.Ondrava.COM:443/login.php?x=1#top", "https://app.ondrava.com/login.php?x=1#top",
       "https:", "app.ondrava.com", "app.ondrava.com", "", "/login.php", "?x=1", "#top",
       "https://app.ondrava.com"},
      {"http://localhost:80/", "http://localhost/", "http:", "localhost", "localhost", "", "/", "",
       "", "http://localhost"},
      {"ondrava://localhost/index.html", "ondrava://localhost/index.html", "ondrava:", "localhost",
       "localhost", "", "/index.html", "", "", "null"},
      {"data:text/html,<p>hi</p>", "data:text/html,<p>hi</p>", "data:", "", "", "",
       "text/html,<p>hi</p>", "", "", "null"},
      {"blob:https://app.ondrava.com:8443/uuid", "blob:https://app.ondrava.com:8443/uuid", "blob:",
       "", "", "", "https://app.ondrava.com:8443/uuid", "", "", "https://app.ondrava.com:8443"},
      {"blob:blob:https://app.ondrava.com/", "blob:blob:https://app.ondrava.com/", "blob:", "", "",
       "", "blob:https://app.ondrava.com/", "", "", "null"},
      {"https://[::ffff:127.0.0.1]:8443/", "https://[::ffff:7f00:1]:8443/",
       "https:", "[::ffff:7f00:1]:8443", "[::ffff:7f00:1]", "8443", "/", "", "",
       "https://[::ffff:7f00:1]:8443"},
      // Punycode labels made only of plainly valid code points are kept as they are.
      {"https://XN--MNCHEN-3YA.de/", "https://xn--mnchen-3ya.de/", "https:", "xn--mnchen-3ya.de",
       "xn--mnchen-3ya.de", "", "/", "", "", "https://xn--mnchen-3ya.de"},
      // Invalid UTF-8 reads as U+FFFD, as a browser's decoder would give it.
      {"https://h/\xFF\xC3?\xE0\x80#\xF4\x90",
       "https://h/%EF%BF%BD%EF%BF%BD?%EF%BF%BD%EF%BF%BD#%EF%BF%BD%EF%BF%BD", "https:", "h", "h", "",
       "/%EF%BF%BD%EF%BF%BD", "?%EF%BF%BD%EF%BF%BD", "#%EF%BF%BD%EF%BF%BD", "https://h"},
      // A tab inside a sequence does not mend it: bytes are decoded first.
      {"https://h/\xC3\t\xA9", "https://h/%EF%BF%BD%EF%BF%BD", "https:", "h", "h", "",
       "/%EF%BF%BD%EF%BF%BD", "", "", "https://h"},
      {"https://h/\xC3\xA9", "https://h/%C3%A9", "https:", "h", "h", "", "/%C3%A9", "", "",
       "https://h"},
  };
  for (const Components& expected : cases) {
    SCOPED_TRACE(expected.input);
    const Result<Url> url = parse_url(expected.input);
    // A failed ASSERT ends the test, so the component checks below never read a result that holds
    // an error.
    ASSERT_TRUE(url.has_value()) << url.error().description;
    EXPECT_EQ(url->href(), expected.href);
    EXPECT_EQ(url->protocol(), expected.protocol);
    EXPECT_EQ(url->host(), expected.host);
    EXPECT_EQ(url->hostname(), expected.hostname);
    EXPECT_EQ(url->port(), expected.port);
    EXPECT_EQ(url->pathname(), expected.pathname);
    EXPECT_EQ(url->search(), expected.search);
    EXPECT_EQ(url->hash(), expected.hash);
    EXPECT_EQ(url->origin(), expected.origin);
  }
}

TEST(Url, ExposesSchemePortAndSpecialness) {
  const Result<Url> remote = parse_url("https://127.0.0.1:8443/login.php");
  ASSERT_TRUE(remote.has_value());
  EXPECT_EQ(remote->scheme(), "https");
  EXPECT_EQ(remote->port_number(), std::optional<std::uint16_t>(8443));
  EXPECT_TRUE(remote->is_special());
  EXPECT_TRUE(remote->has_host());

  const Result<Url> default_port = parse_url("https://app.ondrava.com:443/");
  ASSERT_TRUE(default_port.has_value());
  // A port equal to the scheme's default is dropped, so a URL that spells out 443 cannot be told
  // from one with no port at all.
  EXPECT_EQ(default_port->port_number(), std::nullopt);

  const Result<Url> custom = parse_url("ondrava://localhost/index.html");
  ASSERT_TRUE(custom.has_value());
  EXPECT_FALSE(custom->is_special());

  // Without "//" after the scheme there is no host part, only a path.
  const Result<Url> data = parse_url("data:,x");
  ASSERT_TRUE(data.has_value());
  EXPECT_FALSE(data->has_host());
}

TEST(Url, ResolvesRelativeAddressesAgainstABase) {
  const Result<Url> base = parse_url("https://app.ondrava.com/a/b/c?q#f");
  ASSERT_TRUE(base.has_value());
  // The last segment of the base path, c, is dropped before a relative path is joined: "../x?y"
  // starts from /a/b/, goes up to /a/ and gives /a/x?y. "%2e" counts as a dot, so "%2e%2E/%2e/d"
  // is read as ".././d" and gives /a/d. An empty input keeps the base's query but loses its
  // fragment, while "?n" replaces the query. An input with its own scheme, as in the last row,
  // ignores the base.
  const std::pair<const char*, const char*> cases[] = {
      {"../x?y", "https://app.ondrava.com/a/x?y"},
      {"/login.php", "https://app.ondrava.com/login.php"},
      {"//127.0.0.1:8443/p", "https://127.0.0.1:8443/p"},
      {"?n", "https://app.ondrava.com/a/b/c?n"},
      {"#g", "https://app.ondrava.com/a/b/c?q#g"},
      {"", "https://app.ondrava.com/a/b/c?q"},
      {"%2e%2E/%2e/d", "https://app.ondrava.com/a/d"},
      {"ondrava://localhost/x", "ondrava://localhost/x"},
  };
  for (const auto& [input, href] : cases) {
    const Result<Url> url = parse_url(input, &*base);
    ASSERT_TRUE(url.has_value()) << input << ": " << url.error().description;
    EXPECT_EQ(url->href(), href) << input;
  }
}

TEST(Url, RefusesWithADescription) {
  // Each fragment shows which check refused the input, so a row cannot pass on an unrelated error.
  // 65536 is one more than a 16-bit port can hold, and 256 one more than the last IPv4 part
  // allows. The NUL is added as a single character because a string built from a plain literal
  // would end at it. The first host is split after \xBC because the 'c' that follows is a hex
  // digit and would join the escape.
  const struct {
    std::string input;
    std::string description_part;
  } cases[] = {
      {"https://b\xC3\xBC"
       "cher.example/",
       "IDNA"},
      {"https://b%C3%BCcher.example/", "IDNA"},
      {"https://xn--n3h.example/", "IDNA"},  // A snowman needs the mapping tables.
      {"https://xn--a_b.example/", "punycode"},
      {"https://xn--.example/", "punycode"},
      {"https://xn--" + std::string(2000, 'a') + "/", "too long"},
      {"https://h:65536/", "port"},
      {"https://h:8x/", "port"},
      {"https://[::1/", "IPv6"},
      {"https://1.2.3.256/", "IPv4"},
      {std::string("https://h") + '\0' + "st/", "forbidden"},
      {"login.php", "base"},
      {"https://user@/", "host"},
      {"https:// /", "forbidden"},
  };
  for (const auto& [input, description_part] : cases) {
    // One row is over 2,000 characters long, so the trace shows only the start.
    SCOPED_TRACE(input.substr(0, 60));
    const Result<Url> url = parse_url(input);
    ASSERT_FALSE(url.has_value()) << url->href();
    EXPECT_NE(url.error().description.find(description_part), std::string::npos)
        << url.error().description;
  }
}

TEST(Url, BoundsTheInputLength) {
  std::string longest = "https://h/" + std::string(max_url_length - 10, 'a');
  ASSERT_EQ(longest.size(), max_url_length);
  const Result<Url> accepted = parse_url(longest);
  ASSERT_TRUE(accepted.has_value());
  EXPECT_EQ(accepted->pathname().size(), max_url_length - 9);

  // One character more crosses the limit.
  longest += 'a';
  const Result<Url> refused = parse_url(longest);
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().description.find("longer"), std::string::npos);
}

// Collects only the "input" texts, without their bases or expected results, as raw material for
// the mutations. The list is empty when the file cannot be opened, which the caller checks.
std::vector<std::string> data_set_inputs() {
  std::ifstream file(ONDRAVA_TEST_DATA_DIR "/urltestdata.json");
  std::vector<std::string> inputs;
  if (!file) return inputs;
  for (const nlohmann::json& item : nlohmann::json::parse(file)) {
    if (item.is_object()) inputs.push_back(item["input"].get<std::string>());
  }
  return inputs;
}

// Every URL the parser produces must read back as itself; a URL whose href
// means something else on the next parse would let two checks disagree.
// Returns whether `input` parsed.
bool expect_total_and_idempotent(const std::string& input, const Url* base) {
  const Result<Url> url = parse_url(input, base);
  if (!url) {
    EXPECT_FALSE(url.error().description.empty());
    return false;
  }
  const std::string href = url->href();
  // The second parse gets no base: an href has to be complete by itself, even when the input was
  // relative.
  const Result<Url> again = parse_url(href);
  EXPECT_TRUE(again.has_value()) << "href \"" << href
                                 << "\" does not parse: " << again.error().description;
  // The input itself did parse, so the answer stays true; returning here also keeps the
  // comparisons below from dereferencing an error.
  if (!again) return true;
  EXPECT_EQ(again->href(), href);
  // Equal hrefs alone could hide components that were split differently, so the two URLs are
  // compared as values too.
  EXPECT_EQ(*again, *url) << href;
  return true;
}

TEST(Url, RandomInputNeverCrashesAndSuccessesReadBackAsThemselves) {
  const std::vector<std::string> seeds = data_set_inputs();
  ASSERT_FALSE(seeds.empty());
  // Filled completely before the rounds start, because pointers into it are passed to the parser
  // and a growing vector would invalidate them. The bases differ in shape: credentials with a
  // port, a drive letter, a custom scheme with a host, a data URL, and a path without a host.
  std::vector<Url> bases;
  for (const char* text : {"https://user:pw@app.ondrava.com:8443/a/b?q#f", "file:///C:/dir/file",
                           "ondrava://localhost/dir/", "data:text/plain,x", "sc:/a/b"}) {
    bases.push_back(*parse_url(text));
  }

  std::mt19937 random(20261215);
  // Returns 0 to bound - 1, so bound must be at least 1. The engine is captured by reference so
  // that each call moves the same sequence on.
  const auto below = [&random](std::size_t bound) {
    return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random);
  };
  // Characters that steer the state machine, with raw bytes mixed in.
  const std::string alphabet = ":/\\?#@[].%2eE0x19fF|CcAa-+ \t\n\x01\x7f\xc3\xa9\xed\xa0\xff";
  // One byte in four is drawn from all 256 values; the rest come from the steering characters.
  const auto random_byte = [&]() -> char {
    if (below(4) == 0) return static_cast<char>(below(256));
    return alphabet[below(alphabet.size())];
  };

  int parsed = 0;
  int refused = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string input;
    // The rounds rotate through three sources: free text of 0 to 47 bytes, an edited data set
    // input, and a fixed prefix with random bytes after it.
    switch (round % 3) {
      case 0: {
        const std::size_t length = below(48);
        for (std::size_t i = 0; i < length; ++i) input += random_byte();
        break;
      }
      case 1: {
        input = seeds[below(seeds.size())];
        const std::size_t edits = 1 + below(4);
        for (std::size_t e = 0; e < edits; ++e) {
          // The position may equal the size, which lets an insertion append. Erasing and replacing
          // need an existing character and do nothing there, which also covers an empty input.
          const std::size_t at = input.empty() ? 0 : below(input.size() + 1);
          switch (below(3)) {
            case 0:
              input.insert(at, 1, random_byte());
              break;
            case 1:
              if (at < input.size()) input.erase(at, 1);
              break;
            default:
              if (at < input.size()) input[at] = random_byte();
              break;
          }
        }
        break;
      }
      default: {
        // The prefixes place the random bytes straight into a host, a file path, an IPv6 address
        // or a hexadecimal number, which free text would seldom reach. The bound passed to below
        // must match the number of prefixes.
        const char* prefixes[] = {"https://", "file:///", "sc://", "http://[", "http://0x", ""};
        input = prefixes[below(6)];
        for (std::size_t i = 0; i < 6; ++i) input += random_byte();
        break;
      }
    }
    // PrintToString escapes control bytes, so a failing input can be read from the log.
    SCOPED_TRACE(::testing::Message()
                 << "round " << round << ": " << ::testing::PrintToString(input));
    const Url* const random_base = &bases[below(bases.size())];
    // Each input is tried without a base and with a random one, since relative text can succeed
    // only with a base. That makes 8,000 results over 4,000 rounds, of which each outcome must
    // take more than 2,000.
    for (const Url* base : {static_cast<const Url*>(nullptr), random_base}) {
      // The conditional yields the counter itself, not a copy, so the increment reaches the chosen
      // one.
      ++(expect_total_and_idempotent(input, base) ? parsed : refused);
    }
    // Stops at the first failing round so that one fault does not flood the log; the counts below
    // are then not checked.
    if (::testing::Test::HasFailure()) return;
  }
  // The generator must reach both outcomes, or the read-back check tests little.
  EXPECT_GT(parsed, 2000);
  EXPECT_GT(refused, 2000);

  // Long inputs: deep dot segments, huge hosts and ports, long IPv4 numbers.
  const std::string long_inputs[] = {
      "https://h/" +
          [] {
            std::string path;
            // Every "a/../" cancels itself, so the path stays short in meaning while the text
            // grows to 100,000 characters.
            for (int i = 0; i < 20000; ++i) path += "a/../";
            return path;
          }(),
      "https://" + std::string(100000, 'a') + ".example/",
      "https://h:" + std::string(100000, '0') + "80/",
      "https://0x" + std::string(100000, 'f') + "/",
      "https://0" + std::string(100000, '7') + ".1/",
      "https://[" + std::string(100000, ':') + "]/",
      "sc://" + std::string(100000, '@') + "h/",
      std::string(100000, '\0'),
      "file:" + std::string(100000, '\\') + "C|",
  };
  // Either outcome is accepted for these inputs, so the return values are ignored. What counts is
  // that the parser answers, that a refusal has a description and that a success reads back
  // unchanged, both without a base and against the https one.
  for (const std::string& input : long_inputs) {
    SCOPED_TRACE(input.substr(0, 40));
    expect_total_and_idempotent(input, nullptr);
    expect_total_and_idempotent(input, &bases[0]);
  }
}

}  // namespace
}  // namespace ondrava
