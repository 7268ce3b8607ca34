/*
 * Checks how requests for local URLs are answered: which bundle key a URL leads to, the status,
 * headers and body that follow, and the last check before an answer is sent. With the compiled
 * bundle the final fallback, "/index.html", decodes, so the tests expect 200 whatever the URL. In
 * the fixture that entry is undecodable, so a path without a match ends in a 500 whose text shows
 * how the path was read. Policy tests add hash lists to the fixture's entries, and
 * checked_local_response is then given finished answers, some with headers or statuses that must
 * not go out.
 */
#include "content/local_request.hpp"

#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "descriptor/app_descriptor.hpp"
#include "fixture.hpp"

namespace ondrava {
namespace {

using testing::compiled_files_dir;
using testing::fixture_content_bundle;
using testing::fixture_files_dir;
using testing::read_text;
using testing::text_of;

using Headers = std::vector<std::pair<std::string, std::string>>;

// The local origin is an argument of answer_local_request, so both forms can be tested on one
// platform.
constexpr std::string_view linux_origin = "ondrava://localhost";
constexpr std::string_view windows_origin = "http://ondrava.localhost";
constexpr std::string_view fixture_window_origin = "https://app.example";

// The main window's origin, from the start URL this build was configured with.
std::string main_window_origin() {
  const auto start = parse_url(main_start_url_text());
  EXPECT_TRUE(start.has_value());
  return start ? window_origin(*start, false) : std::string();
}

// Read once and kept for the whole run. An unreadable file gives an empty string, so the first
// test asserts that there is text before comparing bodies with it.
const std::string& built_page() {
  static const std::string page = read_text(compiled_files_dir / "index.html");
  return page;
}

TEST(LocalRequest, EveryLocalPathAnswersWithTheHoldingPage) {
  const std::string origin = main_window_origin();
  ASSERT_FALSE(origin.empty());
  ASSERT_FALSE(built_page().empty());
  // The headers are a vector, so comparing them checks their order as well as their values.
  const Headers expected_headers = {{"Access-Control-Allow-Origin", origin},
                                    {"Content-Type", "text/html"}};

  for (const std::string_view local_origin : {linux_origin, windows_origin}) {
    const std::string base(local_origin);
    const std::string other_host =
        local_origin == linux_origin ? "ondrava://elsewhere" : "http://ondrava.elsewhere";
    for (const std::string& url : {
             base,                                      // root without "/"
             base + "/",                                // root with "/"
             base + "/index.html",                      // first key
             base + "/index",                           // ".html" key
             base + "/deep/missing/style.css?x=1#y",    // last fallback
             base + "/%69%6E%64%65%78%2e%68%74%6d%6c",  // encoded letters
             base + "?query=only",                      //
             other_host + "/deep/missing/style.css",    // another host
             other_host,                                //
             base + "x/index.html",                     // not the local host
             base + ":8080/index.html",                 //
         }) {
      SCOPED_TRACE(url);
      const LocalResponse response = answer_local_request(
          compiled_content_bundle(), SecuritySettings{}, local_origin, url, origin);
      EXPECT_EQ(response.status, 200);
      EXPECT_EQ(response.headers, expected_headers);
      EXPECT_EQ(text_of(response.body), built_page());
    }
  }
}

TEST(LocalRequest, TheHoldingPageSendsTheWebViewToTheLoginPage) {
  const std::string& page = built_page();
  EXPECT_TRUE(page.starts_with("<!doctype html>\n<html lang=\"en\">"));
  EXPECT_NE(page.find("<title>Ondrava Manager</title>"), std::string::npos);
  EXPECT_NE(
      page.find(
          R"(<div role="main"><h1 style="font:inherit;margin:0">Opening Ondrava Manager...</h1></div>)"),
      std::string::npos);
  // This is the same URL main_window_origin parses, so the page leads to the origin that the
  // answers allow.
  EXPECT_NE(page.find("<script>location.href = \"" + main_start_url_text() + "\";</script>"),
            std::string::npos);
  // The redirect is the page's only script.
  EXPECT_EQ(page.find("<script"), page.rfind("<script"));
}

struct Expected {
  std::string_view path;
  int status;
  std::string_view content_type;
  std::string_view body_file;  // fixture file served; for 500, the expected body
};

// The rows fix the order of keys: the path itself, the path with ".html", the path with
// "/index.html", then the root's "/index.html". "/guide" stops at guide.html although
// guide/index.html exists, while "/area" goes one step further. "/broken" has an entry of its own,
// but it does not decode, so broken.html is served.
TEST(LocalRequest, KeysFallBackInOrderAndMediaTypesFollowContentThenExtension) {
  // Content outranks the extension: picture.dat is sent as image/png and page.txt as text/html.
  // The extension decides for files such as style.css, and a name with an unknown extension or
  // none ends as text/html.
  const Expected cases[] = {
      {"/guide", 200, "text/html", "guide.html"},
      {"/guide/", 200, "text/html", "guide.html"},
      {"/guide/index.html", 200, "text/html", "guide/index.html"},
      {"/area", 200, "text/html", "area/index.html"},
      {"/area/", 200, "text/html", "area/index.html"},
      {"/./area/./index.html", 200, "text/html", "area/index.html"},
      {"//guide", 200, "text/html", "guide.html"},
      {"\\guide", 200, "text/html", "guide.html"},
      {"/%2e/guide", 200, "text/html", "guide.html"},
      {"/broken", 200, "text/html", "broken.html"},  // its own stream fails: next key
      {"/picture.dat", 200, "image/png", "picture.dat"},
      {"/anim.txt", 200, "image/gif", "anim.txt"},
      {"/drawing.svg", 200, "image/svg+xml", "drawing.svg"},
      {"/style.css", 200, "text/css", "style.css"},
      {"/bom.css", 200, "text/css", "bom.css"},
      {"/data.json?pretty=1", 200, "application/json", "data.json"},
      {"/notes.txt", 200, "text/plain", "notes.txt"},
      {"/page.txt", 200, "text/html", "page.txt"},
      {"/bold.txt", 200, "text/plain", "bold.txt"},
      {"/readme.unknownext", 200, "text/html", "readme.unknownext"},
      {"/noext", 200, "text/html", "noext"},
      {"/empty.js", 200, "text/javascript", "empty.js"},
      {"/a%20b.txt", 200, "text/plain", "a b.txt"},
      // The fixture's "/index.html" never decompresses, so the last key fails too.
      {"/missing/thing.css#top", 500, "text/plain", "asset not found: missing/thing.css"},
      {"/", 500, "text/plain", "asset not found: index.html"},
      {"", 500, "text/plain", "asset not found: index.html"},
      {"x/guide", 500, "text/plain", "asset not found: index.html"},  // "localhostx"
      {":8080/guide", 500, "text/plain", "asset not found: index.html"},
      {"/a/../guide", 500, "text/plain", "asset not found: a/../guide"},
      {"/%ff%2fx", 500, "text/plain", "asset not found: \xef\xbf\xbd/x"},
      {"/%e2%82", 500, "text/plain", "asset not found: \xef\xbf\xbd"},
      {"/%f0%9f%98%80", 500, "text/plain", "asset not found: \xf0\x9f\x98\x80"},
      {"/50%", 500, "text/plain", "asset not found: 50%"},
      {"/%zz%2", 500, "text/plain", "asset not found: %zz%2"},
  };
  // The failure texts show the path after decoding. "/%e2%82" is an unfinished three-byte sequence
  // and becomes one U+FFFD, whereas "%zz%2" stays as written because neither part is a whole
  // escape. "." segments are dropped but ".." is kept, so "/a/../guide" does not turn into
  // "/guide".
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path));
    // Origin and path are joined as plain text, so "x/guide" changes the host and ":8080/guide"
    // adds a port. Neither is the local origin any more, and the path is ignored in favour of the
    // root.
    const LocalResponse response = answer_local_request(
        fixture_content_bundle(), SecuritySettings{}, linux_origin,
        std::string(linux_origin) + std::string(c.path), fixture_window_origin);
    EXPECT_EQ(response.status, c.status);
    if (c.status == 200) {
      EXPECT_EQ(response.headers,
                (Headers{{"Access-Control-Allow-Origin", std::string(fixture_window_origin)},
                         {"Content-Type", std::string(c.content_type)}}));
      EXPECT_EQ(text_of(response.body), read_text(fixture_files_dir / c.body_file));
    } else {
      // A failure lists its headers the other way round: the type first, then the allowed origin.
      EXPECT_EQ(response.headers,
                (Headers{{"Content-Type", "text/plain"},
                         {"Access-Control-Allow-Origin", std::string(fixture_window_origin)}}));
      EXPECT_EQ(text_of(response.body), c.body_file);
    }
  }
}

