/*
 * Checks the rules for window labels and start addresses, then the defaults of WindowSettings.
 * Tables pair each text with its outcome: a label passes or is refused with one fixed message,
 * while address text is sorted into one of three variants.
 */
#include "descriptor/window_settings.hpp"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace ondrava {
namespace {

TEST(WindowLabelTest, AcceptsOnlyAsciiAlphanumericsAndFourMarks) {
  struct Case {
    std::string_view label;
    bool valid;
  };
  using namespace std::string_view_literals;
  // The label with an embedded NUL needs its sv suffix: without it the view would end at the NUL
  // and hold just "ma", which is valid. The accented letter is spelled as its two UTF-8 bytes,
  // both outside ASCII.
  const Case cases[] = {
      {"main", true},
      {"Main-2", true},
      {"a/b:c_d-e", true},
      {"0123456789", true},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", true},
      {"main window", false},
      {"main.2", false},
      {"main*", false},
      {"ma\\in", false},
      {"main\n", false},
      {"ma\0in"sv, false},
      {"fen\xC3\xAAtre", false},
      {"\"main\"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto result = validate_window_label(c.label);
    EXPECT_EQ(result.has_value(), c.valid);
    if (!result) {
      EXPECT_EQ(result.error().description, window_label_error);
    }
  }
  // The loop compares with the constant only, so the wording itself is fixed here.
  EXPECT_EQ(window_label_error,
            "Window labels must only include alphanumeric characters, `-`, `/`, `:` and `_`.");
}

TEST(StartAddressTest, ClassifiesTextByWhatItParsesAs) {
  enum class Kind { remote, local, custom };
  struct Case {
    std::string_view text;
    Kind kind;
    // Remote and custom rows give the normalized href: localhost:8080 gains a final slash, and
    // upper case in scheme and host is lowered. Local rows expect the text unchanged, even when it
    // is empty or only looks like a web address.
    std::string_view href_or_path;
  };
  const Case cases[] = {
      {"https://app.ondrava.com/login.php", Kind::remote, "https://app.ondrava.com/login.php"},
      {"http://localhost:8080", Kind::remote, "http://localhost:8080/"},
      {"HTTPS://Example.COM/a?b#c", Kind::remote, "https://example.com/a?b#c"},
      {"ondrava://localhost/index.html", Kind::custom, "ondrava://localhost/index.html"},
      {"file:///tmp/page.html", Kind::custom, "file:///tmp/page.html"},
      {"about:blank", Kind::custom, "about:blank"},
      {"index.html", Kind::local, "index.html"},
      {"sub/page.html", Kind::local, "sub/page.html"},
      {"/index.html", Kind::local, "/index.html"},
      {"", Kind::local, ""},
      {"https://", Kind::local, "https://"},  // an https URL needs a host
      {"http://exa mple.com/", Kind::local, "http://exa mple.com/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto address = start_address_from_text(c.text);
    switch (c.kind) {
      case Kind::remote:
        // The alternative is asserted first in each case because std::get throws on the wrong one.
        ASSERT_TRUE(std::holds_alternative<RemoteAddress>(address));
        EXPECT_EQ(std::get<RemoteAddress>(address).url.href(), c.href_or_path);
        break;
      case Kind::custom:
        ASSERT_TRUE(std::holds_alternative<CustomSchemeAddress>(address));
        EXPECT_EQ(std::get<CustomSchemeAddress>(address).url.href(), c.href_or_path);
        break;
      case Kind::local:
        ASSERT_TRUE(std::holds_alternative<LocalPath>(address));
        EXPECT_EQ(std::get<LocalPath>(address).path.utf8(), c.href_or_path);
        break;
    }
  }
}

TEST(WindowSettingsTest, DefaultsDescribeAPlainWindowOnTheLocalPage) {
  const WindowSettings settings;
  EXPECT_EQ(settings.label, "main");
  EXPECT_EQ(settings.width, 800);
  EXPECT_EQ(settings.height, 600);
  ASSERT_TRUE(std::holds_alternative<LocalPath>(settings.start_url));
  EXPECT_EQ(std::get<LocalPath>(settings.start_url).path, "index.html");
  // The default label has to satisfy the same validator as any other label.
  EXPECT_TRUE(validate_window_label(settings.label).has_value());
}

}  // namespace
}  // namespace ondrava
