/*
 * Runs the start of the application against a recording backend and a fake system, then checks the
 * calls, window settings and messages that result. A test usually sets while_running, which acts
 * in place of the event loop: it inspects the live application and closes the windows so that the
 * run can end. Starts that must abort run as death tests in a child process. The remaining tests
 * call the system layer directly, some on this real Linux process and some on pure functions fed
 * with tables.
 */
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <type_traits>

#include <gtest/gtest.h>
#include <pthread.h>

#include "content/content_bundle.hpp"
#include "lib/run_application.hpp"
#include "parsers/z85.hpp"
#include "shell/application.hpp"
#include "shell/bridge_protocol.hpp"
#include "shell/system.hpp"
#include "shell/testing/recording_backend.hpp"

namespace ondrava {
namespace {

using shell::Application;
using shell::testing::FakeSystem;
using shell::testing::RecordingBackend;

// The descriptor can be moved but not copied. Tests that alter one therefore park it in a
// std::optional and move it out inside the build_descriptor callback.
static_assert(!std::is_copy_constructible_v<AppDescriptor>);
static_assert(!std::is_copy_assignable_v<AppDescriptor>);
static_assert(std::is_nothrow_move_constructible_v<AppDescriptor>);

// Builds the program's real descriptor for tests that change it before the start. A build error
// becomes an exception, so the test fails with the description.
AppDescriptor program_descriptor() {
  auto built = build_app_descriptor();
  if (!built) throw std::runtime_error(built.error().description);
  return std::move(*built);
}

// Ends the loop the way the user does: by closing the last window.
void close_every_window(shell::ShellEvents& events, const RecordingBackend& backend) {
  for (const auto& window : backend.created_windows) events.on_window_destroyed(window.id);
}

// Pins the whole call order in one list. Windows are created only after the loop runs, and closing
// the last one produces the quit entry with the exit status.
TEST(Startup, RunsTheSequenceInOrderAndEndsWithStatusZero) {
  RecordingBackend backend;
  // The fake system writes to the backend's log, so calls to either land in one ordered list.
  FakeSystem system(&backend.log);
  // The unknown arguments must reach command_line() unchanged and must not affect the start.
  system.arguments = {"ondrava-manager", "--ignored", "x"};
  StartupParts parts;
  parts.system = &system;
  // The application ends with run_application_with: read it while it runs.
  std::vector<std::string_view> seen_groups;
  // Holds copies, while seen_groups holds views that are compared after the application has ended;
  // the group names must therefore live in storage that outlasts it.
  std::vector<std::string> seen_command_line;
  backend.while_running = [&](shell::ShellEvents& events) {
    // A reference cast throws std::bad_cast if the events object is not the Application, so a
    // wrong type cannot go unnoticed.
    auto& application = dynamic_cast<Application&>(events);
    seen_groups = application.group_names();
    seen_command_line = application.command_line();
    close_every_window(events, backend);
  };
  int status = run_application_with(backend, parts);
  EXPECT_EQ(status, 0);
  std::vector<std::string> expected = {"claim_instance",
                                       "prepare_engine_runtime",
                                       "create_event_loop",
                                       "prepare_first_load " + main_start_url_text(),
                                       "command_line",
                                       "run_event_loop",
                                       "screen_facts",
                                       "create_window main",
                                       "quit 0"};
  EXPECT_EQ(backend.log, expected);
  std::vector<std::string_view> groups = {"path",      "event", "window", "webview",  "app",
                                          "resources", "image", "menu",   "__channel"};
  EXPECT_EQ(seen_groups, groups);
  EXPECT_EQ(seen_command_line, system.arguments);
  // The program's own install mode reaches the backend.
  ASSERT_EQ(backend.engine_installs.size(), 1u);
  EXPECT_EQ(backend.engine_installs[0], EngineInstall(DownloadBootstrapper{.silent = true}));
}

// Follows the descriptor's settings into the specification handed to the backend: title, size,
// position, web view and scripts.
TEST(Startup, TheMainWindowIsCreatedFromItsSettings) {
  RecordingBackend backend;
  // Full monitor area, work area and scale factor. The work area is 40 pixels shorter, so centring
  // on the wrong one would give a different y.
  backend.screen.monitors = {{PhysicalRect{0, 0, 1920, 1080}, PhysicalRect{0, 0, 1920, 1040}, 1.0}};
  backend.screen.frame = FrameInsets{-8, -31, 8, 8};
  std::string key;
  backend.while_running = [&](shell::ShellEvents& events) {
    // Copied into a string because the application that holds the key is gone once
    // run_application_with returns.
    key = std::string(dynamic_cast<Application&>(events).invocation_key());
    close_every_window(events, backend);
  };
  FakeSystem system;
  StartupParts parts;
  parts.system = &system;
  run_application_with(backend, parts);
  ASSERT_EQ(backend.created_windows.size(), 1u);
  const shell::WindowSpec& window_spec = backend.created_windows.front().window_spec;
  EXPECT_EQ(window_spec.label, "main");
  EXPECT_EQ(window_spec.attributes.title, "Ondrava Manager");
  EXPECT_EQ(window_spec.attributes.content_size, (LogicalSize{1280, 820}));
  // Centred on the work area with the title bar counted in: (1920 - 1296) / 2
  // and (1040 - 851) / 2.
  ASSERT_TRUE(window_spec.attributes.outer_position);
  // The width takes both side insets, 1280 + 8 + 8 = 1296, while the height takes only the top
  // one, 820 + 31 = 851. The result 94.5 loses its half pixel.
  EXPECT_EQ(*window_spec.attributes.outer_position, (LogicalPosition{312, 94}));
  EXPECT_EQ(window_spec.webview.start_url, main_start_url_text());
  EXPECT_EQ(window_spec.webview.window_origin, "https://app.ondrava.com");
  EXPECT_EQ(window_spec.webview.profile_dir,
            FilePath("/home/user/.local/share/diz.odizuzovivoduz.edazove"));
  EXPECT_EQ(window_spec.webview.engine.argument_line,
            "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
            "--autoplay-policy=no-user-gesture-required");
  EXPECT_TRUE(window_spec.webview.engine.autoplay_without_gesture);
  EXPECT_FALSE(window_spec.webview.engine.proxy.has_value());
  EXPECT_EQ(window_spec.webview.local_origin.scheme, "http");
  EXPECT_EQ(window_spec.webview.local_origin.host, "ondrava.localhost");
  ASSERT_EQ(window_spec.webview.scripts.size(), 2u);
  // Order matters in this list: the backend's own messaging script comes first, and the script
  // carrying the key second.
  EXPECT_EQ(window_spec.webview.scripts[0].source, backend.ipc_script());
  EXPECT_EQ(window_spec.webview.scripts[0].frames, shell::ScriptFrames::all_frames);
  // The script with the invocation key goes to the top-level document only, so embedded frames do
  // not receive the key through it.
  EXPECT_EQ(window_spec.webview.scripts[1].frames, shell::ScriptFrames::top_level_only);
  // Z85 digits include "<", ">" and "&", which the script carries escaped.
  EXPECT_NE(window_spec.webview.scripts[1].source.find(shell::script_literal(key)),
            std::string::npos);
  EXPECT_TRUE(window_spec.icon.has_value());
}

// Where the web view keeps its profile: the identifier's folder under local data by default, the
// window's own folder when set, and none for a private session or when the system folder cannot be
// resolved.
TEST(Startup, ProfileFolderRules) {
  struct Case {
    std::string name;
    // Edits the first window's settings or the fake system before the start.
    std::function<void(WindowSettings&, FakeSystem&)> change;
    std::optional<FilePath> expected;
  };
  const std::vector<Case> cases = {
      {"default", [](WindowSettings&, FakeSystem&) {},
       FilePath("/home/user/.local/share/diz.odizuzovivoduz.edazove")},
      {"own folder", [](WindowSettings& w, FakeSystem&) { w.data_directory = "/data/p"; },
       FilePath("/data/p")},
      {"unresolvable", [](WindowSettings&, FakeSystem& s) { s.directories.clear(); }, std::nullopt},
      {"private", [](WindowSettings& w, FakeSystem&) { w.private_session = true; }, std::nullopt},
  };
  for (const auto& c : cases) {
    RecordingBackend backend;
    FakeSystem system;
    auto descriptor = program_descriptor();
    c.change(descriptor.windows.front(), system);
    // The callback can hand the descriptor out only once, since moving from the holder leaves an
    // emptied value behind. Every case builds a new one.
    std::optional<AppDescriptor> holder(std::move(descriptor));
    StartupParts parts;
    parts.system = &system;
    parts.build_descriptor = [&]() -> Result<AppDescriptor> { return std::move(*holder); };
    backend.while_running = [&](shell::ShellEvents& events) {
      close_every_window(events, backend);
    };
    run_application_with(backend, parts);
    ASSERT_EQ(backend.created_windows.size(), 1u) << c.name;
    EXPECT_EQ(backend.created_windows.front().window_spec.webview.profile_dir, c.expected)
        << c.name;
    // The folder a later start is kept off is the one the engine writes.
    ASSERT_EQ(backend.instance_requests.size(), 1u) << c.name;
    EXPECT_EQ(backend.instance_requests.front().profile_dir, c.expected) << c.name;
    EXPECT_EQ(backend.instance_requests.front().identifier, "diz.odizuzovivoduz.edazove");
  }
}

// Covers each outcome of the claim that guards against a second running copy: the exit status, the
// message for the user and how far the start gets.
TEST(Startup, AProgramThatAlreadyRunsTakesTheStartOver) {
  using shell::InstanceClaim;
  struct Case {
    InstanceClaim claim;
    std::string detail;
    int status;
    std::vector<std::string> message_parts;  // empty: nothing is said
  };
  // Only first and unguarded go on to open a window. A successful handover ends quietly with
  // status 0, while not_answering and profile_in_use end with status 1 and a reason. An unguarded
  // start also leaves a message, although it continues.
  const std::vector<Case> cases = {
      {InstanceClaim::first, "", 0, {}},
      {InstanceClaim::handed_over, "", 0, {}},
      {InstanceClaim::not_answering, "", 1, {"already running", "within 10 seconds"}},
      {InstanceClaim::profile_in_use,
       "no session bus",
       1,
       {"already running", "/home/user/.local/share/diz.odizuzovivoduz.edazove",
        "(no session bus)"}},
      {InstanceClaim::unguarded,
       "the running sign is owned by S-1-5-21-9",
       0,
       {"without checking", "owned by S-1-5-21-9"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.claim));
    RecordingBackend backend;
    backend.instance_outcome = {c.claim, c.detail};
    backend.while_running = [&](shell::ShellEvents& events) {
      close_every_window(events, backend);
    };
    FakeSystem system;
    // Drives the Application directly because start_message() is read after run(), which needs the
    // object to be still alive. It is declared after the backend and the system, so it is
    // destroyed before them.
    auto application = Application::create_with_defaults();
    ASSERT_TRUE(application);
    ASSERT_TRUE((*application)->start(program_descriptor(), backend, system));
    auto status = (*application)->run();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, c.status);
    const std::string& message = (*application)->start_message();
    // Empty message_parts means the message must be empty too, and a listed part means it must not
    // be.
    EXPECT_EQ(message.empty(), c.message_parts.empty()) << message;
    for (const auto& part : c.message_parts) {
      EXPECT_NE(message.find(part), std::string::npos) << message;
    }
    // These two outcomes run the loop and open the window, so the short log checked below does not
    // apply to them.
    if (c.claim == InstanceClaim::first || c.claim == InstanceClaim::unguarded) {
      EXPECT_EQ(backend.created_windows.size(), 1u);
      continue;
    }
    // Ended before the engine, the loop or a window: nothing reaches the profile.
    std::vector<std::string> only_the_claim = {"claim_instance"};
    // The claim is the sole entry, so while_running was never reached in these cases.
    EXPECT_EQ(backend.log, only_the_claim);
  }
}

// A later start that hands over raises the first window still open, not simply the first one ever
// made.
TEST(Startup, AHandedOverStartBringsTheFirstOpenWindowForward) {
  RecordingBackend backend;
  FakeSystem system;
  auto descriptor = program_descriptor();
  // Window settings can be copied although the descriptor cannot. The copy gets its own label to
  // tell the two windows apart.
  WindowSettings second = descriptor.windows.front();
  second.label = "second";
  descriptor.windows.push_back(second);
  auto application = Application::create_with_defaults();
  ASSERT_TRUE(application);
  backend.while_running = [&](shell::ShellEvents& events) {
    // A failed ASSERT leaves only this callback, not the test; it protects the two index reads
    // below.
    ASSERT_EQ(backend.created_windows.size(), 2u);
    const shell::WindowId main = backend.created_windows[0].id;
    const shell::WindowId other = backend.created_windows[1].id;
    // First signal: main is open and is raised. After main is destroyed the second signal raises
    // the other window. The third, with none left, must add nothing, which the final count of 2
    // confirms.
    events.on_start_handed_over();
    events.on_window_destroyed(main);
    events.on_start_handed_over();
    EXPECT_EQ(backend.presented, (std::vector<shell::WindowId>{main, other}));
    events.on_window_destroyed(other);
    // No window left: nothing to bring forward, and nothing breaks.
    events.on_start_handed_over();
  };
  ASSERT_TRUE((*application)->start(std::move(descriptor), backend, system));
  ASSERT_TRUE((*application)->run());
  EXPECT_EQ(backend.presented.size(), 2u);
}

// Checks the thread the descriptor is built on: its stack size, its name and that it is not the
// caller's.
TEST(Startup, TheDescriptorIsBuiltOnAnEightMebibyteWorker) {
  std::size_t stack_size = 0;
  std::string thread_name;
  bool on_other_thread = false;
  // Taken before the start, so the callback can compare its own thread with the one that called
  // run_application_with.
  pthread_t caller = pthread_self();
  RecordingBackend backend;
  StartupParts parts;
  parts.build_descriptor = [&]() -> Result<AppDescriptor> {
    pthread_attr_t attributes;
    // Asks for the attributes of the running thread itself, so the real stack is measured rather
    // than the requested number. If the call fails, stack_size stays 0 and the check below fails.
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
      pthread_attr_getstacksize(&attributes, &stack_size);
      pthread_attr_destroy(&attributes);
    }
    thread_name = system::current_thread_name();
    on_other_thread = !pthread_equal(caller, pthread_self());
    return build_app_descriptor();
  };
  backend.while_running = [&](shell::ShellEvents& events) { close_every_window(events, backend); };
  run_application_with(backend, parts);
  EXPECT_EQ(stack_size, 8u * 1024 * 1024);
  EXPECT_TRUE(on_other_thread);
  // The kernel keeps 15 characters of a thread name.
  EXPECT_EQ(thread_name, std::string(descriptor_thread_name.substr(0, 15)));
}