TEST(LocalRequest, HtmlPagesAreServedAsUtf8Text) {
  const LocalResponse response =
      answer_local_request(fixture_content_bundle(), SecuritySettings{}, linux_origin,
                           std::string(linux_origin) + "/latin1.html", fixture_window_origin);
  ASSERT_EQ(response.status, 200);
  // Where the stored bytes are not UTF-8 the body has U+FFFD, written here as EF BF BD. The answer
  // is therefore compared with a literal and not with the file.
  EXPECT_EQ(text_of(response.body), "<!doctype html><p>caf\xef\xbf\xbd \xef\xbf\xbd</p>\n");
}

// The fixture's entries with hash lists, as a build with a policy would produce.
struct HashedBundle {
  static constexpr std::string_view global[] = {"'sha256-global'"};
  // The global hash is repeated here on purpose of the test's expectation below: it must appear
  // once in the policy, not twice.
  static constexpr std::string_view guide[] = {"'sha256-guide'", "'sha256-global'"};
  // Only "/guide.html" has a list of its own; other pages are left with the global hash.
  static constexpr PageCspHashes pages[] = {{"/guide.html", guide}};
  ContentBundle bundle{fixture_content_bundle().entries, global, pages};
};

TEST(LocalRequest, ConfiguredHeadersComeFirstAndAPolicyCoversHtmlAnswers) {
  const HashedBundle hashed;
  SecuritySettings security;
  security.response_headers =
      std::vector<ResponseHeader>{{"X-Frame-Options", "DENY"}, {"X-Extra", "1"}};
  security.content_policy = ContentPolicy("default-src 'self'; img-src *");

  // Captures the settings by reference, so a later change to the policy takes effect in the next
  // call.
  const auto ask = [&](std::string_view path) {
    return answer_local_request(hashed.bundle, security, linux_origin,
                                std::string(linux_origin) + std::string(path),
                                fixture_window_origin);
  };
  const std::pair<std::string, std::string> frame{"X-Frame-Options", "DENY"};
  const std::pair<std::string, std::string> extra{"X-Extra", "1"};
  const std::pair<std::string, std::string> allow{"Access-Control-Allow-Origin",
                                                  std::string(fixture_window_origin)};

  // The configured policy has no script-src, so one is built from the sources of default-src, here
  // 'self', followed by the global hash and then the page's own. The original directives stay in
  // front, unchanged.
  EXPECT_EQ(ask("/guide").headers, (Headers{frame,
                                            extra,
                                            allow,
                                            {"Content-Type", "text/html"},
                                            {"Content-Security-Policy",
                                             "default-src 'self'; img-src *; "
                                             "script-src 'self' 'sha256-global' 'sha256-guide'"}}));
  // This answer comes from "/area/index.html", which has no list, so only the global hash is
  // added.
  EXPECT_EQ(ask("/area").headers,
            (Headers{frame,
                     extra,
                     allow,
                     {"Content-Type", "text/html"},
                     {"Content-Security-Policy",
                      "default-src 'self'; img-src *; script-src 'self' 'sha256-global'"}}));
  // Only HTML pages (by their key) get a policy.
  EXPECT_EQ(ask("/style.css").headers,
            (Headers{frame, extra, allow, {"Content-Type", "text/css"}}));
  // The failure answer carries none of the configured headers.
  const LocalResponse failed = ask("/missing");
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(failed.headers, (Headers{{"Content-Type", "text/plain"}, allow}));

  using Directives = std::map<std::string, std::vector<std::string>>;
  // The second field exempts directives from added hashes: true exempts them all, a list just
  // those it names. A policy given as a map comes out in key order, object-src before script-src,
  // while one given as text keeps its order and loses spare blanks and empty directives.
  const struct {
    ContentPolicy policy;
    PolicyUntouched untouched;
    std::string_view header;
  } policies[] = {
      {Directives{{"script-src", {"'self'"}}, {"object-src", {"'none'"}}}, false,
       "object-src 'none'; script-src 'self' 'sha256-global' 'sha256-guide'"},
      {std::string("img-src *"), false, "img-src *"},  // scripts unrestricted: left so
      {std::string("script-src  'none' ;;"), false,
       "script-src 'none' 'sha256-global' 'sha256-guide'"},
      {std::string("default-src 'self'"), true, "default-src 'self'"},
      {std::string("script-src 'self'"), std::vector<std::string>{"script-src"},
       "script-src 'self'"},
  };
  for (const auto& p : policies) {
    security.content_policy = p.policy;
    security.policy_untouched = p.untouched;
    const LocalResponse response = ask("/guide");
    ASSERT_FALSE(response.headers.empty());
    // The policy is the last header of an answer, so looking at the back is enough.
    EXPECT_EQ(response.headers.back(),
              (std::pair<std::string, std::string>{"Content-Security-Policy", p.header}));
  }

  // With the compiled bundle's empty hash lists a policy text is sent as given.
  security.content_policy = ContentPolicy("default-src 'self'");
  // The loop's last row left a list here. It is cleared so that the unchanged policy below can
  // only be due to the empty hash lists.
  security.policy_untouched = false;
  const LocalResponse page =
      answer_local_request(compiled_content_bundle(), security, linux_origin, linux_origin, "null");
  EXPECT_EQ(page.headers.back(),
            (std::pair<std::string, std::string>{"Content-Security-Policy", "default-src 'self'"}));
}

