/*
 * Exercises the shell's built-in command groups, mostly by sending commands named
 * "plugin:group|command" through the fixture and checking the answer or the exact refusal text. A
 * fixture test calls start() first; after that ok() yields a command's result and refused() its
 * error message. The fake backend is the shared state: tests set window state, cursor or decoder
 * results on it, raise its events as the system would, and then read back the scripts, menus and
 * toggles it recorded. Path rules and accelerator parsing are plain functions, so their tests call
 * them directly with tables of cases.
 */
#include "shell/groups/groups.hpp"

#include <set>

#include "shell/command_lists.hpp"
#include "shell/path_rules.hpp"
#include "shell_fixture.hpp"

namespace ondrava::shell::test {
namespace {

using Groups = ShellFixture;

// Builds the same kind of name from two sources, the descriptor's permission table and the
// builtin_groups lists, and compares them as sets. A command added to one source but not the other
// fails here, so both have to change together.
TEST(CommandLists, EqualThePermissionTableLessTray) {
  auto descriptor = build_app_descriptor();
  ASSERT_TRUE(descriptor);
  std::set<std::string> from_table;
  for (const auto& [identifier, grants] : descriptor->permissions.allowed) {
    // The tray identifiers are left out because builtin_groups has no tray list; kept in, they
    // would make the two sets differ.
    if (!identifier.starts_with("plugin:tray|")) from_table.insert(identifier);
  }
  std::set<std::string> from_groups;
  for (const auto& [group, commands] : builtin_groups) {
    for (auto command : commands) {
      // insert() reports through second whether the name was new. The set alone would swallow a
      // command listed twice, so the duplicate has to be caught at this point.
      bool fresh =
          from_groups.insert("plugin:" + std::string(group) + "|" + std::string(command)).second;
      EXPECT_TRUE(fresh) << group << " lists " << command << " twice";
    }
  }
  EXPECT_EQ(from_groups, from_table);
  // The equality above still holds if a command is added to or dropped from both sources. The
  // fixed count catches that, and has to be updated with the lists.
  EXPECT_EQ(from_groups.size(), 80u);
}

// Comparing vectors makes registration order part of the contract, not just membership. Each
// registered group must also report its commands in the same order as its entry in builtin_groups.
TEST_F(Groups, RegisteredInOrderEachHandlingItsList) {
  start();
  std::vector<std::string_view> expected = {"path",      "event", "window", "webview",  "app",
                                            "resources", "image", "menu",   "__channel"};
  EXPECT_EQ(app->group_names(), expected);
  for (const auto& [name, commands] : builtin_groups) {
    const CommandGroup* group = app->group(name);
    // Stops the test before the null pointer would be dereferenced on the next line.
    ASSERT_NE(group, nullptr) << name;
    EXPECT_TRUE(std::ranges::equal(group->commands(), commands)) << name;
  }
}

// One input with its expected result under each path style. The answer of is_absolute is written
// as "true" or "false" so that it fits the same string columns as the other operations.
struct PathCase {
  std::string_view operation;
  std::string input;
  std::string posix;
  std::string windows;
};

// Runs each row under both styles, whatever system the test runs on. A backslash is an ordinary
// character in posix style, so "C:\a\..\..\b" is one name there and comes back unchanged, while
// windows style climbs to the drive root, stops, and gives "C:\b". Windows style accepts both
// slashes: normalize rewrites them as backslashes, but dirname keeps those of its input, so
// "/a/b/c" gives "/a/b". A bare "C:" names a drive without a root, hence "C:.".
TEST(PathRules, BothPlatformsRules) {
  const std::vector<PathCase> cases = {
      {"normalize", "", ".", "."},
      {"normalize", "/a//b/./c/../d/", "/a/b/d/", "\\a\\b\\d\\"},
      {"normalize", "a/../../b", "../b", "..\\b"},
      {"normalize", "/../x", "/x", "\\x"},
      {"normalize", "C:\\a\\..\\..\\b", "C:\\a\\..\\..\\b", "C:\\b"},
      {"normalize", "C:", "C:", "C:."},
      {"normalize", "\\\\server\\share\\x\\..\\y", "\\\\server\\share\\x\\..\\y",
       "\\\\server\\share\\y"},
      {"dirname", "/a/b/c", "/a/b", "/a/b"},
      {"dirname", "/a/b/c/", "/a/b", "/a/b"},
      {"dirname", "\\a\\b\\c", ".", "\\a\\b"},
      {"dirname", "a", ".", "."},
      {"dirname", "/", "/", "/"},
      {"dirname", "C:\\x", ".", "C:\\"},
      {"dirname", "C:x", ".", "C:"},
      {"basename", "/a/b/c.txt", "c.txt", "c.txt"},
      {"basename", "C:\\dir\\file.md", "C:\\dir\\file.md", "file.md"},
      {"basename", "/a/b/", "b", "b"},
      {"basename", "/", "", ""},
      {"extname", "index.html", ".html", ".html"},
      {"extname", "archive.tar.gz", ".gz", ".gz"},
      {"extname", ".profile", "", ""},
      {"extname", "..", "", ""},
      {"extname", "name.", ".", "."},
      {"extname", "dir.d/file", "", ""},
      {"extname", "dir.d\\file", ".d\\file", ""},
      {"is_absolute", "/etc", "true", "true"},
      {"is_absolute", "etc", "false", "false"},
      {"is_absolute", "C:\\x", "false", "true"},
      {"is_absolute", "C:x", "false", "false"},
      {"is_absolute", "\\\\srv\\share", "false", "true"},
  };
  for (const auto& c : cases) {
    for (PathStyle style : {PathStyle::posix, PathStyle::windows}) {
      std::string got;
      // The operation is picked by its text, and a name that matches none of the five leaves got
      // empty. A new operation therefore needs its own line here as well as its rows.
      if (c.operation == "normalize") got = path_normalize(c.input, style);
      if (c.operation == "dirname") {
        got = path_dirname(style == PathStyle::windows && c.input == "/" ? "/" : c.input, style);
      }
      if (c.operation == "basename") got = path_basename(c.input, std::nullopt, style);
      if (c.operation == "extname") got = path_extname(c.input, style);
      if (c.operation == "is_absolute") got = path_is_absolute(c.input, style) ? "true" : "false";
      EXPECT_EQ(got, style == PathStyle::posix ? c.posix : c.windows)
          << c.operation << "(" << c.input << ") "
          << (style == PathStyle::posix ? "posix" : "windows");
    }
  }
  // The given extension is removed only if something is left in front of it: "page.html" becomes
  // "page", but a file called just ".html" keeps its whole name.
  EXPECT_EQ(path_basename("/a/page.html", ".html", PathStyle::posix), "page");
  EXPECT_EQ(path_basename("/a/.html", ".html", PathStyle::posix), ".html");
}

// Shows how the two functions differ. Join glues the parts together and normalizes, so a later
// part with a leading slash does not start over: "a" and "/b" give "a/b". Resolve starts over at
// an absolute part and falls back on the base folder when no part is absolute.
TEST(PathRules, JoinAndResolve) {
  using Parts = std::vector<std::string>;
  // The "../c" cancels "b", and the empty last part adds neither a name nor a trailing slash.
  EXPECT_EQ(path_join(Parts{"/a", "b", "../c", ""}, PathStyle::posix), "/a/c");
  EXPECT_EQ(path_join(Parts{}, PathStyle::posix), ".");
  EXPECT_EQ(path_join(Parts{"a", "/b"}, PathStyle::posix), "a/b");
  EXPECT_EQ(path_join(Parts{"C:\\a", "b/c"}, PathStyle::windows), "C:\\a\\b\\c");

  EXPECT_EQ(path_resolve(Parts{"a", "b"}, "/home/u", PathStyle::posix), "/home/u/a/b");
  // "/z" is the last absolute part, so the base, "/x" and "y" are all discarded. The trailing
  // slash of "w/" is dropped too, leaving "/z/w".
  EXPECT_EQ(path_resolve(Parts{"/x", "y", "/z", "w/"}, "/home/u", PathStyle::posix), "/z/w");
  EXPECT_EQ(path_resolve(Parts{}, "/home/u", PathStyle::posix), "/home/u");
  // Three steps up from "/a" reach the root after the first; the other two have no effect, so the
  // result stays "/".
  EXPECT_EQ(path_resolve(Parts{"..", "..", ".."}, "/a", PathStyle::posix), "/");
  EXPECT_EQ(path_resolve(Parts{"a", "b"}, "C:\\Users\\u", PathStyle::windows),
            "C:\\Users\\u\\a\\b");
  // "\top" has a root but no drive. It takes the drive from the base "D:\work" and drops the
  // folder, giving "D:\top\x".
  EXPECT_EQ(path_resolve(Parts{"\\top", "x"}, "D:\\work", PathStyle::windows), "D:\\top\\x");
  EXPECT_EQ(path_resolve(Parts{"E:\\", "x/"}, "D:\\work", PathStyle::windows), "E:\\x");
  // "E:x" is relative to a drive other than the base's, so it is placed at the root of E:. In the
  // next case the drive matches the base, so "D:x" continues from the folder "D:\work".
  EXPECT_EQ(path_resolve(Parts{"E:x"}, "D:\\work", PathStyle::windows), "E:\\x");
  EXPECT_EQ(path_resolve(Parts{"D:x"}, "D:\\work", PathStyle::windows), "D:\\work\\x");
}

// Covers the path commands as a page calls them: base folders come from the backend, and arguments
// of the wrong type are refused with a message that names the argument.
TEST_F(Groups, PathCommandsUseTheBackendsFolders) {
  start();
  EXPECT_EQ(ok("plugin:path|resolve_directory", {{"directory", "home"}}), "/home/user");
  // The optional path is appended to the folder and normalized, so "docs/.." cancels out before
  // the answer is given.
  EXPECT_EQ(ok("plugin:path|resolve_directory", {{"directory", "home"}, {"path", "docs/../a.txt"}}),
            "/home/user/a.txt");
  // Two different refusals: "music" is a known directory name for which this backend has no
  // folder, while "../etc" is not a known name at all. The argument is looked up as a name and not
  // treated as a path.
  EXPECT_EQ(refused("plugin:path|resolve_directory", {{"directory", "music"}}),
            "the music directory is not available on this system");
  EXPECT_EQ(refused("plugin:path|resolve_directory", {{"directory", "../etc"}}),
            "unknown directory \"../etc\"");
  EXPECT_EQ(ok("plugin:path|join", {{"paths", {"/a", "b"}}}), "/a/b");
  // A single element of the wrong type refuses the whole array; the number is neither skipped nor
  // converted to text.
  EXPECT_EQ(refused("plugin:path|join", {{"paths", {"/a", 3}}}),
            "argument \"paths\" must be an array of strings");
  EXPECT_EQ(ok("plugin:path|basename", {{"path", "/x/y.txt"}, {"ext", ".txt"}}), "y");
  EXPECT_EQ(ok("plugin:path|is_absolute", {{"path", "/x"}}), true);
  EXPECT_EQ(refused("plugin:path|dirname", {{"path", 5}}), "argument \"path\" must be a string");
}

// Follows an event from emit to the script that runs in the page. Most checks count entries in
// backend.scripts, where a command adds one script for its own answer and one more for a delivery
// to the page, so before is taken again whenever a new count begins.
TEST_F(Groups, EventsReachListeningPagesAndFileDropsReachTheirWindow) {
  start();
  WindowId main = main_window();
  // The handler number 11 is chosen by the page and comes back in the delivery script. The event
  // id is chosen by the shell and is what unlisten needs later.
  auto event_id = ok("plugin:event|listen", {{"event", "greeting"}, {"handler", 11}});
  ASSERT_TRUE(event_id.is_number_unsigned());
  ok("plugin:event|listen", {{"event", std::string(file_drop_event)}, {"handler", 12}});

  std::size_t before = backend.scripts.size();
  ok("plugin:event|emit", {{"event", "greeting"}, {"payload", {{"text", "</script>"}}}});
  // The delivery precedes the answer to emit.
  ASSERT_EQ(backend.scripts.size(), before + 2);
  // The delivery sits at index before because it is recorded ahead of the answer to emit.
  const std::string& delivery = backend.scripts[before].script;
  EXPECT_TRUE(delivery.starts_with("window.__ondrava&&window.__ondrava.deliver(\"" +
                                   std::string(page_token) + "\",11,"))
      << delivery;
  // The payload holds "</script>", and that text inside an inline script would end the script
  // element in HTML. The sequence "</" must therefore not appear unescaped in the delivery.
  EXPECT_EQ(delivery.find("</"), std::string::npos);

  // Events sent to another label do not reach this window.
  before = backend.scripts.size();
  ok("plugin:event|emit_to", {{"target", "other"}, {"event", "greeting"}, {"payload", 1}});
  EXPECT_EQ(backend.scripts.size(), before + 1);
  // before is not taken again here, so the three scripts are one answer for "other" plus a
  // delivery and an answer for "main".
  ok("plugin:event|emit_to", {{"target", "main"}, {"event", "greeting"}, {"payload", 1}});
  EXPECT_EQ(backend.scripts.size(), before + 3);

  // The enter is needed first, since a drop with no open drag is not reported. The count is taken
  // after it so that only the drop is measured.
  backend.events()->on_file_drop(main, FileDropEvent{DropPhase::enter, {"/tmp/a.pdf"}, 3, 4});
  before = backend.scripts.size();
  backend.events()->on_file_drop(main, FileDropEvent{DropPhase::drop, {"/tmp/a.pdf"}, 3, 4});
  // One script and not two: the backend raised this event itself, so there is no command to
  // answer.
  ASSERT_EQ(backend.scripts.size(), before + 1);
  EXPECT_NE(backend.scripts.back().script.find("\"paths\":[\"/tmp/a.pdf\"]"), std::string::npos)
      << backend.scripts.back().script;

  // A listener inside the shell hears it too.
  int heard = 0;
  app->events().listen_host(std::string(file_drop_event), [&](const nlohmann::json&) { ++heard; });
  backend.events()->on_file_drop(main, FileDropEvent{DropPhase::enter, {"/tmp/b"}, 0, 0});
  EXPECT_EQ(heard, 1);

  ok("plugin:event|unlisten", {{"event", "greeting"}, {"event_id", event_id}});
  before = backend.scripts.size();
  ok("plugin:event|emit", {{"event", "greeting"}});
  // With the listener gone, emit still succeeds but adds only its own answer.
  EXPECT_EQ(backend.scripts.size(), before + 1);

  EXPECT_EQ(refused("plugin:event|listen", {{"event", "bad name!"}, {"handler", 1}}),
            "Event names must be 1 to 256 characters: alphanumeric, `-`, `/`, `:` and `_`.");
  EXPECT_EQ(refused("plugin:event|listen", {{"event", "x"}, {"handler", -1}}),
            "argument \"handler\" must be a non-negative integer");
}

// Reads window state that the test has put into the backend, then checks the commands that change
// it or are refused. Queries that pass no label are answered for the main window; a label that
// matches no window is refused.
TEST_F(Groups, WindowQueriesAndTheMaximiseToggle) {
  start();
  WindowId main = main_window();
  backend.states[main].inner = PhysicalRect{100, 50, 1280, 820};
  backend.states[main].scale_factor = 1.25;
  EXPECT_EQ(ok("plugin:window|inner_size"), (nlohmann::json{{"width", 1280}, {"height", 820}}));
  EXPECT_EQ(ok("plugin:window|inner_position"), (nlohmann::json{{"x", 100}, {"y", 50}}));
  EXPECT_EQ(ok("plugin:window|scale_factor"), 1.25);
  EXPECT_EQ(ok("plugin:window|is_maximized"), false);
  EXPECT_EQ(ok("plugin:window|theme"), "light");
  EXPECT_EQ(ok("plugin:window|primary_monitor")["name"], "Primary");
  // A point outside the monitors is a valid question with the answer null, while a cursor position
  // the backend cannot give is a refusal. Callers have to handle the two differently.
  EXPECT_EQ(ok("plugin:window|monitor_from_point", {{"x", 5000}, {"y", 0}}), nullptr);
  EXPECT_EQ(refused("plugin:window|cursor_position"), "the cursor position is not available");
  backend.cursor = PhysicalPosition{3, 4};
  EXPECT_EQ(ok("plugin:window|cursor_position"), (nlohmann::json{{"x", 3.0}, {"y", 4.0}}));
  EXPECT_EQ(refused("plugin:window|title", {{"label", "nope"}}), "window \"nope\" not found");

  ok("plugin:window|internal_toggle_maximize");
  // toggled records the windows the backend was asked to toggle, so this proves that the request
  // arrived once and for the right window.
  EXPECT_EQ(backend.toggled, std::vector<WindowId>{main});
  EXPECT_EQ(ok("plugin:window|is_maximized"), true);
  // A window that may not be maximized makes the command succeed without effect: the page gets no
  // error, and toggled still holds only the earlier entry.
  backend.states[main].maximizable = false;
  ok("plugin:window|internal_toggle_maximize");
  EXPECT_EQ(backend.toggled.size(), 1u);

  // Commands that belong to another platform are still registered, and refuse with the platform's
  // name instead of looking like unknown commands.
  EXPECT_EQ(refused("plugin:window|activity_name"),
            "activity_name exists only on Android, not on this operating system");
  EXPECT_EQ(refused("plugin:window|scene_identifier"),
            "scene_identifier exists only on iOS, not on this operating system");

  EXPECT_EQ(ok("plugin:webview|get_all_webviews"),
            nlohmann::json::parse(R"([{"label":"main","window_label":"main"}])"));
  EXPECT_EQ(ok("plugin:webview|webview_size"), (nlohmann::json{{"width", 1280}, {"height", 820}}));
  // Comparing the log size before and after shows that the devtools command answers null without
  // adding an entry to the backend's log.
  std::size_t before = backend.log.size();
  EXPECT_EQ(ok("plugin:webview|internal_toggle_devtools"), nullptr);
  EXPECT_EQ(backend.log.size(), before);
}

// A picture stays in the shell's resource table and the page holds only its number, the rid. The
// test creates pictures by several routes, reads them back through the rid, and checks that a
// closed rid is dead.
TEST_F(Groups, ImagesAndResourceHandles) {
  start();
  // Two by three pixels at four bytes each need exactly 24 bytes, which is also the length read
  // back below.
  auto rid = ok("plugin:image|new",
                {{"rgba", std::vector<int>(2 * 3 * 4, 9)}, {"width", 2}, {"height", 3}});
  ASSERT_TRUE(rid.is_number_unsigned());
  EXPECT_EQ(ok("plugin:image|size", {{"rid", rid}}), (nlohmann::json{{"width", 2}, {"height", 3}}));
  EXPECT_EQ(ok("plugin:image|rgba", {{"rid", rid}}), nlohmann::json(std::vector<int>(24, 9)));

  EXPECT_EQ(refused("plugin:image|new", {{"rgba", {1, 2, 3}}, {"width", 2}, {"height", 3}}),
            "argument \"rgba\" must hold width x height x 4 bytes");
  // The length is right for one pixel (1 x 1 x 4), so only the value 256, one past the largest
  // byte, can cause this refusal.
  EXPECT_EQ(refused("plugin:image|new", {{"rgba", {256, 0, 0, 0}}, {"width", 1}, {"height", 1}}),
            "argument \"rgba\" must be an array of bytes");
  // The empty array would fail the length check as well. The message shows that the sides are
  // checked first, before a byte count is worked out from them.
  EXPECT_EQ(refused("plugin:image|new",
                    {{"rgba", nlohmann::json::array()}, {"width", 100000}, {"height", 100000}}),
            "an image must be between 1 and 8192 pixels on each side");

  auto bytes = testing::encode_test_picture(4, 1, 200);
  auto decoded = ok("plugin:image|from_bytes", {{"bytes", bytes}});
  EXPECT_EQ(ok("plugin:image|size", {{"rid", decoded}}),
            (nlohmann::json{{"width", 4}, {"height", 1}}));
  EXPECT_EQ(refused("plugin:image|from_bytes", {{"bytes", {1, 2, 3}}}),
            "the image cannot be decoded: not a picture in the test format");
  // rfind with position 0 returns 0 only if the message starts with this text. The rest of the
  // message is left open.
  EXPECT_EQ(refused("plugin:image|from_path", {{"path", "/nonexistent/x.png"}})
                .rfind("cannot read \"/nonexistent/x.png\"", 0),
            0u);

  // A big decoded picture keeps its pixels on the host side.
  auto big = ok("plugin:image|from_bytes", {{"bytes", testing::encode_test_picture(255, 255, 1)}});
  EXPECT_EQ(ok("plugin:image|size", {{"rid", big}}),
            (nlohmann::json{{"width", 255}, {"height", 255}}));
  EXPECT_EQ(ok("plugin:image|rgba", {{"rid", big}}).size(), 255u * 255 * 4);

  // Puts the picture straight into the resource table, bypassing the image commands. It needs 2048
  // x 1024 x 4 = 8388608 bytes, twice what the rgba command will return, so the picture can exist
  // while its pixels are refused.
  auto huge = app->resources().add(std::make_shared<const Picture>(
      Picture{std::vector<std::uint8_t>(2048u * 1024 * 4, 0), 2048, 1024}));
  ASSERT_TRUE(huge);
  EXPECT_EQ(refused("plugin:image|rgba", {{"rid", *huge}}),
            "the image is too large to return its pixels: more than 4194304 bytes");

  // After closing, using the rid and closing it a second time give the same refusal as a number
  // that was never handed out.
  ok("plugin:resources|close", {{"rid", rid}});
  EXPECT_EQ(refused("plugin:image|size", {{"rid", rid}}),
            "resource " + rid.dump() + " does not exist or has been closed");
  EXPECT_EQ(refused("plugin:resources|close", {{"rid", rid}}),
            "resource " + rid.dump() + " does not exist or has been closed");
  // 1ull << 40 does not fit in 32 bits. The full number in the message shows that it was not cut
  // down to a smaller rid on the way.
  EXPECT_EQ(refused("plugin:resources|close", {{"rid", 1ull << 40}}),
            "resource 1099511627776 does not exist or has been closed");
}

// Builds a menu, edits it through rids, shows it on the backend and activates its items. The steps
// depend on each other: the positions used near the end are only right after the insert and the
// removal in the middle.
TEST_F(Groups, MenusFormATreeShownThroughTheBackend) {
  start();
  WindowId main = main_window();
  auto menu = ok(
      "plugin:menu|new",
      {{"kind", "Menu"},
       {"items",
        {{{"kind", "MenuItem"}, {"id", "open"}, {"text", "Open"}, {"accelerator", "CmdOrCtrl+O"}},
         {{"kind", "Separator"}},
         {{"kind", "Check"}, {"id", "wrap"}, {"text", "Wrap"}, {"checked", true}}}}});
  auto rid = menu["rid"];
  auto items = ok("plugin:menu|items", {{"rid", rid}});
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0]["text"], "Open");
  EXPECT_EQ(items[0]["accelerator"], "CmdOrCtrl+O");
  EXPECT_EQ(items[1]["kind"], "Separator");
  EXPECT_EQ(items[2]["checked"], true);

