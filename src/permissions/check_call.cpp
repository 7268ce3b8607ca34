/*
 * Decides whether a bridge call may proceed and which registered command receives it. decide_call
 * separates plugin identifiers from the rest, consults check_call for matching grants, and passes
 * accepted calls to dispatch, which looks up the group and command. Because the table is normally
 * consulted first, a refused plugin call gets the same text whether or not its command exists.
 * Grants travel as pointers into the table, so a decision must not outlive the grants stored
 * there.
 */
#include "permissions/check_call.hpp"

#include <algorithm>
#include <string>
#include <utility>

namespace ondrava::permissions {
namespace {

constexpr std::string_view plugin_prefix = "plugin:";
constexpr std::string_view channel_fetch_command = "fetch";

// An empty pattern list matches nothing, so a grant with neither window nor web view patterns
// applies to no call.
bool any_matches(const std::vector<WildcardPattern>& patterns, std::string_view label) {
  return std::ranges::any_of(patterns,
                             [label](const WildcardPattern& p) { return p.matches(label); });
}

// The two sides must be of the same sort: a URL rule never covers a local page, and a local rule
// never covers a remote one.
bool origin_matches(const GrantOrigin& rule, const CallOrigin& origin) {
  if (std::holds_alternative<LocalContent>(rule)) {
    return std::holds_alternative<LocalPage>(origin);
  }
  const auto* page = std::get_if<RemotePage>(&origin);
  return page != nullptr && std::get<RemoteUrl>(rule).url_pattern.matches(page->url);
}

// The pieces of "plugin:<group>|<command>[|...]"; either may be empty when the
// identifier is malformed, which only ever leads to a "not found" text.
struct PluginTarget {
  std::string_view group;
  std::string_view command;
};

// The caller must have checked the prefix first. "plugin:event|listen|x" gives "event" and
// "listen"; "plugin:event" gives "event" and an empty command. Both views point into the
// identifier.
PluginTarget split_plugin_identifier(std::string_view identifier) {
  std::string_view rest = identifier.substr(plugin_prefix.size());
  const std::size_t bar = rest.find('|');
  if (bar == std::string_view::npos) {
    return {rest, {}};
  }
  std::string_view command = rest.substr(bar + 1);
  return {rest.substr(0, bar), command.substr(0, command.find('|'))};
}

CallRefused not_allowed(std::string_view identifier) {
  return {"Command " + std::string(identifier) + " not allowed by ACL"};
}

CallRefused command_not_found(std::string_view name) {
  return {"Command " + std::string(name) + " not found"};
}

CallDecision dispatch(const PluginTarget& target, std::vector<const CommandGrant*> grants,
                      std::span<const RegisteredGroup> groups) {
  const auto group = std::ranges::find(groups, target.group, &RegisteredGroup::name);
  if (group == groups.end()) {
    return CallRefused{"plugin " + std::string(target.group) + " not found"};
  }
  if (std::ranges::find(group->commands, target.command) == group->commands.end()) {
    return command_not_found(target.command);
  }
  // The names are copied into strings because the target only views the caller's identifier.
  return PluginCall{std::string(target.group), std::string(target.command), std::move(grants)};
}

}  // namespace

std::optional<std::vector<const CommandGrant*>> check_call(const PermissionTable& table,
                                                           std::string_view identifier,
                                                           std::string_view window_label,
                                                           std::string_view webview_label,
                                                           const CallOrigin& origin) {
  const auto entry = table.allowed.find(identifier);
  if (entry == table.allowed.end()) {
    return std::nullopt;
  }
  std::vector<const CommandGrant*> selected;
  for (const CommandGrant& grant : entry->second) {
    // The origin must match, but after that either label is enough: a grant for the window covers
    // every web view label in it.
    if (origin_matches(grant.origin_rule, origin) &&
        (any_matches(grant.webview_patterns, webview_label) ||
         any_matches(grant.window_patterns, window_label))) {
      selected.push_back(&grant);
    }
  }
  // A known identifier whose grants all fail is refused like an unknown one, so a returned list
  // always has at least one grant.
  if (selected.empty()) {
    return std::nullopt;
  }
  return selected;
}

CallDecision decide_call(const PermissionTable& table, const BridgeCall& call,
                         std::span<const RegisteredGroup> groups) {
  const std::string_view identifier = call.identifier;

  if (!identifier.starts_with(plugin_prefix)) {
    // The application's own commands: tested only for remote pages, and there
    // are none to answer a call that passes.
    const bool remote = std::holds_alternative<RemotePage>(call.origin);
    // For local pages the table is consulted only when own_commands_checked is set. Both outcomes
    // are refusals; the test only chooses between the ACL text and "not found".
    if ((remote || table.own_commands_checked) &&
        !check_call(table, identifier, call.window_label, call.webview_label, call.origin)) {
      return not_allowed(identifier);
    }
    return command_not_found(identifier);
  }

  const PluginTarget target = split_plugin_identifier(identifier);

  // The bridge script's own channel fetch must work for every page, so it is
  // recognised by its whole identifier and nothing longer.
  if (target.group == channel_group_name && target.command == channel_fetch_command &&
      identifier.size() ==
          plugin_prefix.size() + channel_group_name.size() + 1 + channel_fetch_command.size()) {
    // "plugin:__channel|fetch" has 7 + 9 + 1 + 5 = 22 characters. With "|x" appended it splits
    // into the same pieces but is longer, so it goes to the table. The group and command must
    // still be registered.
    return dispatch(target, {}, groups);
  }

  // Looks up the whole identifier, including anything after a second "|", rather than the split
  // pieces.
  auto grants = check_call(table, identifier, call.window_label, call.webview_label, call.origin);
  if (!grants) {
    return not_allowed(identifier);
  }
  return dispatch(target, std::move(*grants), groups);
}

}  // namespace ondrava::permissions
