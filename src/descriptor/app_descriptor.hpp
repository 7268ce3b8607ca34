#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "content/content_bundle.hpp"
#include "descriptor/icon_image.hpp"
#include "descriptor/security_settings.hpp"
#include "descriptor/window_settings.hpp"
#include "parsers/semver.hpp"
#include "parsers/url.hpp"
#include "permissions/permission_table.hpp"
#include "support/file_path.hpp"
#include "support/result.hpp"

namespace ondrava {

struct ProductIdentity {
  std::string product_name;
  std::string version_text;
  SemanticVersion version;
  std::string identifier;
  std::string description;
  std::string authors;
  std::string package_name;

  friend bool operator==(const ProductIdentity&, const ProductIdentity&) = default;
};

struct BuildSettings {
  FilePath content_dir;  // relative to the build configuration's folder
  std::optional<Url> dev_url;

  friend bool operator==(const BuildSettings&, const BuildSettings&) = default;
};

// How an installer provides the web engine. Only a fixed runtime has an effect
// at run time.
struct FixedRuntime {
  FilePath folder;
  friend bool operator==(const FixedRuntime&, const FixedRuntime&) = default;
};
struct DownloadBootstrapper {
  bool silent = true;
  friend bool operator==(const DownloadBootstrapper&, const DownloadBootstrapper&) = default;
};
struct EmbedBootstrapper {
  bool silent = true;
  friend bool operator==(const EmbedBootstrapper&, const EmbedBootstrapper&) = default;
};
struct OfflineInstaller {
  bool silent = true;
  friend bool operator==(const OfflineInstaller&, const OfflineInstaller&) = default;
};
struct SkipInstall {
  friend bool operator==(const SkipInstall&, const SkipInstall&) = default;
};
using EngineInstall = std::variant<DownloadBootstrapper, EmbedBootstrapper, OfflineInstaller,
                                   FixedRuntime, SkipInstall>;

struct BundleSettings {
  std::vector<FilePath> icons;
  EngineInstall engine_install = DownloadBootstrapper{};

  friend bool operator==(const BundleSettings&, const BundleSettings&) = default;
};

struct TrayIconSettings {
  FilePath icon_path;
  std::optional<std::string> tooltip;

  friend bool operator==(const TrayIconSettings&, const TrayIconSettings&) = default;
};

// The whole compiled-in description of the application; built once, then
// read-only. Move it; it is not meant to be copied.
struct AppDescriptor {
  ProductIdentity identity;
  std::vector<WindowSettings> windows;
  SecuritySettings security;
  bool global_api = false;
  std::optional<TrayIconSettings> tray_icon;
  BuildSettings build;
  BundleSettings bundle;
  std::map<std::string, nlohmann::json> group_settings;
  ContentBundle content;
  std::optional<IconImage> window_icon;
  // The same icon's larger images, smallest first, where the platform has no
  // icon resource to take them from (Linux).
  std::vector<IconImage> larger_window_icons;
  permissions::PermissionTable permissions;

  // Other operating systems' switches; nothing here reads them.
  bool macos_private_api = false;
  std::optional<std::string> gtk_application_id;

  AppDescriptor() = default;
  AppDescriptor(AppDescriptor&&) noexcept = default;
  AppDescriptor& operator=(AppDescriptor&&) noexcept = default;
  AppDescriptor(const AppDescriptor&) = delete;
  AppDescriptor& operator=(const AppDescriptor&) = delete;
};

// The main window's start page: https://<server host>/login.php.
std::string main_start_url_text();

// The start page for `server_host` ("host" or "host:port"), parsed. Refused
// unless the host setting really is a host: text that would add credentials, a
// path, a query or a fragment to the address is a build mistake, not a page.
Result<Url> parse_login_page_url(std::string_view server_host);

// Builds the descriptor from compiled-in constants. The only failures are
// conversions of those constants (URLs, version, label patterns), which the
// fatal stop of start-up reports.
Result<AppDescriptor> build_app_descriptor();

}  // namespace ondrava