TEST(LocalRequest, AHeaderThatCannotBeSentTurnsTheAnswerInto500) {
  using namespace std::string_literals;
  const HashedBundle hashed;
  struct Case {
    const char* what;
    ResponseHeader header;
    bool refused;
  };
  // A name must be a plain token: an empty one, or one with blanks, control bytes, separators or
  // bytes above ASCII, is refused. A value is freer and may hold spaces, tabs, colons and bytes
  // above ASCII, but not NUL, line feed, carriage return, escape or delete. A line break let
  // through would end the header and let the rest pass for another one. The s suffix keeps the
  // NUL: without it "a\0b" would shrink to a valid "a".
  const Case cases[] = {
      {"plain header", {"X-Frame-Options", "DENY"}, false},
      {"value with spaces and a colon", {"Link", "<https://a.example>; rel=preload"}, false},
      {"line feed in the value",
       {"Content-Security-Policy", "default-src 'self'\nscript-src *"},
       true},
      {"return in the value", {"X-Extra", "1\r"}, true},
      {"carriage return and line feed starting a header",
       {"X-Extra", "1\r\nSet-Cookie: a=b"},
       true},
      {"NUL in the value", {"X-Extra", "a\0b"s}, true},
      {"line feed in the name", {"X-A\nX-B", "1"}, true},
      {"NUL in the name", {"X-A\0"s, "1"}, true},
      {"colon in the name", {"X-A: b", "1"}, true},
      {"tab in the value", {"X-Extra", "a\tb"}, false},
      {"bytes above ASCII in the value", {"X-Extra", "caf\xC3\xA9"}, false},
      {"empty name", {"", "1"}, true},
      {"space in the name", {"X Extra", "1"}, true},
      {"tab in the name", {"X-Extra\t", "1"}, true},
      {"separator in the name", {"X-(Extra)", "1"}, true},
      {"bytes above ASCII in the name", {"X-\xC3\xA9", "1"}, true},
      {"escape in the value", {"X-Extra", "a\x1b[2Jb"}, true},
      {"delete in the value", {"X-Extra", "a\x7f"}, true},
  };
  for (const auto& test : cases) {
    SecuritySettings security;
    security.response_headers = std::vector<ResponseHeader>{test.header};
    // With a policy set as well, the answer has good headers beside the bad one, and a refusal
    // must drop them all.
    security.content_policy = ContentPolicy("default-src 'self'");
    LocalResponse answer =
        answer_local_request(hashed.bundle, security, linux_origin,
                             std::string(linux_origin) + "/guide", fixture_window_origin);
    // Copied before the move below, because the accepted cases are compared with the answer as it
    // was.
    const LocalResponse original = answer;
    const LocalResponse checked = checked_local_response(std::move(answer));
    if (test.refused) {
      EXPECT_EQ(checked.status, 500) << test.what;
      EXPECT_EQ(checked.reason, "Internal Server Error") << test.what;
      // Nothing of the refused answer survives, not even the allowed origin, and its page is
      // replaced by a short text.
      EXPECT_EQ(checked.headers, (Headers{{"Content-Type", "text/plain"}})) << test.what;
      EXPECT_EQ(text_of(checked.body), "the answer has a header that cannot be sent") << test.what;
    } else {
      EXPECT_EQ(checked.status, original.status) << test.what;
      // Compared with a literal because the check sets the reason from the status instead of
      // passing the old one on.
      EXPECT_EQ(checked.reason, "OK") << test.what;
      EXPECT_EQ(checked.headers, original.headers) << test.what;
      EXPECT_EQ(checked.body, original.body) << test.what;
    }
  }
}