// The error page handed to the web view must be the bundled one, still with its placeholders,
// since it is a template to be filled in later.
TEST(Startup, TheWebViewGetsTheBundledErrorPage) {
  RecordingBackend backend;
  backend.while_running = [&](shell::ShellEvents& events) { close_every_window(events, backend); };
  run_application_with(backend);
  ASSERT_EQ(backend.created_windows.size(), 1u);
  const std::string& page = backend.created_windows.front().window_spec.webview.error_page_template;
  const auto bundled = compiled_content_bundle().lookup("/error.html");
  // Checked first because the lookup result is dereferenced on the next line.
  ASSERT_TRUE(bundled.has_value());
  EXPECT_EQ(page, std::string(bundled->begin(), bundled->end()));
  for (const char* placeholder : {"{{heading}}", "{{detail}}", "{{retry_seconds}}"}) {
    EXPECT_NE(page.find(placeholder), std::string::npos) << placeholder;
  }
}

// Shows that the descriptor built by the callback is the very one the running application holds,
// moved along and not rebuilt or copied.
TEST(Startup, TheShellHoldsTheBuiltDescriptor) {
  RecordingBackend backend;
  StartupParts parts;
  const ContentEntry* built_entries = nullptr;
  parts.build_descriptor = [&]() -> Result<AppDescriptor> {
    auto descriptor = build_app_descriptor();
    if (descriptor) {
      // A marker that the compiled-in descriptor does not set; finding it in the running
      // application identifies this object.
      descriptor->identity.description = "built on the worker";
      // Remembers the address of the entries. Equal addresses later mean that the content was
      // passed on without copying it.
      built_entries = descriptor->content.entries.data();
    }
    return descriptor;
  };
  std::string description;
  backend.while_running = [&](shell::ShellEvents& events) {
    const AppDescriptor* held = &dynamic_cast<Application&>(events).descriptor();
    description = held->identity.description;
    EXPECT_EQ(held->content.entries.data(), built_entries);
    // The entries still point into the compiled bundle, so the descriptor refers to that data
    // instead of owning a second copy.
    EXPECT_EQ(held->content.entries.data(), compiled_content_bundle().entries.data());
    // Pins the number of allowed permissions, so adding or removing one has to be matched here.
    EXPECT_EQ(held->permissions.allowed.size(), 92u);
    close_every_window(events, backend);
  };
  run_application_with(backend, parts);
  EXPECT_EQ(description, "built on the worker");
}

