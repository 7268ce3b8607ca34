/*
 * Checks how a call from a page is allowed or refused. check_call looks the identifier up in a
 * permission table and returns pointers to the grants that fit the page's origin and labels;
 * decide_call uses the table too, then looks for the group and command among those registered, and
 * yields a PluginCall or a CallRefused. ShellGroups derives the registered groups from the
 * built-in table, and decide and describe turn a decision into one line of text that rows can
 * state. Later tests build small tables with grant and open_table to reach cases the built-in
 * table does not have.
 */
#include "permissions/check_call.hpp"

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "table_fixture.hpp"

namespace ondrava::permissions {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

using testing::table;

// The case rows further down store the addresses of these two origins, so they must be named
// objects that outlive the tests.
const CallOrigin local = LocalPage{};
const CallOrigin remote = RemotePage{"https://app.ondrava.com/login.php"};

// The groups the shell registers, each handling the commands the table grants
// it; `without` leaves one command out of its group.
class ShellGroups {
 public:
  // The default names leave out "tray" although the table grants tray commands, which is what lets
  // the tests see a call pass the table and then find no group.
  explicit ShellGroups(std::string_view without = {},
                       std::vector<std::string_view> names = {"path", "event", "window", "webview",
                                                              "app", "resources", "image", "menu",
                                                              "__channel"}) {
    // Indexing creates an empty command list, so a group is registered even if the table grants it
    // nothing.
    for (std::string_view name : names) commands_[name];
    // The loop below adds only commands found in the table, and the channel fetch is called
    // without a grant, so it is added by hand. A caller that leaves "__channel" out of the names
    // gets no such group.
    if (const auto channel = commands_.find("__channel"); channel != commands_.end()) {
      channel->second.push_back("fetch");
    }
    for (const auto& [identifier, grants] : table().allowed) {
      const std::string_view id = identifier;
      // 7 is the length of "plugin:". For "plugin:window|title" the bar is at 13, so the group is
      // the 6 characters "window" and the command is what follows the bar. This relies on the
      // table's keys having that form.
      const std::string_view group = id.substr(7, id.find('|') - 7);
      const auto it = commands_.find(group);
      // Granted commands of an unregistered group are skipped. The comparison with `without` uses
      // the whole identifier, so a command of the same name in another group stays. The stored
      // command is a view into the table's key, so the table must outlive this object.
      if (it != commands_.end() && id != without) it->second.push_back(id.substr(id.find('|') + 1));
    }
    // This comes last because a group made from a list still being filled could miss the commands
    // added afterwards.
    for (const auto& [name, commands] : commands_) groups_.push_back({name, commands});
  }
  // The span points into groups_, so it must not be used after this object is gone.
  std::span<const RegisteredGroup> groups() const { return groups_; }