TEST(LocalRequest, EveryStatusLeavesWithAValidCodeAndItsOwnReason) {
  struct Case {
    int status;
    int sent;
    std::string_view reason;
  };
  // Codes from 100 to 599 go out as they are and others become 500. The rows stand on both sides
  // of each limit: 99 and 100, 599 and 600.
  const Case cases[] = {
      {200, 200, "OK"},
      {404, 404, "Not Found"},
      {500, 500, "Internal Server Error"},
      {304, 304, "Not Modified"},
      // HTTP lets a reason be empty; a made-up one would mislead.
      {299, 299, ""},
      {100, 100, ""},
      {599, 599, ""},
      {99, 500, "Internal Server Error"},
      {600, 500, "Internal Server Error"},
      {0, 500, "Internal Server Error"},
      {-200, 500, "Internal Server Error"},
  };
  for (const Case& test : cases) {
    LocalResponse answer;
    answer.status = test.status;
    answer.reason = "Stale";  // whatever it said before is replaced
    answer.headers = {{"Content-Type", "text/html"}, {"X-Frame-Options", "DENY"}};
    answer.body = {'h', 'i'};
    // Passed without a move, so the answer still holds the headers and body used in the
    // comparison.
    const LocalResponse checked = checked_local_response(answer);
    EXPECT_EQ(checked.status, test.sent) << test.status;
    EXPECT_EQ(checked.reason, test.reason) << test.status;
    // Only an unsendable header replaces the answer; a bad status keeps it.
    EXPECT_EQ(checked.headers, answer.headers) << test.status;
    EXPECT_EQ(checked.body, answer.body) << test.status;
  }
}