// Uses a fixed runtime instead of the default install mode, to show that the setting is passed on
// and that the engine is prepared first.
TEST(Startup, TheBackendPreparesTheEngineBeforeTheLoopExists) {
  RecordingBackend backend;
  auto descriptor = program_descriptor();
  descriptor.bundle.engine_install = FixedRuntime{"runtime/fixed"};
  std::optional<AppDescriptor> holder(std::move(descriptor));
  StartupParts parts;
  parts.build_descriptor = [&]() -> Result<AppDescriptor> { return std::move(*holder); };
  backend.while_running = [&](shell::ShellEvents& events) { close_every_window(events, backend); };
  run_application_with(backend, parts);
  ASSERT_EQ(backend.engine_installs.size(), 1u);
  EXPECT_EQ(backend.engine_installs[0], EngineInstall(FixedRuntime{"runtime/fixed"}));
  auto prepared = std::find(backend.log.begin(), backend.log.end(), "prepare_engine_runtime");
  auto loop = std::find(backend.log.begin(), backend.log.end(), "create_event_loop");
  // Compares positions in the log. Were the prepare entry missing, find would return end(), which
  // lies before nothing, and the check would fail.
  EXPECT_LT(prepared, loop);
}

TEST(Startup, TheFirstLoadOfEachStartWindowIsPreparedBeforeAnyWindowExists) {
  // The engine's processes and the network start while the window is made;
  // a window made later by a page gets nothing ahead.
  RecordingBackend backend;
  auto descriptor = program_descriptor();
  WindowSettings later = descriptor.windows.front();
  later.label = "later";
  // Keeps this window out of the start: it must appear neither among the prepared loads nor among
  // the created windows, so both counts below are 1.
  later.create_at_start = false;
  descriptor.windows.push_back(later);
  std::optional<AppDescriptor> holder(std::move(descriptor));
  StartupParts parts;
  parts.build_descriptor = [&]() -> Result<AppDescriptor> { return std::move(*holder); };
  backend.while_running = [&](shell::ShellEvents& events) { close_every_window(events, backend); };
  run_application_with(backend, parts);

  ASSERT_EQ(backend.prepared_loads.size(), 1u);
  ASSERT_EQ(backend.created_windows.size(), 1u);
  const shell::WebViewSpec& prepared = backend.prepared_loads.front();
  const shell::WebViewSpec& created = backend.created_windows.front().window_spec.webview;
  // The same web view: an engine keys what it starts by profile and switches.
  EXPECT_EQ(prepared.start_url, main_start_url_text());
  // These fields must agree between the early preparation and the real window; otherwise the work
  // done ahead would belong to a different web view.
  EXPECT_EQ(prepared.start_url, created.start_url);
  EXPECT_EQ(prepared.profile_dir, created.profile_dir);
  EXPECT_EQ(prepared.private_session, created.private_session);
  EXPECT_EQ(prepared.engine.argument_line, created.engine.argument_line);
  EXPECT_EQ(prepared.local_origin.host, created.local_origin.host);

  // Matches by prefix because some entries carry details after the call's name, such as the URL or
  // the window label.
  auto at = [&](std::string_view prefix) {
    return std::find_if(backend.log.begin(), backend.log.end(),
                        [&](const std::string& entry) { return entry.starts_with(prefix); });
  };
  EXPECT_LT(at("create_event_loop"), at("prepare_first_load"));
  EXPECT_LT(at("prepare_first_load"), at("run_event_loop"));
  EXPECT_LT(at("prepare_first_load"), at("create_window"));
}