  auto submenu = ok("plugin:menu|new", {{"kind", "Submenu"}, {"text", "More"}});
  // The order becomes Open, More, Separator, Wrap, which is why later checks expect four items.
  ok("plugin:menu|insert", {{"rid", rid}, {"items", {submenu["rid"]}}, {"position", 1}});
  EXPECT_EQ(ok("plugin:menu|items", {{"rid", rid}})[1]["text"], "More");
  // A menu cannot be put inside itself, directly or through a submenu.
  EXPECT_EQ(refused("plugin:menu|append", {{"rid", submenu["rid"]}, {"items", {rid}}}),
            "a menu cannot contain itself");
  // The direct case. The check before it is the indirect one, where the menu already holds the
  // submenu and would be added to it, closing a loop.
  EXPECT_EQ(refused("plugin:menu|append", {{"rid", rid}, {"items", {rid}}}),
            "a menu cannot contain itself");
  // The position is checked even though there is nothing to insert.
  EXPECT_EQ(refused("plugin:menu|insert",
                    {{"rid", rid}, {"items", nlohmann::json::array()}, {"position", 99}}),
            "position 99 is past the end of the menu (4 items)");

  // The rid names the item inside the menu and not a copy: disabling it here is what makes its
  // activation silent further down.
  auto open = ok("plugin:menu|get", {{"rid", rid}, {"id", "open"}});
  ok("plugin:menu|set_text", {{"rid", open["rid"]}, {"text", "Open..."}});
  EXPECT_EQ(ok("plugin:menu|text", {{"rid", open["rid"]}}), "Open...");
  ok("plugin:menu|set_enabled", {{"rid", open["rid"]}, {"enabled", false}});
  EXPECT_EQ(ok("plugin:menu|is_enabled", {{"rid", open["rid"]}}), false);
  EXPECT_EQ(refused("plugin:menu|set_accelerator", {{"rid", open["rid"]}, {"accelerator", "Ctrl+"}})
                .rfind("invalid accelerator", 0),
            0u);
  ok("plugin:menu|set_accelerator", {{"rid", open["rid"]}, {"accelerator", "Shift+F5"}});
  EXPECT_EQ(refused("plugin:menu|is_checked", {{"rid", open["rid"]}}),
            "only Check items can be checked");

