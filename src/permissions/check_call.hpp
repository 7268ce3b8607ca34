#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "parsers/url.hpp"
#include "permissions/permission_table.hpp"

namespace ondrava::permissions {

// The compiled-in table: the default sets of the nine core groups, granted to
// local content in the window labelled "main". Built in its final form.
Result<PermissionTable> build_permission_table();

// Grants that let `identifier` be called from this window, web view and origin,
// in table order; nullopt is a refusal. The identifier is compared whole and
// case-sensitively. Pure: any thread, under whatever lock guards the table.
std::optional<std::vector<const CommandGrant*>> check_call(const PermissionTable& table,
                                                           std::string_view identifier,
                                                           std::string_view window_label,
                                                           std::string_view webview_label,
                                                           const CallOrigin& origin);

// A command group the shell has registered, with the command names it handles.
struct RegisteredGroup {
  std::string_view name;
  std::span<const std::string_view> commands;
};

struct BridgeCall {
  std::string_view identifier;
  std::string_view window_label;
  std::string_view webview_label;
  CallOrigin origin;
};

// The call goes to `command` of `group`; grants are empty for the internal
// channel fetch, which never meets the table.
struct PluginCall {
  std::string group;
  std::string command;
  std::vector<const CommandGrant*> grants;
};
// The call refused, with the exact text the page's promise is rejected with.
struct CallRefused {
  std::string message;
};
using CallDecision = std::variant<PluginCall, CallRefused>;

// Name of the shell's internal data-channel group; "plugin:<name>|fetch" skips
// the table.
inline constexpr std::string_view channel_group_name = "__channel";

// What happens to a bridge call, as far as the table and the registered groups
// decide it. Pure, like check_call; refusal texts carry the identifier exactly
// as the page sent it. The application has no commands of its own, so identifiers without
// "plugin:" never reach one.
CallDecision decide_call(const PermissionTable& table, const BridgeCall& call,
                         std::span<const RegisteredGroup> groups);

// A local origin of the shell: pages whose URL has this scheme and host (and no
// port) are local content. On Windows the local content host is reached as
// http(s)://<name>.localhost, on Linux as a custom scheme <name>://localhost.
struct LocalOrigin {
  std::string scheme;
  std::string host;
};

CallOrigin classify_origin(const Url& page_url, std::span<const LocalOrigin> local_origins);
CallOrigin classify_origin(std::string_view page_url, std::span<const LocalOrigin> local_origins);

}  // namespace ondrava::permissions
