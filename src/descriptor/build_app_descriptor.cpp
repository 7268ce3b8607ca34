/*
 * Assembles the application descriptor from build-time constants and compiled-in data. The login
 * page address is composed in a single helper and parsed by parse_login_page_url, which serves
 * both the window's start address and the development URL. build_app_descriptor fills the struct
 * step by step and returns at the first part that fails, so a caller gets either a complete
 * descriptor or an error saying what went wrong.
 */
#include <ondrava/build_config.hpp>

#include "descriptor/app_descriptor.hpp"
#include "descriptor/window_icon.hpp"
#include "parsers/quoted_text.hpp"
#include "permissions/check_call.hpp"
#include "support/file_path.hpp"

namespace ondrava {
namespace {

constexpr std::string_view login_path = "/login.php";

std::string login_page_text(std::string_view server_host) {
  return "https://" + std::string(server_host) + std::string(login_path);
}

// The one window. Only what differs from a default WindowSettings is set here,
// so every other field stays the shell's default.
Result<WindowSettings> main_window_settings() {
  WindowSettings window;
  auto start = parse_login_page_url(build_config::server_host);
  if (!start) {
    return fail("the main window's start URL failed to convert: " + start.error().description);
  }
  window.start_url = RemoteAddress{std::move(*start)};
  window.centered = true;
  window.width = 1280;
  window.height = 820;
  window.min_width = 1024;
  window.min_height = 700;
  window.title = build_config::product_name;
  return window;
}

}  // namespace

// Gives the composed text without parsing it, so a bad host setting is not reported here.
std::string main_start_url_text() {
  return login_page_text(build_config::server_host);
}

Result<Url> parse_login_page_url(std::string_view server_host) {
  const std::string text = login_page_text(server_host);
  auto url = parse_url(text);
  if (!url) {
    return fail(quoted_text(text) + " (server host setting " + quoted_text(server_host) +
                ") is not a URL: " + url.error().description);
  }
  // The host setting is pasted into the address; anything in it beyond a host
  // and port would silently change which page opens.
  if (!url->username().empty() || !url->password().empty() || url->pathname() != login_path ||
      !url->search().empty() || !url->hash().empty()) {
    // A host of "host/x" gives the path "/x/login.php", "me@host" gives a user name, and "host?x"
    // moves the login path into the query; all three end here, while "host:8443" passes.
    return fail(quoted_text(text) + " parses as " + quoted_text(url->href()) +
                ": the server host setting " + quoted_text(server_host) +
                " is not a bare host name with an optional port");
  }
  return url;
}

Result<AppDescriptor> build_app_descriptor() {
  AppDescriptor descriptor;

  descriptor.identity.product_name = build_config::product_name;
  descriptor.identity.version_text = build_config::version_text;
  descriptor.identity.identifier = build_config::identifier;

  auto main_window = main_window_settings();
  // The error already names the start URL, so it is passed on without another prefix; only the
  // Result type changes.
  if (!main_window) return std::unexpected(std::move(main_window.error()));
  descriptor.windows.push_back(std::move(*main_window));
  // Runs over the whole list, so a window added above is checked too. The main window keeps the
  // default label "main", which passes.
  for (const auto& window : descriptor.windows) {
    if (auto valid = validate_window_label(window.label); !valid) {
      return fail("the window label " + quoted_text(window.label) +
                  " failed to convert: " + valid.error().description);
    }
  }

  // The window's own Url was moved into its start address, so the same setting is parsed again for
  // a second, independent value.
  auto dev_url = parse_login_page_url(build_config::server_host);
  if (!dev_url) {
    return fail("the development URL failed to convert: " + dev_url.error().description);
  }
  descriptor.build.dev_url = std::move(*dev_url);
  descriptor.build.content_dir = path_from_utf8("../dist");

  for (const std::string_view icon : {"icons/32x32.png", "icons/128x128.png",
                                      "icons/128x128@2x.png", "icons/icon.png", "icons/icon.ico"}) {
    descriptor.bundle.icons.push_back(path_from_utf8(icon));
  }
  descriptor.bundle.engine_install = DownloadBootstrapper{.silent = true};

  descriptor.content = compiled_content_bundle();

  // Reads the text stored in the identity above, so that assignment must come first. Both the text
  // and its parsed form stay in the descriptor.
  auto version = parse_semantic_version(descriptor.identity.version_text);
  if (!version) {
    return fail("the version text " + quoted_text(descriptor.identity.version_text) +
                " failed to convert: " + version.error().description);
  }
  descriptor.identity.version = std::move(*version);

  descriptor.identity.description = build_config::description;
  descriptor.identity.authors = build_config::authors;
  descriptor.identity.package_name = build_config::package_name;

  auto permissions = permissions::build_permission_table();
  if (!permissions) {
    return fail("the permission table failed to build: " + permissions.error().description);
  }
  descriptor.permissions = std::move(*permissions);

  // The shell hands these bytes to the platform as a width x height picture;
  // a mismatched size would make it read past the data.
  if (const auto icon = compiled_window_icon()) {
    auto valid = validate_icon_image(*icon);
    if (!valid) return fail("the window icon is unusable: " + valid.error().description);
    descriptor.window_icon = *valid;
  }
  for (const IconImage& icon : compiled_larger_window_icons()) {
    auto valid = validate_icon_image(icon);
    if (!valid) {
      return fail("the " + std::to_string(icon.width) + "x" + std::to_string(icon.height) +
                  " window icon is unusable: " + valid.error().description);
    }
    // Stores a view of the pixels, not a copy, and keeps the order in which the images were
    // supplied.
    descriptor.larger_window_icons.push_back(*valid);
  }

  return descriptor;
}

}  // namespace ondrava