  EXPECT_EQ(ok("plugin:menu|set_as_window_menu", {{"rid", rid}}), nullptr);
  ASSERT_TRUE(backend.window_menus[main].has_value());
  EXPECT_EQ(backend.window_menus[main]->children.size(), 4u);
  // Changes after the menu is shown are shown too.
  ok("plugin:menu|remove_at", {{"rid", rid}, {"position", 1}});
  EXPECT_EQ(backend.window_menus[main]->children.size(), 3u);

  // Choosing the check item toggles it and tells the page which item it was.
  auto wrap = ok("plugin:menu|get", {{"rid", rid}, {"id", "wrap"}});
  ok("plugin:event|listen", {{"event", std::string(menu_event)}, {"handler", 5}});
  // The backend knows items by number, while the page knows them by the text id it chose. After
  // the removal the order is Open, Separator, Wrap, so index 2 is the check item.
  std::uint64_t wrap_number = backend.window_menus[main]->children[2].id;
  std::size_t before = backend.scripts.size();
  backend.events()->on_menu_activated(main, wrap_number);
  ASSERT_EQ(backend.scripts.size(), before + 1);
  EXPECT_NE(backend.scripts.back().script.find("\"id\":\"wrap\""), std::string::npos);
  // Wrap was created checked, so one activation leaves it unchecked.
  EXPECT_EQ(ok("plugin:menu|is_checked", {{"rid", wrap["rid"]}}), false);
  // A disabled item reports nothing.
  before = backend.scripts.size();
  // Index 0 is Open, which was disabled through its rid above.
  backend.events()->on_menu_activated(main, backend.window_menus[main]->children[0].id);
  EXPECT_EQ(backend.scripts.size(), before);

