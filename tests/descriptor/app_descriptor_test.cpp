/*
 * Pins the record that build_app_descriptor produces, and the host check behind its login page
 * URL. Each descriptor test builds a fresh record through built() and compares it with literals,
 * with default-constructed settings or with the compiled data it should refer to. The last
 * descriptor test builds twice and compares the two records, and a table then feeds hosts straight
 * to parse_login_page_url.
 */
#include "descriptor/app_descriptor.hpp"

#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>
#include <ondrava/build_config.hpp>

#include "descriptor/window_icon.hpp"
#include "permissions/check_call.hpp"

namespace ondrava {
namespace {

// The record can be moved but not copied, and the move must not throw; a new member that breaks
// this stops the build here rather than failing a test.
static_assert(!std::is_copy_constructible_v<AppDescriptor>);
static_assert(!std::is_copy_assignable_v<AppDescriptor>);
static_assert(std::is_nothrow_move_constructible_v<AppDescriptor>);

// Put together from the configured host instead of a literal, so the tests follow a build made for
// another server. The host has to be in lower case, without a default port, to equal the
// normalized href.
const std::string expected_start_href =
    "https://" + std::string(build_config::server_host) + "/login.php";

// Reports a failed build without ending the test, as gtest's fatal assertions work only in
// functions that return void. The caller then goes on with an empty record, so further failures
// may follow the first one.
AppDescriptor built() {
  auto descriptor = build_app_descriptor();
  if (!descriptor) {
    ADD_FAILURE() << descriptor.error().description;
    return AppDescriptor{};
  }
  // The move is required: returning the dereferenced value would copy it, which the type forbids.
  return std::move(*descriptor);
}

// Gives the keys in the map's own order, leaving the values out, so two results are equal only if
// both keys and order agree.
std::vector<std::string> keys(const auto& map) {
  std::vector<std::string> out;
  for (const auto& [key, value] : map) out.push_back(key);
  return out;
}

TEST(AppDescriptorTest, CarriesTheProductIdentity) {
  const auto descriptor = built();
  const auto& identity = descriptor.identity;
  EXPECT_EQ(identity.product_name, "Ondrava Manager");
  EXPECT_EQ(identity.version_text, "1.0.20");
  EXPECT_EQ(identity.identifier, "diz.odizuzovivoduz.edazove");
  EXPECT_EQ(identity.description, "Ondrava Manager desktop app for professional travel agencies");
  EXPECT_EQ(identity.authors, "Ondrava Manager");
  EXPECT_EQ(identity.package_name, "ondrava-manager");
  EXPECT_EQ(identity.version, (SemanticVersion{1, 0, 20, "", ""}));
  // The two empty strings must add nothing to the text: 1, 0 and 20 give exactly 1.0.20.
  EXPECT_EQ(identity.version.to_string(), "1.0.20");
}

TEST(AppDescriptorTest, MainWindowDiffersFromTheDefaultsInSevenFieldsOnly) {
  const auto descriptor = built();
  ASSERT_EQ(descriptor.windows.size(), 1u);
  const auto& window = descriptor.windows.front();

  ASSERT_TRUE(std::holds_alternative<RemoteAddress>(window.start_url));
  const auto& url = std::get<RemoteAddress>(window.start_url).url;
  EXPECT_EQ(url.href(), expected_start_href);
  EXPECT_EQ(url.href(), main_start_url_text());
  EXPECT_EQ(url.scheme(), "https");
  EXPECT_EQ(url.pathname(), "/login.php");
  EXPECT_EQ(url.search(), "");
  EXPECT_EQ(url.hash(), "");

  WindowSettings expected;
  // Taken from the window itself because the address was checked piece by piece above; the
  // comparison below is then about the other fields.
  expected.start_url = window.start_url;
  expected.centered = true;
  expected.width = 1280;
  expected.height = 820;
  expected.min_width = 1024;
  expected.min_height = 700;
  expected.title = "Ondrava Manager";
  // Compares the whole record, so a field changed from its default without being listed here fails
  // the test.
  EXPECT_EQ(window, expected);
  // The comparison above takes label and create_at_start from the defaults on both sides, so a
  // changed default would pass it; these two checks fix the actual values.
  EXPECT_EQ(window.label, "main");
  EXPECT_TRUE(window.create_at_start);
}

TEST(AppDescriptorTest, LeavesSecurityAndShellSettingsAtTheirDefaults) {
  const auto descriptor = built();
  EXPECT_FALSE(descriptor.security.content_policy.has_value());
  EXPECT_FALSE(descriptor.security.dev_content_policy.has_value());
  EXPECT_FALSE(descriptor.security.response_headers.has_value());
  EXPECT_TRUE(std::holds_alternative<DirectBridge>(descriptor.security.bridge_pattern));
  // Covers fields that the checks above do not name, while those checks still catch a default that
  // changes on both sides at once.
  EXPECT_EQ(descriptor.security, SecuritySettings{});
  EXPECT_FALSE(descriptor.global_api);
  EXPECT_FALSE(descriptor.tray_icon.has_value());
  EXPECT_TRUE(descriptor.group_settings.empty());
  EXPECT_FALSE(descriptor.macos_private_api);
  EXPECT_FALSE(descriptor.gtk_application_id.has_value());
}

TEST(AppDescriptorTest, BuildAndBundleSettings) {
  const auto descriptor = built();
  EXPECT_EQ(descriptor.build.content_dir, "../dist");
  ASSERT_TRUE(descriptor.build.dev_url.has_value());
  EXPECT_EQ(descriptor.build.dev_url->href(), expected_start_href);

  const std::vector<FilePath> icons{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                    "icons/icon.png", "icons/icon.ico"};
  EXPECT_EQ(descriptor.bundle.icons, icons);
  ASSERT_FALSE(std::holds_alternative<FixedRuntime>(descriptor.bundle.engine_install));
  ASSERT_TRUE(std::holds_alternative<DownloadBootstrapper>(descriptor.bundle.engine_install));
  EXPECT_TRUE(std::get<DownloadBootstrapper>(descriptor.bundle.engine_install).silent);
}

TEST(AppDescriptorTest, RefersToTheCompiledContentIconAndPermissions) {
  const auto descriptor = built();
  const auto& bundle = compiled_content_bundle();
  // Equal addresses, not just equal contents, show that the record points at the compiled bundle
  // instead of holding a copy.
  EXPECT_EQ(descriptor.content.entries.data(), bundle.entries.data());
  EXPECT_EQ(descriptor.content.entries.size(), bundle.entries.size());

  const auto icon = compiled_window_icon();
  // A build without an icon passes as long as the record has none either.
  ASSERT_EQ(descriptor.window_icon.has_value(), icon.has_value());
  if (icon) {
    EXPECT_EQ(descriptor.window_icon->rgba.data(), icon->rgba.data());
    EXPECT_EQ(descriptor.window_icon->width, icon->width);
    EXPECT_EQ(descriptor.window_icon->height, icon->height);
  }
  const auto larger = compiled_larger_window_icons();
  ASSERT_EQ(descriptor.larger_window_icons.size(), larger.size());
  for (std::size_t i = 0; i < larger.size(); ++i) {
    EXPECT_EQ(descriptor.larger_window_icons[i].rgba.data(), larger[i].rgba.data());
    // Widths must rise strictly, so two icons of the same width fail as well. The first has no
    // predecessor to compare with.
    if (i > 0) {
      EXPECT_LT(larger[i - 1].width, larger[i].width) << "smallest first";
    }
  }

  const auto table = permissions::build_permission_table();
  ASSERT_TRUE(table.has_value()) << table.error().description;
  // This table comes from a separate build, so the comparison is by key and not by address.
  EXPECT_EQ(keys(descriptor.permissions.allowed), keys(table->allowed));
  EXPECT_EQ(keys(descriptor.permissions.denied), keys(table->denied));
}

// Nothing in the record may depend on the machine, the user or the moment.
TEST(AppDescriptorTest, EveryBuildGivesTheSameRecord) {
  const auto first = built();
  const auto second = built();
  EXPECT_EQ(first.identity, second.identity);
  EXPECT_EQ(first.windows, second.windows);
  EXPECT_EQ(first.security, second.security);
  EXPECT_EQ(first.build, second.build);
  EXPECT_EQ(first.bundle, second.bundle);
  EXPECT_EQ(first.group_settings, second.group_settings);
  EXPECT_EQ(first.content.entries.data(), second.content.entries.data());
  EXPECT_EQ(keys(first.permissions.allowed), keys(second.permissions.allowed));
}

TEST(LoginPageUrlTest, AcceptsOnlyAHostWithAnOptionalPort) {
  struct Case {
    std::string_view host;
    // The href is the normalized form: upper case in the host is lowered, and port 443 disappears
    // because it is the https default.
    std::string_view href;    // empty: refused
    // Separates text that parses but holds more than host and port, such as a path, query,
    // fragment or user name, from text that does not parse, such as port 99999, which is above
    // 65535.
    std::string_view reason;  // a fragment of the refusal
  };
  const Case cases[] = {
      {"app.ondrava.com", "https://app.ondrava.com/login.php", ""},
      {"APP.Ondrava.com", "https://app.ondrava.com/login.php", ""},
      {"127.0.0.1:8443", "https://127.0.0.1:8443/login.php", ""},
      {"localhost:443", "https://localhost/login.php", ""},
      {"", "", "is not a bare host name"},  // "https:///login.php" makes "login.php" the host
      {"app.ondrava.com/admin", "", "is not a bare host name"},
      {"app.ondrava.com?x=", "", "is not a bare host name"},
      {"app.ondrava.com#top", "", "is not a bare host name"},
      {"user:secret@app.ondrava.com", "", "is not a bare host name"},
      {"app.ondrava.com:99999", "", "is not a URL"},
      {"exa mple.com", "", "is not a URL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    const auto url = parse_login_page_url(c.host);
    if (c.href.empty()) {
      // The streamed href is evaluated only when the assertion fails, that is, when there is a URL
      // to show.
      ASSERT_FALSE(url.has_value()) << url->href();
      EXPECT_NE(url.error().description.find(c.reason), std::string::npos)
          << url.error().description;
    } else {
      ASSERT_TRUE(url.has_value()) << url.error().description;
      EXPECT_EQ(url->href(), c.href);
    }
  }
}

}  // namespace
}  // namespace ondrava