// A relative runtime folder is joined to the executable's folder. Without that folder, or with any
// other install mode, there is no fixed folder.
TEST(Startup, FixedRuntimeFolder) {
  struct Case {
    std::string name;
    EngineInstall install;
    std::optional<FilePath> exe_dir;
    std::optional<FilePath> expected;
  };
  const std::vector<Case> cases = {
      {"fixed runtime", FixedRuntime{"runtime/fixed"}, "/opt/ondrava",
       "/opt/ondrava/runtime/fixed"},
      {"executable folder unknown", FixedRuntime{"runtime/fixed"}, std::nullopt, std::nullopt},
      {"download bootstrapper", DownloadBootstrapper{}, "/opt/ondrava", std::nullopt},
      {"offline installer", OfflineInstaller{}, "/opt/ondrava", std::nullopt},
      {"skip", SkipInstall{}, "/opt/ondrava", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell::fixed_runtime_folder(c.install, c.exe_dir), c.expected) << c.name;
  }
}

// Two applications in one process must not share a key, and each bridge script must carry its own
// key and not the other's.
TEST(Startup, EveryLaunchDrawsAFreshKey) {
  auto first = Application::create_with_defaults();
  auto second = Application::create_with_defaults();
  ASSERT_TRUE(first && second);
  std::string a((*first)->invocation_key());
  std::string b((*second)->invocation_key());
  // Z85 writes every 4 bytes as 5 characters, so the 16 random bytes become 16 / 4 * 5 = 20.
  // Decoding below must give the 16 back.
  EXPECT_EQ(a.size(), 20u);
  EXPECT_NE(a, b);
  auto decoded = z85_decode(a);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->size(), 16u);
  EXPECT_NE((*first)->bridge_script().find(shell::script_literal(a)), std::string::npos);
  EXPECT_EQ((*first)->bridge_script().find(shell::script_literal(b)), std::string::npos);
}