  ok("plugin:menu|popup", {{"rid", rid}, {"at", {{"x", 10}, {"y", 20}}}});
  EXPECT_EQ(backend.popups.size(), 1u);
  auto defaults = ok("plugin:menu|create_default");
  EXPECT_GE(ok("plugin:menu|items", {{"rid", defaults["rid"]}}).size(), 3u);
  EXPECT_EQ(ok("plugin:menu|set_as_app_menu", {{"rid", defaults["rid"]}}), nullptr);
  // The answer is the rid of the menu being replaced, so a page can put it back; the first call
  // had nothing to replace and got null.
  EXPECT_EQ(ok("plugin:menu|set_as_app_menu", {{"rid", rid}}), defaults["rid"]);

  EXPECT_EQ(refused("plugin:menu|set_as_help_menu_for_nsapp", {{"rid", rid}}),
            "set_as_help_menu_for_nsapp exists only on macOS, not on this operating system");
  EXPECT_EQ(refused("plugin:menu|set_as_windows_menu_for_nsapp", {{"rid", rid}}),
            "set_as_windows_menu_for_nsapp exists only on macOS, not on this operating system");
  EXPECT_EQ(refused("plugin:menu|new", {{"kind", "Tray"}}),
            "unknown menu kind \"Tray\": expected Menu, Submenu, MenuItem, Check or Separator");