 private:
  std::map<std::string_view, std::vector<std::string_view>> commands_;
  std::vector<RegisteredGroup> groups_;
};

// One line per outcome, so a table row states the whole expected result.
std::string describe(const CallDecision& decision) {
  // A refusal is shown by its message alone. Anything else must be a PluginCall, as std::get
  // throws on another alternative.
  if (const auto* refused = std::get_if<CallRefused>(&decision)) return refused->message;
  const auto& call = std::get<PluginCall>(decision);
  return "call " + call.group + "|" + call.command + " with " + std::to_string(call.grants.size()) +
         " grants";
}

// Fixes the table to the built-in one and the web view label to "main", so a test varies just the
// identifier, window, origin and groups. The default argument builds a new ShellGroups at each
// call, which is why the loops below make one and pass it in.
std::string decide(std::string_view identifier, std::string_view window, const CallOrigin& origin,
                   const ShellGroups& shell = ShellGroups()) {
  return describe(decide_call(table(), {identifier, window, "main", origin}, shell.groups()));
}

// Needs a "plugin:" prefix and a bar: "plugin:path|join" has its bar at 11, so 4 characters are
// taken, "path".
std::string group_of(std::string_view identifier) {
  return std::string(identifier.substr(7, identifier.find('|') - 7));
}

TEST(CheckCall, EveryGrantedIdentifierReachesOnlyLocalContentInTheMainWindow) {
  for (const auto& [identifier, grants] : table().allowed) {
    SCOPED_TRACE(identifier);
    const auto granted = check_call(table(), identifier, "main", "main", local);
    ASSERT_TRUE(granted.has_value());
    ASSERT_EQ(granted->size(), 1u);
    // Compares addresses, not contents: the result must point at the table's own grant rather than
    // at a copy.
    EXPECT_EQ(granted->front(), &grants.front());
    // The web view label plays no part: the grant names no web view pattern.
    EXPECT_TRUE(check_call(table(), identifier, "main", "anything", local).has_value());

    EXPECT_FALSE(check_call(table(), identifier, "main", "main", remote).has_value());
    // The labels differ from "main" by case, length or one extra character. The sv suffix matters
    // for the last one: without it the view would stop before the NUL, become plain "main" and be
    // granted.
    for (std::string_view window : {"Main"sv, "MAIN"sv, "main2"sv, "mainx"sv, "main "sv, " main"sv,
                                    "mai"sv, ""sv, "main\0"sv}) {
      EXPECT_FALSE(check_call(table(), identifier, window, "main", local).has_value())
          << "window '" << window << "'";
    }
  }
}

// The tray commands show the order of the checks. From the remote page they are refused by the
// table before the group is looked up; from the local page they pass the table, and the missing
// group then gives "plugin tray not found".
TEST(DecideCall, RemotePagesAreRefusedEveryGrantedIdentifierAsSent) {
  const ShellGroups shell;
  for (const auto& [identifier, grants] : table().allowed) {
    EXPECT_EQ(decide(identifier, "main", remote, shell),
              "Command " + identifier + " not allowed by ACL");
    const std::string group = group_of(identifier);
    const std::string command = identifier.substr(identifier.find('|') + 1);
    EXPECT_EQ(decide(identifier, "main", local, shell),
              group == "tray" ? "plugin tray not found"
                              : "call " + group + "|" + command + " with 1 grants");
  }
}

// The expected text is an owning string because one row holds a NUL in its message, which the s
// suffix on its literal preserves.
struct Case {
  std::string_view identifier;
  std::string_view window;
  const CallOrigin* origin;
  std::string expected;
};

TEST(DecideCall, OutcomesByIdentifierWindowAndOrigin) {
  // The wording tells which step refused: "not allowed by ACL" comes from the permission check,
  // while "not found" means that check was passed or did not apply. So "greet" from the local page
  // is not found, whatever the window, but from the remote page it is not allowed. The row with
  // "title\0x" needs its sv suffix, or the identifier would shrink to the granted
  // "plugin:window|title".
  const std::vector<Case> cases{
      {"plugin:window|title", "main", &local, "call window|title with 1 grants"},
      {"plugin:window|title", "main", &remote, "Command plugin:window|title not allowed by ACL"},
      // Known to the window catalogue but granted by no default set.
      {"plugin:window|set_title", "main", &local,
       "Command plugin:window|set_title not allowed by ACL"},
      {"plugin:window|start_dragging", "main", &local,
       "Command plugin:window|start_dragging not allowed by ACL"},
      {"plugin:window|start_dragging", "main", &remote,
       "Command plugin:window|start_dragging not allowed by ACL"},
      {"plugin:window|internal_toggle_maximize", "main", &local,
       "call window|internal_toggle_maximize with 1 grants"},
      {"plugin:window|internal_toggle_maximize", "main", &remote,
       "Command plugin:window|internal_toggle_maximize not allowed by ACL"},
      {"plugin:event|listen", "main", &local, "call event|listen with 1 grants"},
      {"plugin:event|unlisten", "main", &remote,
       "Command plugin:event|unlisten not allowed by ACL"},
      // Granted, but the shell has no tray group.
      {"plugin:tray|new", "main", &local, "plugin tray not found"},
      {"plugin:tray|new", "main", &remote, "Command plugin:tray|new not allowed by ACL"},
      {"plugin:tray|new", "Main", &local, "Command plugin:tray|new not allowed by ACL"},
      // Outside the table altogether.
      {"plugin:app|app_hide", "main", &local, "Command plugin:app|app_hide not allowed by ACL"},
      {"plugin:app|app_hide", "main", &remote, "Command plugin:app|app_hide not allowed by ACL"},
      {"plugin:webview|print", "main", &local, "Command plugin:webview|print not allowed by ACL"},
      {"plugin:webview|print", "other", &local, "Command plugin:webview|print not allowed by ACL"},
      {"plugin:webview|print", "main", &remote, "Command plugin:webview|print not allowed by ACL"},
      // Near misses of a key are refused with the identifier exactly as sent.
      {"plugin:window|Title", "main", &local, "Command plugin:window|Title not allowed by ACL"},
      {"plugin:Window|title", "main", &local, "Command plugin:Window|title not allowed by ACL"},
      {"plugin:window|title ", "main", &local, "Command plugin:window|title  not allowed by ACL"},
      {" plugin:window|title", "main", &remote, "Command  plugin:window|title not allowed by ACL"},
      {"plugin:window|title\n", "main", &local, "Command plugin:window|title\n not allowed by ACL"},
      {"plugin:window|title\0x"sv, "main", &local,
       "Command plugin:window|title\0x not allowed by ACL"s},
      // Without "plugin:" it names one of the application's own commands, of
      // which there are none.
      {"greet", "main", &local, "Command greet not found"},
      {"greet", "main", &remote, "Command greet not allowed by ACL"},
      {"greet", "other", &local, "Command greet not found"},
      {"PLUGIN:window|title", "main", &local, "Command PLUGIN:window|title not found"},
      {"PLUGIN:window|title", "main", &remote, "Command PLUGIN:window|title not allowed by ACL"},
      {"plugin", "main", &local, "Command plugin not found"},
      {"", "main", &local, "Command  not found"},
      {"", "main", &remote, "Command  not allowed by ACL"},
      // Malformed plugin identifiers never match a key.
      {"plugin:", "main", &local, "Command plugin: not allowed by ACL"},
      {"plugin:window", "main", &local, "Command plugin:window not allowed by ACL"},
      {"plugin:|title", "main", &local, "Command plugin:|title not allowed by ACL"},
      {"plugin:window|", "main", &local, "Command plugin:window| not allowed by ACL"},
      {"plugin:window||title", "main", &local, "Command plugin:window||title not allowed by ACL"},
      {"plugin:window|title|x", "main", &local, "Command plugin:window|title|x not allowed by ACL"},
      // The bridge script's channel fetch never meets the table.
      {"plugin:__channel|fetch", "main", &local, "call __channel|fetch with 0 grants"},
      {"plugin:__channel|fetch", "main", &remote, "call __channel|fetch with 0 grants"},
      {"plugin:__channel|fetch", "other", &local, "call __channel|fetch with 0 grants"},
      {"plugin:__channel|fetch|x", "main", &local,
       "Command plugin:__channel|fetch|x not allowed by ACL"},
      {"plugin:__channel|fetchx", "main", &remote,
       "Command plugin:__channel|fetchx not allowed by ACL"},
      {"plugin:__channel|Fetch", "main", &local,
       "Command plugin:__channel|Fetch not allowed by ACL"},
  };
  const ShellGroups shell;
  for (const Case& c : cases) {
    EXPECT_EQ(decide(c.identifier, c.window, *c.origin, shell), c.expected)
        << "identifier '" << c.identifier << "' window '" << c.window << "'";
  }
}

TEST(DecideCall, HugeIdentifiersAreRefusedWhole) {
  // 1 << 20 is 1,048,576 characters; the message must repeat them all, without cutting the
  // identifier short.
  const std::string huge_plugin = "plugin:window|" + std::string(1 << 20, 'a');
  EXPECT_EQ(decide(huge_plugin, "main", local), "Command " + huge_plugin + " not allowed by ACL");
  // It consists of bars but lacks the "plugin:" prefix, so it is handled as one of the
  // application's own commands and is not split.
  const std::string huge_own(1 << 20, '|');
  EXPECT_EQ(decide(huge_own, "main", local), "Command " + huge_own + " not found");
  EXPECT_EQ(decide(huge_own, "main", remote), "Command " + huge_own + " not allowed by ACL");
}

TEST(DecideCall, GroupsTheShellLacksOrThatLackTheCommand) {
  // The table still grants this identifier, so the call gets past the permission check and fails
  // at the group, which lacks the command. The message then names the bare command instead of the
  // full identifier.
  const ShellGroups without_shell_version("plugin:app|shell_version");
  EXPECT_EQ(decide("plugin:app|shell_version", "main", local, without_shell_version),
            "Command shell_version not found");
  // Leaving one command out must not disturb the others in its group.
  EXPECT_EQ(decide("plugin:app|version", "main", local, without_shell_version),
            "call app|version with 1 grants");

  // The channel fetch needs no grant, but its group must still be registered; the refusal
  // therefore names the missing plugin, even for a remote page.
  const ShellGroups without_channel(
      {}, {"path", "event", "window", "webview", "app", "resources", "image", "menu"});
  EXPECT_EQ(decide("plugin:__channel|fetch", "main", remote, without_channel),
            "plugin __channel not found");

  const ShellGroups with_tray({}, {"tray"});
  EXPECT_EQ(decide("plugin:tray|set_icon", "main", local, with_tray),
            "call tray|set_icon with 1 grants");
}

TEST(DecideCall, PassingCallsCarryTheTablesGrants) {
  // The temporary ShellGroups lasts until the end of this statement. The checks below read just
  // the grants, which point into the table and not into the groups.
  const auto decision =
      decide_call(table(), {"plugin:path|join", "main", "main", local}, ShellGroups().groups());
  const auto* call = std::get_if<PluginCall>(&decision);
  ASSERT_NE(call, nullptr);
  ASSERT_EQ(call->grants.size(), 1u);
  EXPECT_EQ(call->grants.front(), &table().allowed.at("plugin:path|join").front());
}

CommandGrant grant(GrantOrigin origin, std::vector<std::string_view> windows,
                   std::vector<std::string_view> webviews = {}) {
  CommandGrant result{std::move(origin), {}, {}, std::nullopt};
  // The compile result is dereferenced unchecked, here and for the web views, so callers must pass
  // well-formed patterns.
  for (std::string_view w : windows) result.window_patterns.push_back(*WildcardPattern::compile(w));
  for (std::string_view w : webviews) {
    result.webview_patterns.push_back(*WildcardPattern::compile(w));
  }
  return result;
}

// Tables other than the built-in one: a grant per identifier for any window.
PermissionTable open_table(std::vector<std::string> identifiers) {
  PermissionTable open;
  for (std::string& identifier : identifiers) {
    // Indexing creates the key's list and one grant is added to it, open to local pages in windows
    // of any label. An identifier passed twice would end up with two grants.
    open.allowed[std::move(identifier)].push_back(grant(LocalContent{}, {"*"}));
  }
  return open;
}

// The table is searched for the whole identifier, and the split comes after.
// "plugin:window|title|extra" thus needs a grant under that full key, yet calls "title" in
// "window" and drops "extra". With no bar, or with two bars side by side, the command is empty,
// which leaves two spaces in "Command  not found".
TEST(DecideCall, SplitsPluginIdentifiersAtTheFirstTwoBars) {
  const PermissionTable open = open_table({"plugin:window|title|extra", "plugin:window",
                                           "plugin:|title", "plugin:window||title", "plugin:"});
  const ShellGroups shell;
  const std::vector<std::pair<std::string_view, std::string>> cases{
      {"plugin:window|title|extra", "call window|title with 1 grants"},
      {"plugin:window", "Command  not found"},
      {"plugin:|title", "plugin  not found"},
      {"plugin:window||title", "Command  not found"},
      {"plugin:", "plugin  not found"},
  };
  for (const auto& [identifier, expected] : cases) {
    EXPECT_EQ(describe(decide_call(open, {identifier, "w", "v", local}, shell.groups())), expected)
        << identifier;
  }
}

TEST(DecideCall, OwnCommandsMeetTheTableWhenTheTableSaysSo) {
  PermissionTable checked = open_table({"greet"});
  // With this set, a local call to an own command needs a grant as well. "wave" has none and is
  // refused by the table; "greet" has one and gets as far as "not found", since no such command
  // exists. From the remote page "greet" stays refused, because its grant is for local content.
  checked.own_commands_checked = true;
  const ShellGroups shell;
  EXPECT_EQ(describe(decide_call(checked, {"wave", "main", "main", local}, shell.groups())),
            "Command wave not allowed by ACL");
  EXPECT_EQ(describe(decide_call(checked, {"greet", "main", "main", local}, shell.groups())),
            "Command greet not found");
  EXPECT_EQ(describe(decide_call(checked, {"greet", "main", "main", remote}, shell.groups())),
            "Command greet not allowed by ACL");
}

// Grants of other kinds than the built-in table's: selected by origin and by
// window or web view label, returned in table order.
TEST(CheckCall, SelectsGrantsByOriginAndLabelsInTableOrder) {
  PermissionTable mixed;
  auto& grants = mixed.allowed["plugin:window|title"];
  grants.push_back(
      grant(RemoteUrl{*WildcardPattern::compile("https://app.ondrava.com/*")}, {"main"}));
  grants.push_back(grant(LocalContent{}, {"side"}, {"panel-*"}));
  grants.push_back(grant(LocalContent{}, {"*"}));

  struct Row {
    std::string_view window;
    std::string_view webview;
    CallOrigin origin;
    std::vector<std::size_t> selected;  // empty: refused
  };
  // Grant 1 is selected if either label fits: window "side" does so with web view "x", and web
  // view "panel-3" does so with window "other". Grant 2 takes any window, so it joins in both
  // rows. The remote grant's pattern has a slash right after the host, so a host that merely
  // begins with the same name does not match.
  const std::vector<Row> rows{
      {"main", "main", RemotePage{"https://app.ondrava.com/clients.php"}, {0}},
      {"main", "main", RemotePage{"https://app.ondrava.com.evil.net/"}, {}},
      {"main", "main", RemotePage{"https://evil.net/https://app.ondrava.com/"}, {}},
      {"other", "main", RemotePage{"https://app.ondrava.com/clients.php"}, {}},
      {"side", "x", LocalPage{}, {1, 2}},
      {"other", "panel-3", LocalPage{}, {1, 2}},
      {"other", "x", LocalPage{}, {2}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.window) + " / " + std::string(row.webview));
    const auto result =
        check_call(mixed, "plugin:window|title", row.window, row.webview, row.origin);
    // A call that no grant fits must give a result without a value, not an empty list.
    if (row.selected.empty()) {
      EXPECT_FALSE(result.has_value());
      continue;
    }
    ASSERT_TRUE(result.has_value());
    std::vector<const CommandGrant*> expected;
    // The pointers are taken once the three grants are in place; adding another to the vector
    // could move them. Comparing whole vectors also checks the order.
    for (std::size_t index : row.selected) expected.push_back(&grants[index]);
    EXPECT_EQ(*result, expected);
  }
}

}  // namespace
}  // namespace ondrava::permissions