// The fatal stop: the message on standard error with the thread's name, then
// an abnormal end with no clean-up.
class FatalStop : public ::testing::Test {
 protected:
  // The threadsafe style runs the test binary again for the child instead of continuing from a
  // plain fork, which matters because starting the application creates a worker thread.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Replaces the thread launcher with one that fails without calling its function, so the descriptor
// is never built.
TEST_F(FatalStop, WorkerThreadCannotBeCreated) {
  EXPECT_EXIT(
      {
        system::set_current_thread_name("main");
        RecordingBackend backend;
        StartupParts parts;
        parts.run_on_thread = [](std::size_t, std::string_view,
                                 const std::function<void()>&) -> Result<void> {
          return fail("Resource temporarily unavailable (os error 11)");
        };
        run_application_with(backend, parts);
      },
      ::testing::KilledBySignal(SIGABRT),
      "thread 'main' stopped the process: unable to create thread with 8MiB stack: Resource "
      "temporarily unavailable \\(os error 11\\)");
}

// When the claim itself fails, the start cannot know whether another copy is running. It must stop
// with that reason instead of going on.
TEST_F(FatalStop, AFailedInstanceClaimStopsBeforeTheEngine) {
  EXPECT_EXIT(
      {
        system::set_current_thread_name("main");
        RecordingBackend backend;
        backend.fail_claim_instance = "cannot create the profile folder";
        run_application_with(backend);
      },
      ::testing::KilledBySignal(SIGABRT),
      "error while running Ondrava Manager: cannot tell whether Ondrava Manager already runs: "
      "cannot create the profile folder");
}

// A backend that cannot create its event loop ends the start with the backend's own reason after
// the general prefix.
TEST_F(FatalStop, ShellCannotStart) {
  EXPECT_EXIT(
      {
        system::set_current_thread_name("main");
        RecordingBackend backend;
        backend.fail_create_event_loop = "no display";
        run_application_with(backend);
      },
      ::testing::KilledBySignal(SIGABRT),
      "thread 'main' stopped the process: error while running Ondrava Manager: no display");
}

// Groups "menu" and "path" both get settings they do not take. Alphabetically "menu" would come
// first, but "path" is registered earlier, so naming "path" proves which order is used.
TEST_F(FatalStop, GroupSettingsAreRefusedInRegistrationOrder) {
  EXPECT_EXIT(
      {
        RecordingBackend backend;
        auto descriptor = program_descriptor();
        descriptor.group_settings["menu"] = 1;
        descriptor.group_settings["path"] = 2;
        std::optional<AppDescriptor> holder(std::move(descriptor));
        StartupParts parts;
        parts.build_descriptor = [&]() -> Result<AppDescriptor> { return std::move(*holder); };
        run_application_with(backend, parts);
      },
      ::testing::KilledBySignal(SIGABRT),
      "error while running Ondrava Manager: the command group \"path\" takes no settings");
}

// Windows are made after the loop starts, so this failure arises later than the ones above and
// carries the "Failed to setup app" prefix.
TEST_F(FatalStop, StartWindowsCannotBeCreated) {
  EXPECT_EXIT(
      {
        system::set_current_thread_name("main");
        RecordingBackend backend;
        backend.fail_create_window =
            "Could not find the webview runtime, make sure it is installed";
        run_application_with(backend);
      },
      ::testing::KilledBySignal(SIGABRT),
      "thread 'main' stopped the process: Failed to setup app: Could not find the webview "
      "runtime, make sure it is installed");
}

// The space in "main window" is not among the permitted label characters, and the whole start
// stops rather than leaving that window out.
TEST_F(FatalStop, BadWindowLabelStopsTheStartWindows) {
  EXPECT_EXIT(
      {
        RecordingBackend backend;
        auto descriptor = program_descriptor();
        descriptor.windows.front().label = "main window";
        std::optional<AppDescriptor> holder(std::move(descriptor));
        StartupParts parts;
        parts.build_descriptor = [&]() -> Result<AppDescriptor> { return std::move(*holder); };
        run_application_with(backend, parts);
      },
      ::testing::KilledBySignal(SIGABRT),
      "Failed to setup app: Window labels must only include alphanumeric characters, `-`, `/`, "
      "`:` and `_`.");
}

TEST_F(FatalStop, CompiledInValueDoesNotConvert) {
  EXPECT_EXIT(
      {
        RecordingBackend backend;
        StartupParts parts;
        parts.build_descriptor = []() -> Result<AppDescriptor> {
          // Stands for any build error: its description must appear unchanged behind the fixed
          // prefix, although it arises on the worker thread.
          return fail("\"https://bad host/login.php\" is not a URL");
        };
        run_application_with(backend, parts);
      },
      ::testing::KilledBySignal(SIGABRT),
      "failed to convert a compiled-in value: \"https://bad host/login.php\" is not a URL");
}

// The pattern is anchored at both ends, so it must match the whole of standard error. Output from
// the atexit handler after the report would break the match.
TEST_F(FatalStop, RunsNoCleanUp) {
  // Neither buffered standard output nor atexit handlers run on this path.
  EXPECT_EXIT(
      {
        std::atexit([] { std::fputs("atexit ran\n", stderr); });
        std::fputs("buffered", stdout);
        std::fputs("before-stop:", stderr);
        system::fatal_stop("stop now");
      },
      ::testing::KilledBySignal(SIGABRT),
      "^before-stop:thread '[^']*' stopped the process: stop now\n$");
}

// Read from /proc: what ps, top and system monitors show for the process.
std::string process_name() {
  // This file gives the name of the process's main thread, which Linux also shows as the process
  // name.
  std::ifstream file("/proc/self/comm");
  std::string name;
  // Drops the final newline. If the file cannot be read the name stays empty, which the caller's
  // first ASSERT catches.
  std::getline(file, name);
  return name;
}

// On Linux, renaming the main thread in the kernel would rename the process as well. Setting the
// name "main" must therefore change only the program's own record.
TEST(System, NamingTheMainThreadKeepsTheProcessName) {
  const std::string before = process_name();
  ASSERT_FALSE(before.empty());
  system::set_current_thread_name("main");
  EXPECT_EQ(process_name(), before);
  // The program's own record still knows the name, for the fatal report.
  EXPECT_EQ(system::current_thread_name(), "main");
}

// Exercises the real system functions in this process: threads, random bytes, environment
// variables and the executable's own path.
TEST(System, ThreadsAndRandomBytesAndEnvironment) {
  std::size_t stack_size = 0;
  std::string name;
  // Larger than any stack freed earlier in this process: glibc may hand a new
  // thread a cached stack of up to four times the requested size.
  auto ran = system::run_on_thread_and_join(12 * 1024 * 1024, "a-very-long-thread-name", [&] {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
      pthread_attr_getstacksize(&attributes, &stack_size);
      pthread_attr_destroy(&attributes);
    }
    name = system::current_thread_name();
  });
  ASSERT_TRUE(ran);
  EXPECT_EQ(stack_size, 12u * 1024 * 1024);
  // The first 15 characters of "a-very-long-thread-name".
  EXPECT_EQ(name, "a-very-long-thr");