  // Deeply nested item objects stop at the nesting bound.
  nlohmann::json deep = {{"kind", "Submenu"}};
  // Each pass wraps the previous object in a new Submenu, which makes 41 levels in the end, well
  // past the bound of 16.
  for (int level = 0; level < 40; ++level) deep = {{"kind", "Submenu"}, {"items", {deep}}};
  EXPECT_EQ(refused("plugin:menu|new", deep), "menus nest at most 16 levels deep");
}

// Checks the filter between raw backend events and what listeners hear. A drag opens with an enter
// that carries files, and closes with a drop or leave; outside an open drag nothing is passed on.
// A drop without files is reported as a leave, so a listener that saw the enter still learns that
// the drag ended.
TEST_F(Groups, FileDropPhasesReachPagesInOrder) {
  start();
  WindowId main = main_window();
  std::vector<nlohmann::json> heard;
  app->events().listen_host(std::string(file_drop_event),
                            [&](const nlohmann::json& payload) { heard.push_back(payload); });
  // Turns the payloads heard so far into text such as "enter(2) over(0) " and empties the list, so
  // the next case starts with nothing recorded. The space after each entry is part of the expected
  // strings.
  auto phases = [&] {
    std::string text;
    for (const auto& payload : heard) {
      text += payload["phase"].get<std::string>() + "(" + std::to_string(payload["paths"].size()) +
              ") ";
    }
    heard.clear();
    return text;
  };
  using P = DropPhase;
  struct Case {
    std::string name;
    std::vector<FileDropEvent> reported;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"a whole drag",
       {{P::enter, {"/a", "/b"}}, {P::over, {}}, {P::over, {}}, {P::drop, {"/a", "/b"}}},
       "enter(2) over(0) over(0) drop(2) "},
      {"a drag that leaves",
       {{P::enter, {"/a"}}, {P::over, {}}, {P::leave, {}}},
       "enter(1) over(0) leave(0) "},
      {"nothing before enter", {{P::over, {}}, {P::drop, {"/a"}}, {P::leave, {}}}, ""},
      {"nothing after the drop",
       {{P::enter, {"/a"}}, {P::drop, {"/a"}}, {P::over, {}}, {P::drop, {"/a"}}, {P::leave, {}}},
       "enter(1) drop(1) "},
      {"nothing after the leave",
       {{P::enter, {"/a"}}, {P::leave, {}}, {P::over, {}}, {P::leave, {}}},
       "enter(1) leave(0) "},
      {"a drag without files never enters", {{P::enter, {}}, {P::over, {}}, {P::drop, {}}}, ""},
      {"a drop without files ends the drag",
       {{P::enter, {"/a"}}, {P::drop, {}}, {P::over, {}}},
       "enter(1) leave(0) "},
      {"over and leave carry no paths",
       {{P::enter, {"/a"}}, {P::over, {"/x"}}, {P::leave, {"/x"}}},
       "enter(1) over(0) leave(0) "},
  };
  // The cases share one window, and its drag state carries over from one to the next. A new case
  // must leave no drag open, or the case after it starts in the wrong state.
  for (const auto& c : cases) {
    for (const auto& event : c.reported) backend.events()->on_file_drop(main, event);
    EXPECT_EQ(phases(), c.expected) << c.name;
  }

  // A drag of very many files is cut to the cap.
  std::vector<FilePath> many(max_dropped_paths + 10, "/f");
  // Ten paths more than the cap are reported in both phases, and both payloads must be cut to
  // exactly max_dropped_paths.
  backend.events()->on_file_drop(main, FileDropEvent{P::enter, many});
  backend.events()->on_file_drop(main, FileDropEvent{P::drop, many});
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0]["paths"].size(), max_dropped_paths);
  EXPECT_EQ(heard[1]["paths"].size(), max_dropped_paths);

  // Each window has its own drag; a window that is gone hears nothing.
  heard.clear();
  // The enter goes to a window id that does not exist and must open no drag. The main window's
  // last drag ended with its drop, so the over that follows is dropped as well; a drag state
  // shared between windows would let it through.
  backend.events()->on_file_drop(main + 100, FileDropEvent{P::enter, {"/a"}});
  backend.events()->on_file_drop(main, FileDropEvent{P::over, {}});
  EXPECT_TRUE(heard.empty());
}