TEST(LocalRequest, PathsNeverLeaveTheBundleNorFail) {
  const std::string fixture_failure = "asset not found: ";
  // Attempts to climb out of the root, written plainly, percent-encoded or with backslashes, along
  // with broken encodings: %c0%af is an overlong form of "/" and %ed%a0%80 encodes half of a
  // surrogate pair.
  for (const std::string_view path : {"/..",
                                      "/../index.html",
                                      "/../../../../etc/passwd",
                                      "/a/../index.html",
                                      "/%2e%2e/%2e%2e/guide.html",
                                      "/%2E%2E%5C%2E%2E%5Cguide",
                                      "/.",
                                      "/./",
                                      "//",
                                      "///guide.html",
                                      "/\\..\\..\\guide.html",
                                      "/guide/..",
                                      "/%ff%fe",
                                      "/%c0%af..%c0%af",
                                      "/%",
                                      "/%2",
                                      "/%00",
                                      "/guide.html%00",
                                      "/\x80\xff",
                                      "/%ed%a0%80",
                                      "/..%2f..%2fguide"}) {
    SCOPED_TRACE(std::string(path));
    const std::string url = std::string(linux_origin) + std::string(path);
    const LocalResponse page = answer_local_request(compiled_content_bundle(), SecuritySettings{},
                                                    linux_origin, url, "null");
    EXPECT_EQ(page.status, 200);
    // Whether a path matches the index page or falls back to it, the result must be this page and
    // not some file outside.
    EXPECT_EQ(text_of(page.body), built_page());

    const LocalResponse fixture = answer_local_request(fixture_content_bundle(), SecuritySettings{},
                                                       linux_origin, url, "null");
    // Either status is right here, depending on whether the path still leads to a page once it is
    // cleaned up.
    ASSERT_TRUE(fixture.status == 200 || fixture.status == 500);
    if (fixture.status == 200) {
      // Whatever was served is one of the fixture's own pages.
      EXPECT_EQ(text_of(fixture.body), read_text(fixture_files_dir / "guide.html"));
    } else {
      EXPECT_TRUE(text_of(fixture.body).starts_with(fixture_failure));
    }
  }
}