  // A stack below the platform minimum cannot be set: the OS description comes back.
  auto refused = system::run_on_thread_and_join(1, "tiny", [] {});
  ASSERT_FALSE(refused);
  // The thread is refused with an error, not started with some larger stack.
  EXPECT_NE(refused.error().description.find("os error"), std::string::npos);

  // Both arrays start as zeros. If either call left its array unfilled, or repeated the other's
  // bytes, the comparison would have a chance to show it; two equal random 32-byte values are
  // practically impossible.
  std::array<std::byte, 32> first{}, second{};
  ASSERT_TRUE(system::fill_random(first));
  ASSERT_TRUE(system::fill_random(second));
  EXPECT_NE(first, second);

  ::unsetenv("ONDRAVA_TEST_VARIABLE");
  // Returns true only when it set the variable. The second call returns false and leaves "one" in
  // place.
  EXPECT_TRUE(system::set_environment_if_unset("ONDRAVA_TEST_VARIABLE", "one"));
  EXPECT_FALSE(system::set_environment_if_unset("ONDRAVA_TEST_VARIABLE", "two"));
  EXPECT_STREQ(std::getenv("ONDRAVA_TEST_VARIABLE"), "one");
  ::setenv("ONDRAVA_TEST_EMPTY", "", 1);
  // A variable that is set but empty counts as set, so it is not overwritten. Reading it gives an
  // empty string, distinct from nullopt for an unset one.
  EXPECT_FALSE(system::set_environment_if_unset("ONDRAVA_TEST_EMPTY", "x"));
  EXPECT_STREQ(std::getenv("ONDRAVA_TEST_EMPTY"), "");

  EXPECT_EQ(system::environment_variable("ONDRAVA_TEST_EMPTY"), std::optional<std::string>(""));
  ::unsetenv("ONDRAVA_TEST_UNSET");
  EXPECT_EQ(system::environment_variable("ONDRAVA_TEST_UNSET"), std::nullopt);

  // Relies on the test executable being called startup_test, as the two checks below look for that
  // file name.
  auto folder = system::executable_dir();
  ASSERT_TRUE(folder);
  EXPECT_TRUE(std::filesystem::exists((*folder / "startup_test").native()));
  EXPECT_EQ(system::executable_path(), *folder / "startup_test");
}

// Reads this process's actual arguments and resolves user folders from environment variables that
// the test sets itself.
TEST(System, CommandLineAndFoldersOfThisProcess) {
  // GoogleTest passes its own arguments to ctest's runs; the name comes first.
  auto arguments = system::command_line();
  ASSERT_FALSE(arguments.empty());
  EXPECT_EQ(std::filesystem::path(arguments[0]).filename(), "startup_test");

  ::setenv("XDG_CACHE_HOME", "/tmp/ondrava-xdg/cache", 1);
  ::setenv("XDG_DATA_HOME", "relative/is/ignored", 1);
  ::setenv("HOME", "/home/tester", 1);
  EXPECT_EQ(system::user_directory(system::UserDirectory::cache), "/tmp/ondrava-xdg/cache");
  // The XDG rules demand absolute paths, so the relative XDG_DATA_HOME is ignored and the default
  // below HOME is used.
  EXPECT_EQ(system::user_directory(system::UserDirectory::local_data), "/home/tester/.local/share");
  EXPECT_EQ(system::user_directory(system::UserDirectory::home), "/home/tester");
}