// Checks the side limit and the pixel limit separately, for pixels sent by the page and for
// pictures that come from a decoder. 8192 x 8192 passes the side limit but has 67108864 pixels,
// four times the allowed number.
TEST_F(Groups, ImageLimitsHoldForEveryPicture) {
  start();
  // Within the side limit but over the pixel limit.
  EXPECT_EQ(refused("plugin:image|new",
                    {{"rgba", nlohmann::json::array()}, {"width", 8192}, {"height", 8192}}),
            "an image must have at most 16777216 pixels");
  EXPECT_EQ(
      refused("plugin:image|new", {{"rgba", nlohmann::json::array()}, {"width", 0}, {"height", 1}}),
      "an image must be between 1 and 8192 pixels on each side");
  EXPECT_EQ(refused("plugin:image|from_bytes", {{"bytes", nlohmann::json::array()}}),
            "the image cannot be decoded: the image is empty");
  // What a decoder hands back is held to the same limits.
  backend.fail_decode.reset();
  struct Case {
    std::uint32_t width;
    std::uint32_t height;
    std::string expected;
  };
  // Each size is just over one limit: 8193 is one past the longest side, and 8192 x 2048 is
  // exactly 16777216 pixels, so a height of 2049 is the first that is too large.
  for (const Case& c : {Case{8193, 1, "an image must be between 1 and 8192 pixels on each side"},
                        Case{8192, 2049, "an image must have at most 16777216 pixels"}}) {
    // Replaces the fake decoder's result, so the input byte does not matter. The pixel list is
    // left empty, which means the refusal has to come from the stated width and height.
    backend.decode_result = DecodedImage{{}, c.width, c.height};
    EXPECT_EQ(refused("plugin:image|from_bytes", {{"bytes", {1}}}), c.expected);
  }
}

