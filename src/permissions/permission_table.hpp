#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "parsers/wildcard.hpp"

namespace ondrava::permissions {

// Where a grant lets a call come from.
struct LocalContent {
  friend bool operator==(const LocalContent&, const LocalContent&) = default;
};
struct RemoteUrl {
  WildcardPattern url_pattern;
  friend bool operator==(const RemoteUrl& a, const RemoteUrl& b) {
    return a.url_pattern.text() == b.url_pattern.text();
  }
};
using GrantOrigin = std::variant<LocalContent, RemoteUrl>;

struct CommandGrant {
  GrantOrigin origin_rule;
  std::vector<WildcardPattern> window_patterns;
  std::vector<WildcardPattern> webview_patterns;
  std::optional<std::uint64_t> scope_number;
};

struct PermissionEntry {
  std::string id;
  std::optional<std::uint64_t> revision;
  std::optional<std::string> summary;
  std::vector<std::string> allow_commands;
  std::vector<std::string> deny_commands;
  std::optional<std::vector<nlohmann::json>> scope_allow;
  std::optional<std::vector<nlohmann::json>> scope_deny;
  std::optional<std::vector<std::string>> target_platforms;
};

struct PermissionCollection {
  std::string id;
  std::string summary;
  std::vector<std::string> members;  // "allow-x" or "manifest:id"
};

struct PermissionManifest {
  std::optional<PermissionCollection> default_set;
  std::map<std::string, PermissionEntry> entries;
  std::map<std::string, PermissionCollection> collections;
  std::optional<nlohmann::json> scope_schema;
};

// Keyed by command identifier in bytewise order; transparent, so a call's
// identifier is looked up as it arrives, without a copy.
using GrantMap = std::map<std::string, std::vector<CommandGrant>, std::less<>>;

struct PermissionTable {
  GrantMap allowed;
  GrantMap denied;
  std::map<std::uint64_t, std::vector<nlohmann::json>> scopes_by_number;
  std::map<std::string, std::vector<nlohmann::json>> group_scopes;
  bool own_commands_checked = false;
  // The manifests the table follows from are not carried: no operation reads
  // them at run time, and building them would cost start-up time. They are
  // available from build_core_manifests(), and a test checks the table
  // against them.
};

// The calling page's origin, as classified by the shell from the URL of the
// top-level document (never from anything the page says).
struct LocalPage {};
struct RemotePage {
  std::string url;
};
using CallOrigin = std::variant<LocalPage, RemotePage>;

}  // namespace ondrava::permissions