// Splitting is a pure function of the text, so the Windows rules can be tested on Linux.
TEST(System, WindowsCommandLineRules) {
  struct Case {
    std::string line;
    std::vector<std::string> expected;
  };
  // Backslashes count as escapes only in front of a quote: an even run gives half as many and the
  // quote delimits, an odd run gives half, rounded down, and a literal quote. Three of them before
  // a quote thus yield one backslash and a quote. Inside quotes a doubled quote is one literal
  // quote. An empty line still yields one empty program name, and trailing blanks add no argument.
  const std::vector<Case> cases = {
      {"prog.exe", {"prog.exe"}},
      {"", {""}},
      {"prog a  b\tc", {"prog", "a", "b", "c"}},
      {"\"C:\\Program Files\\app.exe\" --x", {"C:\\Program Files\\app.exe", "--x"}},
      // The program name takes backslashes literally, even before its quote.
      {"\"C:\\dir\\\" next", {"C:\\dir\\", "next"}},
      {"p \"a b\" c", {"p", "a b", "c"}},
      {"p a\\\\b", {"p", "a\\\\b"}},
      {"p a\\\\\"b c\"", {"p", "a\\b c"}},
      {"p a\\\"b", {"p", "a\"b"}},
      {"p a\\\\\\\"b", {"p", "a\\\"b"}},
      {"p \"\"", {"p", ""}},
      {"p \"a\"\"b\"", {"p", "a\"b"}},
      {"p \"unclosed arg", {"p", "unclosed arg"}},
      {"p x  ", {"p", "x"}},
      {"p \"h\u00e9llo w\u00f6rld\"", {"p", "h\u00e9llo w\u00f6rld"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(system::split_windows_command_line(c.line), c.expected) << c.line;
  }
}

// Feeds the folder rules with a fake environment, home and file, so the results do not depend on
// the machine.
TEST(System, XdgFolderRules) {
  using system::UserDirectory;
  const FilePath home = "/home/u";
  // A user-dirs file with one special case per line: a repeated key, an escaped quote, an unquoted
  // value, an unclosed quote and a key without a value. $HOMEWORK must not be taken for $HOME
  // followed by text.
  const std::string user_dirs =
      "# written by xdg-user-dirs-update\n"
      "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
      "XDG_DOWNLOAD_DIR=\"/data/down loads\"\n"
      "XDG_MUSIC_DIR=\"$HOME/first\"\n"
      "  XDG_MUSIC_DIR=\"$HOME/M\\\"usic\"\n"
      "XDG_PICTURES_DIR=relative\n"
      "XDG_VIDEOS_DIR=\"unclosed\n"
      "XDG_TEMPLATES_DIR=\"$HOME/\"\n"
      "XDG_PUBLICSHARE_DIR=\"$HOMEWORK/x\"\n"
      "XDG_DOCUMENTS_DIR\n";
  struct Case {
    std::string name;
    UserDirectory which;
    std::map<std::string, std::string> environment;
    // Contents returned by the fake reader; nullopt plays a file that does not exist.
    std::optional<std::string> file;  // user-dirs.dirs, when it exists
    std::optional<FilePath> expected;
  };
  // Relative or empty variables are ignored in favour of the default, and a runtime folder has no
  // default at all. Of the folders kept in the file, the desktop falls back to Desktop under home,
  // whereas documents gives no answer. A malformed entry counts as no answer too. With two music
  // lines the later one is used, its escaped quote resolved.
  const std::vector<Case> cases = {
      {"cache default", UserDirectory::cache, {}, std::nullopt, "/home/u/.cache"},
      {"cache set", UserDirectory::cache, {{"XDG_CACHE_HOME", "/c"}}, std::nullopt, "/c"},
      {"relative ignored",
       UserDirectory::config,
       {{"XDG_CONFIG_HOME", "c"}},
       std::nullopt,
       "/home/u/.config"},
      {"empty ignored",
       UserDirectory::data,
       {{"XDG_DATA_HOME", ""}},
       std::nullopt,
       "/home/u/.local/share"},
      {"local data", UserDirectory::local_data, {{"XDG_DATA_HOME", "/d"}}, std::nullopt, "/d"},
      {"fonts", UserDirectory::fonts, {{"XDG_DATA_HOME", "/d"}}, std::nullopt, "/d/fonts"},
      {"bin default", UserDirectory::executable, {}, std::nullopt, "/home/u/.local/bin"},
      {"bin set", UserDirectory::executable, {{"XDG_BIN_HOME", "/b"}}, std::nullopt, "/b"},
      {"runtime unset", UserDirectory::runtime, {}, std::nullopt, std::nullopt},
      {"runtime",
       UserDirectory::runtime,
       {{"XDG_RUNTIME_DIR", "/run/user/1"}},
       std::nullopt,
       "/run/user/1"},
      {"temp default", UserDirectory::temp, {}, std::nullopt, "/tmp"},
      {"temp set", UserDirectory::temp, {{"TMPDIR", "/var/tmp"}}, std::nullopt, "/var/tmp"},
      {"home", UserDirectory::home, {}, std::nullopt, "/home/u"},
      {"desktop from file", UserDirectory::desktop, {}, user_dirs, "/home/u/Schreibtisch"},
      {"desktop without file", UserDirectory::desktop, {}, std::nullopt, "/home/u/Desktop"},
      {"documents without file", UserDirectory::documents, {}, std::nullopt, std::nullopt},
      {"absolute entry", UserDirectory::downloads, {}, user_dirs, "/data/down loads"},
      {"last entry wins, escapes", UserDirectory::music, {}, user_dirs, "/home/u/M\"usic"},
      {"unquoted entry", UserDirectory::pictures, {}, user_dirs, std::nullopt},
      {"unclosed quote", UserDirectory::videos, {}, user_dirs, std::nullopt},
      {"home itself", UserDirectory::templates, {}, user_dirs, "/home/u"},
      {"other variable", UserDirectory::public_share, {}, user_dirs, std::nullopt},
      {"key without value", UserDirectory::documents, {}, user_dirs, std::nullopt},
  };
  for (const auto& c : cases) {
    // Collects every path the function asks for, so the check after the call can prove that no
    // other file is read.
    std::vector<FilePath> read_paths;
    auto lookup = [&](std::string_view name) -> std::optional<std::string> {
      auto found = c.environment.find(std::string(name));
      // An absent variable must be nullopt, not an empty string, because the table has separate
      // cases for unset and empty.
      if (found == c.environment.end()) return std::nullopt;
      return found->second;
    };
    auto read = [&](const FilePath& path) -> std::optional<std::string> {
      read_paths.push_back(path);
      return c.file;
    };
    EXPECT_EQ(system::xdg_user_directory(c.which, lookup, home, read), c.expected) << c.name;
    for (const auto& path : read_paths) EXPECT_EQ(path, "/home/u/.config/user-dirs.dirs") << c.name;
  }
  // The user-dirs file lives in the configured config folder; without a home
  // only absolute variables answer.
  FilePath read_from;
  auto config_lookup = [](std::string_view name) -> std::optional<std::string> {
    if (name == "XDG_CONFIG_HOME") return std::string("/cfg");
    return std::nullopt;
  };
  // The returned folder is ignored here; only the path passed to the reader matters, and it must
  // follow XDG_CONFIG_HOME instead of home.
  system::xdg_user_directory(UserDirectory::music, config_lookup, home,
                             [&](const FilePath& path) -> std::optional<std::string> {
                               read_from = path;
                               return std::nullopt;
                             });
  EXPECT_EQ(read_from, "/cfg/user-dirs.dirs");
  auto no_file = [](const FilePath&) -> std::optional<std::string> { return std::nullopt; };
  // XDG_CACHE_HOME is unset and there is no home to build the default from, so no folder can be
  // given.
  EXPECT_EQ(system::xdg_user_directory(UserDirectory::cache, config_lookup, std::nullopt, no_file),
            std::nullopt);
  EXPECT_EQ(system::xdg_user_directory(UserDirectory::config, config_lookup, std::nullopt, no_file),
            "/cfg");
  // Even the Desktop fallback needs a home, so it disappears as well.
  EXPECT_EQ(
      system::xdg_user_directory(UserDirectory::desktop, config_lookup, std::nullopt, no_file),
      std::nullopt);
}

}  // namespace
}  // namespace ondrava

