/*
 * Checks the permission table against the core manifests it should follow from. One helper walks
 * from the "core" default set through each group's default set down to single commands, and the
 * first test compares the identifiers it derives with the table's keys and pins the shape of each
 * grant. The other tests pin the manifests themselves, down to the commands that are known but not
 * granted. The catalogue and the table are each built once and only read, so the tests do not
 * depend on their order.
 */
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "permissions/check_call.hpp"
#include "permissions/core_manifests.hpp"
#include "table_fixture.hpp"

namespace ondrava::permissions {
namespace {

// The static is built on the first call and lives until the program ends, so tests may keep
// references and iterators into it.
const std::map<std::string, PermissionManifest>& manifests_catalogue() {
  static const auto catalogue = build_core_manifests();
  return catalogue;
}

using testing::table;

// Turns a command name into the tail of a permission id: "shell_version" becomes "shell-version",
// as in "allow-shell-version".
std::string dashed(std::string name) {
  std::ranges::replace(name, '_', '-');
  return name;
}

// Resolves a member reference: "allow-x" within `key`, or "<manifest key>:<id>"
// naming an entry or collection of another manifest.
struct Reference {
  // The full catalogue key, such as "core:app", not the bare group name "app".
  std::string manifest_key;
  std::string id;
};
Reference resolve(const std::map<std::string, PermissionManifest>& manifests,
                  const std::string& key, const std::string& member) {
  // Manifest keys hold a colon themselves, so the split is at the last one: "core:path:default"
  // gives "core:path" and "default". Splitting at the first would give "core" and "path:default".
  const auto colon = member.rfind(':');
  if (colon == std::string::npos) return {key, member};
  const std::string other = member.substr(0, colon);
  // This records a failure but does not stop; a caller that then looks the unknown key up with
  // at() gets an exception.
  EXPECT_TRUE(manifests.contains(other)) << member;
  return {other, member.substr(colon + 1)};
}

// The table's content as it follows from the manifests: the "core" default set
// names each group's default set, whose allow permissions each grant one command
// to local content in the window "main".
std::map<std::string, std::vector<std::string>> derive_allowed_from_manifests(
    const std::map<std::string, PermissionManifest>& manifests) {
  std::map<std::string, std::vector<std::string>> identifiers_by_group;
  const PermissionManifest& core = manifests.at("core");
  EXPECT_TRUE(core.default_set.has_value());
  for (const std::string& member : core.default_set->members) {
    const Reference set = resolve(manifests, "core", member);
    EXPECT_EQ(set.id, "default") << member;
    EXPECT_TRUE(set.manifest_key.starts_with("core:")) << member;
    // Drops the five characters of "core:", so "core:window" becomes "window", the form that
    // command identifiers use.
    const std::string group = set.manifest_key.substr(5);
    const PermissionManifest& manifest = manifests.at(set.manifest_key);
    EXPECT_TRUE(manifest.default_set.has_value()) << set.manifest_key;
    for (const std::string& permission : manifest.default_set->members) {
      const Reference ref = resolve(manifests, set.manifest_key, permission);
      // The identifier below is built from the set's own group, so a member that pointed into
      // another manifest would be filed under the wrong group.
      EXPECT_EQ(ref.manifest_key, set.manifest_key) << permission;
      const auto entry = manifest.entries.find(ref.id);
      EXPECT_NE(entry, manifest.entries.end()) << set.manifest_key << " " << permission;
      // EXPECT_NE lets the test go on, so this keeps the end iterator from being dereferenced.
      if (entry == manifest.entries.end()) continue;
      EXPECT_EQ(entry->second.allow_commands.size(), 1u) << permission;
      EXPECT_TRUE(entry->second.deny_commands.empty()) << permission;
      for (const std::string& command : entry->second.allow_commands) {
        // For group "app" and command "name" this gives "plugin:app|name". A group gets its key
        // with its first command, so one that grants nothing is absent from the result.
        identifiers_by_group[group].push_back("plugin:" + group + "|" + command);
      }
    }
  }
  return identifiers_by_group;
}

TEST(PermissionTable, StoredContentFollowsFromTheManifests) {
  const auto by_group = derive_allowed_from_manifests(manifests_catalogue());

  std::set<std::string> derived;
  for (const auto& [group, identifiers] : by_group) {
    for (const std::string& identifier : identifiers) {
      // A set swallows duplicates silently; the flag from insert is what reveals a command granted
      // by two permissions.
      EXPECT_TRUE(derived.insert(identifier).second) << "granted twice: " << identifier;
    }
  }
  std::set<std::string> stored;
  for (const auto& [identifier, grants] : table().allowed) stored.insert(identifier);
  // Equality works both ways: it fails on a grant the manifests do not back and on a manifest
  // grant the table lacks.
  EXPECT_EQ(stored, derived);

  // Written out by hand, because a change that reached manifests and table alike would pass the
  // comparison above. The counts add up to the 92 identifiers expected below.
  const std::map<std::string, std::size_t> expected_counts{
      {"app", 8},       {"event", 4}, {"image", 5},   {"menu", 22},  {"path", 8},
      {"resources", 1}, {"tray", 12}, {"webview", 4}, {"window", 28}};
  std::map<std::string, std::size_t> counts;
  for (const auto& [group, identifiers] : by_group) counts[group] = identifiers.size();
  EXPECT_EQ(counts, expected_counts);
  EXPECT_EQ(table().allowed.size(), 92u);

  for (const auto& [identifier, grants] : table().allowed) {
    SCOPED_TRACE(identifier);
    // ASSERT rather than EXPECT, since front() on an empty vector is undefined.
    ASSERT_EQ(grants.size(), 1u);
    const CommandGrant& grant = grants.front();
    EXPECT_EQ(grant.origin_rule, GrantOrigin{LocalContent{}});
    ASSERT_EQ(grant.window_patterns.size(), 1u);
    EXPECT_EQ(grant.window_patterns.front().text(), "main");
    EXPECT_TRUE(grant.webview_patterns.empty());
    EXPECT_FALSE(grant.scope_number.has_value());
  }

  EXPECT_TRUE(table().denied.empty());
  EXPECT_TRUE(table().scopes_by_number.empty());
  EXPECT_TRUE(table().group_scopes.empty());
  EXPECT_FALSE(table().own_commands_checked);
}

TEST(PermissionTable, TheAppGroupsShellVersionCommandIsGranted) {
  // The table spells the command with "_", the manifest's permission id with "-"; both spellings
  // must be present.
  EXPECT_TRUE(table().allowed.contains("plugin:app|shell_version"));
  EXPECT_TRUE(manifests_catalogue().at("core:app").entries.contains("allow-shell-version"));
}

TEST(PermissionManifests, CoreNamesEveryGroupsDefaultSetInOrder) {
  const auto& manifests = manifests_catalogue();
  std::vector<std::string> keys;
  for (const auto& [key, manifest] : manifests) keys.push_back(key);
  // The map iterates in key order, so this list is sorted whatever order the manifests were added
  // in.
  EXPECT_EQ(keys, (std::vector<std::string>{"core", "core:app", "core:event", "core:image",
                                            "core:menu", "core:path", "core:resources", "core:tray",
                                            "core:webview", "core:window"}));

  const PermissionManifest& core = manifests.at("core");
  EXPECT_TRUE(core.entries.empty());
  ASSERT_TRUE(core.default_set.has_value());
  // Comparing vectors pins the order of the members too, which the set comparison in the table
  // test cannot see.
  EXPECT_EQ(core.default_set->members,
            (std::vector<std::string>{
                "core:path:default", "core:event:default", "core:window:default",
                "core:webview:default", "core:app:default", "core:image:default",
                "core:resources:default", "core:menu:default", "core:tray:default"}));
  ASSERT_TRUE(manifests.at("core:app").default_set.has_value());
  EXPECT_EQ(
      manifests.at("core:app").default_set->members,
      (std::vector<std::string>{"allow-version", "allow-name", "allow-shell-version",
                                "allow-identifier", "allow-bundle-type", "allow-register-listener",
                                "allow-remove-listener", "allow-supports-multiple-windows"}));
}

// Every group manifest pairs each command with exactly one allow and one deny
// permission, named after the command with "-" for "_", and nothing else.
TEST(PermissionManifests, EachCommandHasOneAllowAndOneDenyPermission) {
  // Counts every command a group knows, granted or not: "core:window" knows 78, while the table
  // grants 28 of them. Together they make the 163 expected at the end.
  const std::map<std::string, std::size_t> command_counts{
      {"core:app", 15},  {"core:event", 4},    {"core:image", 5},
      {"core:menu", 22}, {"core:path", 8},     {"core:resources", 1},
      {"core:tray", 12}, {"core:webview", 18}, {"core:window", 78}};
  std::size_t allow_total = 0;
  std::size_t deny_total = 0;
  for (const auto& [key, manifest] : manifests_catalogue()) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(manifest.default_set.has_value());
    EXPECT_EQ(manifest.default_set->id, "default");
    EXPECT_TRUE(manifest.default_set->summary.empty());
    EXPECT_TRUE(manifest.collections.empty());
    EXPECT_FALSE(manifest.scope_schema.has_value());
    // "core" only refers to other manifests and has no line in command_counts, so at() below would
    // throw for it. The checks above still cover it.
    if (key == "core") continue;

    std::set<std::string> allowed_commands;
    std::set<std::string> denied_commands;
    for (const auto& [id, entry] : manifest.entries) {
      SCOPED_TRACE(id);
      EXPECT_EQ(entry.id, id);
      EXPECT_FALSE(entry.revision || entry.summary || entry.scope_allow || entry.scope_deny ||
                   entry.target_platforms);
      if (id.starts_with("allow-")) {
        ASSERT_EQ(entry.allow_commands.size(), 1u);
        EXPECT_TRUE(entry.deny_commands.empty());
        EXPECT_EQ(id, "allow-" + dashed(entry.allow_commands[0]));
        EXPECT_TRUE(allowed_commands.insert(entry.allow_commands[0]).second);
        ++allow_total;
      } else {
        EXPECT_TRUE(id.starts_with("deny-"));
        ASSERT_EQ(entry.deny_commands.size(), 1u);
        EXPECT_TRUE(entry.allow_commands.empty());
        EXPECT_EQ(id, "deny-" + dashed(entry.deny_commands[0]));
        EXPECT_TRUE(denied_commands.insert(entry.deny_commands[0]).second);
        ++deny_total;
      }
    }
    // Each insert above had to be new, so equal sets mean one allow and one deny permission for
    // each command.
    EXPECT_EQ(allowed_commands, denied_commands);
    EXPECT_EQ(allowed_commands.size(), command_counts.at(key));
    for (const std::string& member : manifest.default_set->members) {
      // Members must be bare ids of the same manifest, so a default set cannot list a deny
      // permission or one from elsewhere.
      EXPECT_TRUE(member.starts_with("allow-") && manifest.entries.contains(member)) << member;
    }
  }
  EXPECT_EQ(allow_total, 163u);
  EXPECT_EQ(deny_total, 163u);
}

TEST(PermissionManifests, CommandsKnownButNotGrantedStayOutOfTheTable) {
  const auto& manifests = manifests_catalogue();
  for (const auto& [key, command] :
       std::vector<std::pair<std::string, std::string>>{{"core:window", "set_title"},
                                                        {"core:window", "start_dragging"},
                                                        {"core:app", "app_hide"},
                                                        {"core:webview", "print"}}) {
    const std::string group = key.substr(5);
    // Finding the allow permission proves that the command is known and spelled correctly. Without
    // this, a typo in the list would make the next check pass for the wrong reason.
    EXPECT_TRUE(manifests.at(key).entries.contains("allow-" + dashed(command))) << command;
    EXPECT_FALSE(table().allowed.contains("plugin:" + group + "|" + command)) << command;
  }
}

}  // namespace
}  // namespace ondrava::permissions
