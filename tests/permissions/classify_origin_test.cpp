/*
 * Checks how classify_origin sorts a page's URL into LocalPage or RemotePage, given the list of
 * origins that count as local. URLs are compared by their parsed scheme, host and port, and
 * whatever fits no listed origin, including text that does not parse, is remote. The function
 * takes either text or a URL already parsed by parse_url, and the last test holds both forms to
 * the same answer.
 */
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "permissions/check_call.hpp"

namespace ondrava::permissions {
namespace {

// The local content origin as the Linux engine reaches it, and as the Windows
// engine reaches it over either scheme.
const std::vector<LocalOrigin> linux_origins{{"ondrava", "localhost"}};
// Matching one entry is enough, so either scheme is local here.
const std::vector<LocalOrigin> windows_origins{{"http", "ondrava.localhost"},
                                               {"https", "ondrava.localhost"}};

// Rows point at one of the shared lists above rather than holding their own copy.
struct Case {
  std::string_view url;
  const std::vector<LocalOrigin>* origins;
  bool local;
};

TEST(ClassifyOrigin, OnlyTheLocalSchemeAndHostWithoutPortAreLocal) {
  // Port 80 is the default for http and disappears in parsing, so that row is local, while 8080
  // remains and makes its row remote. The name must be the entire host: it does not count as part
  // of a longer host, in the query or in the fragment. "ondrava:localhost" has no "//", so its
  // "localhost" is a path and not a host.
  const std::vector<Case> cases{
      {"ondrava://localhost/index.html", &linux_origins, true},
      {"ondrava://localhost", &linux_origins, true},
      {"http://ondrava.localhost/", &windows_origins, true},
      {"https://ondrava.localhost/index.html?x#y", &windows_origins, true},
      // The parser folds case and drops a default port: the same URL.
      {"HTTP://Ondrava.LocalHost/", &windows_origins, true},
      {"http://ondrava.localhost:80/", &windows_origins, true},
      // Each platform's form is remote on the other.
      {"ondrava://localhost/index.html", &windows_origins, false},
      {"http://ondrava.localhost/", &linux_origins, false},
      // Lookalikes.
      {"http://ondrava.localhost.evil.com/", &windows_origins, false},
      {"http://ondrava.localhost:8080/", &windows_origins, false},
      {"https://ondrava.localhost:443x/", &windows_origins, false},
      {"http://ondrava.localhost./", &windows_origins, false},
      {"http://evil.ondrava.localhost/", &windows_origins, false},
      {"http://evil.com/?ondrava.localhost", &windows_origins, false},
      {"http://evil.com/#http://ondrava.localhost/", &windows_origins, false},
      {"ondrava://localhost:1/", &linux_origins, false},
      {"ondrava://evil.com/localhost", &linux_origins, false},
      {"ondrava:localhost", &linux_origins, false},
      {"blob:http://ondrava.localhost/0b6d", &windows_origins, false},
      {"https://app.ondrava.com/login.php", &windows_origins, false},
      {"https://app.ondrava.com/login.php", &linux_origins, false},
      {"data:text/html,<p>ondrava.localhost</p>", &windows_origins, false},
      {"about:blank", &windows_origins, false},
      {"", &windows_origins, false},
      {"not a url", &linux_origins, false},
      {"http://[::1", &windows_origins, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::holds_alternative<LocalPage>(classify_origin(c.url, *c.origins)), c.local)
        << c.url;
  }
  // With no local origins listed, even a URL that is local on one platform is remote.
  EXPECT_FALSE(std::holds_alternative<LocalPage>(classify_origin("http://ondrava.localhost/", {})));
}

TEST(ClassifyOrigin, RemotePagesCarryTheirUrl) {
  const CallOrigin parsed = classify_origin("HTTPS://App.Ondrava.com/login.php", windows_origins);
  ASSERT_TRUE(std::holds_alternative<RemotePage>(parsed));
  // The stored URL is the parsed form, with scheme and host in lower case, so patterns compared
  // with it see one spelling.
  EXPECT_EQ(std::get<RemotePage>(parsed).url, "https://app.ondrava.com/login.php");

  const CallOrigin unparsable = classify_origin("http://[::1", windows_origins);
  ASSERT_TRUE(std::holds_alternative<RemotePage>(unparsable));
  // Text that cannot be parsed is kept exactly as it was given.
  EXPECT_EQ(std::get<RemotePage>(unparsable).url, "http://[::1");
}

TEST(ClassifyOrigin, ParsedUrlsAreClassifiedAlike) {
  for (std::string_view text : {"ondrava://localhost/index.html", "https://ondrava.localhost/",
                                "http://ondrava.localhost:8080/", "about:blank"}) {
    const auto url = parse_url(text);
    ASSERT_TRUE(url.has_value()) << text;
    for (const auto* origins : {&linux_origins, &windows_origins}) {
      // index() tells which alternative the variant holds, so this compares the kind of origin and
      // not the stored URL.
      EXPECT_EQ(classify_origin(*url, *origins).index(), classify_origin(text, *origins).index())
          << text;
    }
  }
}

}  // namespace
}  // namespace ondrava::permissions
