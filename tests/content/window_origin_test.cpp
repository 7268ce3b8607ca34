/*
 * Pins the origin that window_origin derives from a parsed start URL. A table covers web, data and
 * other schemes, then the program's own start address is run through the same function and
 * compared with the URL's own origin().
 */
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "content/local_request.hpp"
#include "descriptor/app_descriptor.hpp"
#include "parsers/url.hpp"

namespace ondrava {
namespace {

TEST(WindowOrigin, FollowsTheStartUrlsSchemeHostAndPort) {
  const struct {
    std::string_view start_url;
    // Chooses http or https for the localhost origin that stands in for other schemes: a file URL
    // with true gives https and the host file.localhost. The data and https rows expect the same
    // origin either way.
    bool local_https;
    // A port that is the scheme's default drops out: 443 goes for https but stays for http.
    std::string_view origin;
  } cases[] = {
      {"data:text/html,<p>hi</p>", false, "null"},
      {"data:text/html,<p>hi</p>", true, "null"},
      {"ondrava://localhost/index.html", false, "http://ondrava.localhost"},
      {"ondrava://localhost/index.html", true, "https://ondrava.localhost"},
      {"mailto:someone@example.com", false, "http://mailto.localhost"},  // no host
      {"file:///tmp/page.html", true, "https://file.localhost"},
      {"https://app.ondrava.com/login.php", false, "https://app.ondrava.com"},
      {"https://app.ondrava.com/login.php", true, "https://app.ondrava.com"},
      {"https://app.ondrava.com:443/login.php?x#y", false, "https://app.ondrava.com"},
      {"HTTPS://App.Ondrava.COM/", false, "https://app.ondrava.com"},
      {"https://127.0.0.1:8443/login.php", false, "https://127.0.0.1:8443"},
      {"http://example.com:80/", false, "http://example.com"},
      {"http://example.com:443/", false, "http://example.com:443"},
      {"http://user:secret@[::1]:3000/", false, "http://[::1]:3000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.start_url));
    const auto url = parse_url(c.start_url);
    ASSERT_TRUE(url.has_value()) << url.error().description;
    EXPECT_EQ(window_origin(*url, c.local_https), c.origin);
  }
}

TEST(WindowOrigin, OfTheMainWindowIsTheLoginPagesOrigin) {
  const auto start = parse_url(main_start_url_text());
  ASSERT_TRUE(start.has_value());
  const std::string origin = window_origin(*start, false);
  EXPECT_EQ(origin, start->origin());
  EXPECT_TRUE(origin.starts_with("https://"));
  // The scheme prefix takes 8 characters, so the search starts past its slashes; any later slash
  // would mean a path was left in.
  EXPECT_EQ(origin.find('/', 8), std::string::npos);
}

}  // namespace
}  // namespace ondrava
