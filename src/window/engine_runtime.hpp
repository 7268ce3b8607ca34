#pragma once

// Choosing the installed web engine runtime, and what the user is told when
// there is none. The platform reads the candidates (environment, registry) and
// loads the one chosen here.

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ondrava {

// A runtime version: four dot-separated numbers, as in "143.0.3650.58".
struct EngineVersion {
  std::array<std::uint32_t, 4> parts{};
  friend auto operator<=>(const EngineVersion&, const EngineVersion&) = default;
};

// Reads exactly four decimal numbers separated by dots; anything else is no
// version. Text after a space (a channel name) is ignored.
std::optional<EngineVersion> parse_engine_version(std::string_view text);
std::string engine_version_text(const EngineVersion& version);

// The release channels, most stable first.
enum class EngineChannel { stable, beta, dev, canary };
inline constexpr std::array<EngineChannel, 4> engine_channels = {
    EngineChannel::stable, EngineChannel::beta, EngineChannel::dev, EngineChannel::canary};

// The update client's product code of a channel's runtime, braces included.
std::string_view engine_channel_product_code(EngineChannel channel);

// Channel search order: most stable first, unless the preference variable
// holds "1" (least stable first). Any other value keeps the default.
std::array<EngineChannel, 4> engine_channel_order(std::optional<std::string_view> preference);

// The oldest runtime that offers the interfaces the program uses.
inline constexpr EngineVersion minimum_engine_version{{86, 0, 616, 0}};

// The engine interface version the program was built against, passed as the
// target compatible browser version.
inline constexpr std::string_view target_engine_version = "143.0.3650.58";

enum class EngineInstallScope { per_machine, per_user };

// One installed runtime as the registry describes it.
struct EngineCandidate {
  EngineChannel channel = EngineChannel::stable;
  EngineInstallScope scope = EngineInstallScope::per_machine;
  std::string folder;   // the runtime's version folder
  std::string version;  // as registered; empty when not registered
};

// The runtime to load: the first channel in `order` that has a usable
// candidate; within it the newest runtime installed per machine, and only when
// there is none the newest one installed per user. Any process of the user can
// write a per-user registration, so it never outranks the machine's by
// version, and an elevated process (`per_user_allowed` false) ignores it. A
// candidate is usable when it has a folder and a version at least the minimum.
// The version comes from the registration, or else from the folder's last
// component, which the installer names after the version.
std::optional<EngineCandidate> choose_engine_runtime(const std::vector<EngineCandidate>& candidates,
                                                     const std::array<EngineChannel, 4>& order,
                                                     bool per_user_allowed = true);

// The missing-runtime dialog and the error that follows it.
inline constexpr std::string_view engine_download_address =
    "https://developer.microsoft.com/en-us/microsoft-edge/webview2/";
inline constexpr std::string_view missing_engine_dialog_title = "Error";
inline constexpr std::string_view missing_engine_error =
    "Could not find the webview runtime, make sure it is installed";

// The dialog's text with the address as a hyperlink in the task dialog's
// markup (<a href="...">...</a>), lines separated by "\n".
std::string missing_engine_dialog_text();

}  // namespace ondrava