// Files are read across several blocks and stop at the limit, saying whether
// more was left.
TEST(SystemLayer, ReadFileStopsAtTheLimit) {
  const auto path = std::filesystem::temp_directory_path() / "ondrava-read-file-test.bin";
  std::string content(40000, '\0');
  // Changing byte values, so bytes that are lost, repeated or moved by a few places show up.
  // Multiplying by 7 modulo 256 visits every value before it repeats.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  // The temporary stream closes at the end of this statement, which flushes the content before it
  // is read back.
  std::ofstream(path, std::ios::binary) << content;
  const std::vector<std::uint8_t> expected(content.begin(), content.end());

  // Covers both sides of the limit: exactly 40000 reads everything and is not truncated, while
  // 39999 leaves one byte and is. A limit of 0 is valid and returns no bytes.
  const struct {
    const char* name;
    std::size_t limit;
    bool truncated;
  } cases[] = {
      {"limit above the size", 50000, false},
      {"limit equal to the size", 40000, false},
      {"limit one short", 39999, true},
      {"limit inside the first block", 10, true},
      {"no room at all", 0, true},
  };
  for (const auto& c : cases) {
    auto read = ondrava::system::read_file(ondrava::FilePath(path.native()), c.limit);
    ASSERT_TRUE(read) << c.name;
    EXPECT_EQ(read->truncated, c.truncated) << c.name;
    // The expected result is the start of the content, cut at the smaller of limit and size: 40000
    // bytes for a limit of 50000, 10 for a limit of 10.
    const std::size_t kept = std::min(c.limit, expected.size());
    const auto end = expected.begin() + static_cast<std::ptrdiff_t>(kept);
    EXPECT_EQ(read->bytes, std::vector<std::uint8_t>(expected.begin(), end)) << c.name;
  }
  // Cleans up and also prepares the next check, which reads the same path to get the missing-file
  // error.
  std::filesystem::remove(path);

  auto missing = ondrava::system::read_file(ondrava::FilePath(path.native()), 10);
  // A missing file is an error with the system's description, not an empty result.
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().description, "No such file or directory (os error 2)");
}

// Compares with the standard library's answer instead of a fixed path, as the folder depends on
// where the test is started.
TEST(SystemLayer, CurrentDirectoryIsTheProcesses) {
  auto current = ondrava::system::current_directory();
  ASSERT_TRUE(current);
  EXPECT_EQ(current->native(), std::filesystem::current_path().native());
}