// An accelerator is modifiers in any order and letter case, followed by exactly one key. Several
// spellings lead to one result: Command and CmdOrCtrl both set control here, and Return equals
// Enter.
TEST(Accelerators, ParsedIntoModifiersAndOneKey) {
  using Key = AcceleratorKey;
  // character is filled only when key is Key::character; for named keys such as F1 it stays 0.
  // "Ctrl++" gives the character '+', while "Ctrl+Plus" gives the separate key plus.
  struct Case {
    std::string text;
    AcceleratorModifiers modifiers;
    Key key;
    char character = 0;
  };
  const std::vector<Case> cases = {
      {"CmdOrCtrl+Q", {.control = true}, Key::character, 'q'},
      {"ctrl+SHIFT+k", {.control = true, .shift = true}, Key::character, 'k'},
      {"Command+Option+Meta+AltGr+F24",
       {.control = true, .alt = true, .super = true, .alt_graph = true},
       Key::f24},
      {"F1", {}, Key::f1},
      {"Alt+F4", {.alt = true}, Key::f4},
      {"Ctrl++", {.control = true}, Key::character, '+'},
      {"Shift+Space", {.shift = true}, Key::space},
      {"AltGr+PageUp", {.alt_graph = true}, Key::page_up},
      {"Super+Enter", {.super = true}, Key::enter},
      {"Return", {}, Key::enter},
      {"Esc", {}, Key::escape},
      {"Control+Escape", {.control = true}, Key::escape},
      {"Ctrl+Plus", {.control = true}, Key::plus},
      {"a", {}, Key::character, 'a'},
      {"Ctrl+/", {.control = true}, Key::character, '/'},
  };
  for (const auto& c : cases) {
    auto parsed = parse_accelerator(c.text);
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().description;
    EXPECT_EQ(parsed->modifiers, c.modifiers) << c.text;
    EXPECT_EQ(parsed->key, c.key) << c.text;
    EXPECT_EQ(parsed->character, c.character) << c.text;
    // The parsed value keeps the text as it was written, with its original case and spelling.
    EXPECT_EQ(parsed->text, c.text);
  }
  // Covers a missing key, a lone modifier chain, two keys, a key before its modifier, function
  // keys outside F1 to F24, a character beyond ASCII and an unsupported short name.
  for (std::string bad : std::vector<std::string>{"", "Ctrl+", "+", "Hyper+K", "Ctrl+F25", "F0",
                                                  "Ctrl+Shift", "Ctrl++K", "K+Ctrl", "Ctrl+ ",
                                                  "Ctrl+\xc3\xa9", "PgUp", std::string(100, 'a')}) {
    auto parsed = parse_accelerator(bad);
    ASSERT_FALSE(parsed) << bad;
    // The message quotes at most 64 characters of the input, so the string of 100 letters appears
    // shortened; the others are quoted whole.
    EXPECT_TRUE(
        parsed.error().description.starts_with("invalid accelerator \"" + bad.substr(0, 64) + "\""))
        << parsed.error().description;
  }
}

}  // namespace
}  // namespace ondrava::shell::test