TEST(LocalRequest, ArbitraryInputAlwaysGets200Or500) {
  // Hand-picked extremes come before the random inputs. The explicit length of 5 keeps the NUL
  // bytes, at which a plain literal would be cut short.
  std::vector<std::string> inputs = {
      "",
      std::string(1, '\0'),
      std::string(linux_origin) + std::string(3u << 20, '/'),  // megabytes, beyond the bound
      std::string(linux_origin) + "/" + std::string(70000, 'a'),
      std::string(linux_origin) + std::string("/\0x/\0", 5),
      std::string(linux_origin) + "/%%%%%%",
      std::string(4u << 20, '%'),
  };
  // A fixed seed repeats the same inputs on each run with the same standard library, so a failure
  // can be reproduced.
  std::mt19937 random(20261215);
  // Characters that matter in URLs and paths, letters and digits that can complete an escape, and
  // bytes that start or break UTF-8 sequences.
  const std::string alphabet = "%/\\.?#aZ09fF\x80\xc3\xff\xed\xa0";
  for (int i = 0; i < 1000; ++i) {
    // A third of the inputs have no origin at all: i = 1 gets the Linux one, i = 2 the Windows one
    // and i = 3 none.
    std::string input = (i % 3 == 0) ? "" : std::string(i % 2 ? linux_origin : windows_origin);
    const auto length = std::uniform_int_distribution<std::size_t>(0, 200)(random);
    for (std::size_t j = 0; j < length; ++j) {
      // One draw makes two choices from separate bits. The lowest two pick an arbitrary byte one
      // time in four, and the bits from the eighth up select that byte or a character of the
      // alphabet.
      const auto pick = random();
      input +=
          (pick % 4 == 0) ? static_cast<char>(pick >> 8) : alphabet[(pick >> 8) % alphabet.size()];
    }
    inputs.push_back(std::move(input));
  }

  for (const auto& input : inputs) {
    // An input built on one origin is foreign to the other, so both readings are tried.
    for (const std::string_view local_origin : {linux_origin, windows_origin}) {
      const LocalResponse page = answer_local_request(compiled_content_bundle(), SecuritySettings{},
                                                      local_origin, input, "https://app.example");
      // Cut to 200 bytes, since some inputs are megabytes long and would flood the failure
      // message.
      ASSERT_EQ(page.status, 200) << input.substr(0, 200);
      ASSERT_EQ(page.body.size(), built_page().size());

      const LocalResponse fixture = answer_local_request(
          fixture_content_bundle(), SecuritySettings{}, local_origin, input, "https://app.example");
      ASSERT_TRUE(fixture.status == 200 || fixture.status == 500) << input.substr(0, 200);
      ASSERT_FALSE(fixture.headers.empty());
    }
  }
}

TEST(LocalRequest, OverlongUrlsAreAnsweredAsTheRoot) {
  const std::string url = std::string(linux_origin) + "/guide.html?" + std::string(70000, 'q');
  // The query alone pushes it over the bound; the path is not read.
  const LocalResponse response =
      answer_local_request(fixture_content_bundle(), SecuritySettings{}, linux_origin, url, "null");
  // "/guide.html" exists in the fixture, so a 200 would mean the path had been read. The 500
  // naming index.html shows that the root was used in its place.
  EXPECT_EQ(response.status, 500);
  EXPECT_EQ(text_of(response.body), "asset not found: index.html");
}

}  // namespace
}  // namespace ondrava
