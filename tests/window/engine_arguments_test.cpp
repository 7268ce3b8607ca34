/*
 * Checks both directions between window settings and the engine's command line, and the conversion
 * of a POSIX locale name to a language tag. engine_argument_line writes the line from the
 * settings, and engine_switches reads a line back into an autoplay flag and an optional proxy.
 * engine_switches_for has to yield the same line as the writer, along with what was read from it.
 * The first two suites share default_line, the text expected when the settings carry neither
 * arguments nor a usable proxy.
 */
#include "window/engine_arguments.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "descriptor/window_settings.hpp"
#include "parsers/url.hpp"

namespace ondrava {
namespace {

// Compared character for character, so a change in the order or spacing of the built switches
// fails the tests. The proxy cases append to it, which fixes the proxy switch as the last one.
constexpr std::string_view default_line =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection"
    " --autoplay-policy=no-user-gesture-required";

TEST(EngineArgumentLine, FollowsTheSettings) {
  struct Case {
    std::string name;
    // Absent and empty differ: nullopt lets the line be built, while an empty string counts as
    // given and yields an empty line without the default switches.
    std::optional<std::string> engine_arguments;
    std::optional<std::string> proxy;
    std::string expected;
  };
  const std::string line(default_line);
  const std::vector<Case> cases = {
      {"defaults", std::nullopt, std::nullopt, line},
      {"given arguments replace everything", "--foo --bar", "http://proxy.test:3128",
       "--foo --bar"},
      {"given empty arguments stay empty", "", std::nullopt, ""},
      {"http proxy", std::nullopt, "http://proxy.test:3128",
       line + " --proxy-server=http://proxy.test:3128"},
      {"http proxy, default port", std::nullopt, "http://proxy.test/",
       line + " --proxy-server=http://proxy.test:80"},
      {"http proxy, explicit default port", std::nullopt, "http://proxy.test:80",
       line + " --proxy-server=http://proxy.test:80"},
      {"socks5 proxy", std::nullopt, "socks5://10.0.0.1:9050",
       line + " --proxy-server=socks5://10.0.0.1:9050"},
      {"socks5 proxy, default port", std::nullopt, "socks5://proxy.test",
       line + " --proxy-server=socks5://proxy.test:1080"},
      {"credentials and path play no part", std::nullopt, "http://user:pw@proxy.test:8080/x?y",
       line + " --proxy-server=http://proxy.test:8080"},
      {"ipv6 host keeps its brackets", std::nullopt, "http://[::1]:8080",
       line + " --proxy-server=http://[::1]:8080"},
      // Kinds the engine's switch does not understand are left out.
      {"https proxy", std::nullopt, "https://proxy.test:443", line},
      {"ftp proxy", std::nullopt, "ftp://proxy.test", line},
      {"proxy without a host", std::nullopt, "socks5:proxy", line},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowSettings settings;
    settings.engine_arguments = c.engine_arguments;
    if (c.proxy) {
      // The expected switch is rebuilt from the parsed parts and is not a copy of the input. An
      // http proxy without a port therefore comes out with :80, the same as one that spells it
      // out, and a socks5 proxy with :1080.
      Result<Url> url = parse_url(*c.proxy);
      ASSERT_TRUE(url.has_value()) << url.error().description;
      settings.proxy_url = *url;
    }
    EXPECT_EQ(engine_argument_line(settings), c.expected);
  }
}

}  // namespace
}  // namespace ondrava

namespace ondrava {
namespace {

TEST(EngineSwitches, ReadsAutoplayAndProxyFromALine) {
  struct Case {
    std::string line;
    bool autoplay;
    std::optional<ProxyServer> proxy;
  };
  const std::vector<Case> cases = {
      {std::string(default_line), true, std::nullopt},
      {"", false, std::nullopt},
      {"   \t ", false, std::nullopt},
      {"--autoplay-policy=user-gesture-required", false, std::nullopt},
      {"--autoplay-policy=no-user-gesture-required-x", false, std::nullopt},
      {std::string(default_line) + " --proxy-server=socks5://h:1080", true,
       ProxyServer{"socks5", "h", 1080}},
      {"--proxy-server=http://a:1 --proxy-server=http://b:2", false, ProxyServer{"http", "b", 2}},
      // The last switch wins even when it is unusable: no proxy rather than the earlier one.
      {"--proxy-server=http://a:1 --proxy-server=ftp://b:2", false, std::nullopt},
      {"--proxy-server=proxy.test:3128", false, ProxyServer{"http", "proxy.test", 3128}},
      {"--proxy-server=https://Proxy.Test", false, ProxyServer{"https", "proxy.test", 443}},
      {"--proxy-server=socks4://[::1]", false, ProxyServer{"socks4", "[::1]", 1080}},
      {"--proxy-server=http://user:pw@h:1", false, std::nullopt},
      {"--proxy-server=http://h:1/path", false, std::nullopt},
      {"--proxy-server=http://h:99999", false, std::nullopt},
      {"--proxy-server=", false, std::nullopt},
      {"x--proxy-server=http://a:1", false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // A switch has to start its own word and match its value in full, so a leading x or a trailing
    // -x makes it unknown. A bare host and port is read as http, and a missing port follows from
    // the scheme: 443 for https, 1080 for socks4. Credentials, a path or port 99999 leave no
    // proxy.
    const EngineSwitches switches = engine_switches(c.line);
    // The line comes back unchanged, blanks and unusable switches included.
    EXPECT_EQ(switches.argument_line, c.line);
    EXPECT_EQ(switches.autoplay_without_gesture, c.autoplay);
    EXPECT_EQ(switches.proxy, c.proxy);
  }
  // The line built for a proxy reads back as that proxy, in the engine's text.
  WindowSettings settings;
  Result<Url> url = parse_url("socks5://proxy.test:9050");
  ASSERT_TRUE(url.has_value());
  settings.proxy_url = *url;
  const EngineSwitches switches = engine_switches_for(settings);
  EXPECT_EQ(switches.argument_line, engine_argument_line(settings));
  // Ends the test before the dereference below if the proxy was lost on the way.
  ASSERT_TRUE(switches.proxy.has_value());
  EXPECT_EQ(switches.proxy->text(), "socks5://proxy.test:9050");
}

TEST(LanguageTagFromLocale, NormalisesPosixNames) {
  struct Case {
    std::string locale;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"en_US.UTF-8", "en-US"},    {"de_AT.UTF-8@euro", "de-AT"},
      {"cs_CZ", "cs-CZ"},          {"fr", "fr"},
      {"sr_RS@latin", "sr-RS"},    {"zh-Hant-TW", "zh-Hant-TW"},
      {"C", std::nullopt},         {"C.UTF-8", std::nullopt},
      {"POSIX", std::nullopt},     {"", std::nullopt},
      {"_US", std::nullopt},       {"en__US", std::nullopt},
      {"en_", std::nullopt},       {"en US", std::nullopt},
      {"en;rm -rf", std::nullopt}, {std::string(40, 'a'), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    // A suffix from the first dot or at sign is dropped and underscores become hyphens, so
    // de_AT.UTF-8@euro gives de-AT. C and POSIX name no language. Empty parts, blanks, semicolons
    // and a run of 40 letters are refused outright, not repaired.
    EXPECT_EQ(language_tag_from_locale(c.locale), c.expected);
  }
}

}  // namespace
}  // namespace ondrava
