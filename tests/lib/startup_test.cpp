#include <gtest/gtest.h>
#include <pthread.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <type_traits>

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
using shell::testing::RecordingBackend;

static_assert(!std::is_copy_constructible_v<AppDescriptor>);
static_assert(!std::is_copy_assignable_v<AppDescriptor>);
static_assert(std::is_nothrow_move_constructible_v<AppDescriptor>);

AppDescriptor program_descriptor() {
  auto built = build_app_descriptor();
  if (!built) throw std::runtime_error(built.error().description);
  return std::move(*built);
}

// Ends the loop the way the user does: by closing the last window.
void close_every_window(shell::ShellEvents& events, const RecordingBackend& backend) {
  for (const auto& window : backend.created_windows) events.on_window_destroyed(window.id);
}

TEST(Startup, RunsTheSequenceInOrderAndEndsWithStatusZero) {
  RecordingBackend backend;
  backend.arguments = {"ondrava-manager", "--ignored", "x"};
  // The application ends with run_application_with: read it while it runs.
  std::vector<std::string_view> seen_groups;
  std::vector<std::string> seen_command_line;
  backend.while_running = [&](shell::ShellEvents& events) {
    auto& application = dynamic_cast<Application&>(events);
    seen_groups = application.group_names();
    seen_command_line = application.command_line();
    close_every_window(events, backend);
  };
  int status = run_application_with(backend);
  EXPECT_EQ(status, 0);
  // No fixed runtime: the executable's folder is not even asked for.
  std::vector<std::string> expected = {"create_event_loop", "command_line_arguments",
                                       "run_event_loop",    "screen_facts",
                                       "create_window main", "quit 0"};
  EXPECT_EQ(backend.log, expected);
  std::vector<std::string_view> groups = {"path", "event", "window", "webview", "app",
                                          "resources", "image", "menu", "__channel"};
  EXPECT_EQ(seen_groups, groups);
  EXPECT_EQ(seen_command_line, backend.arguments);
  EXPECT_TRUE(backend.environment_set.empty());
}

TEST(Startup, TheMainWindowIsCreatedFromItsSettings) {
  RecordingBackend backend;
  backend.screen.monitors = {{PhysicalRect{0, 0, 1920, 1080}, PhysicalRect{0, 0, 1920, 1040}, 1.0}};
  backend.screen.frame = FrameInsets{-8, -31, 8, 8};
  std::string key;
  backend.while_running = [&](shell::ShellEvents& events) {
    key = std::string(dynamic_cast<Application&>(events).invocation_key());
    close_every_window(events, backend);
  };
  run_application_with(backend);
  ASSERT_EQ(backend.created_windows.size(), 1u);
  const shell::WindowSpec& window_spec = backend.created_windows.front().window_spec;
  EXPECT_EQ(window_spec.label, "main");
  EXPECT_EQ(window_spec.attributes.title, "Ondrava Manager");
  EXPECT_EQ(window_spec.attributes.content_size, (LogicalSize{1280, 820}));
  // Centred on the work area with the title bar counted in: (1920 - 1296) / 2
  // and (1040 - 851) / 2.
  ASSERT_TRUE(window_spec.attributes.outer_position);
  EXPECT_EQ(*window_spec.attributes.outer_position, (LogicalPosition{312, 94}));
  EXPECT_EQ(window_spec.webview.start_url, main_start_url_text());
  EXPECT_EQ(window_spec.webview.window_origin, "https://app.ondrava.com");
  EXPECT_EQ(window_spec.webview.profile_dir,
            std::filesystem::path("/home/user/.local/share/diz.odizuzovivoduz.edazove"));
  EXPECT_EQ(window_spec.webview.engine_arguments,
            "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
            "--autoplay-policy=no-user-gesture-required");
  ASSERT_EQ(window_spec.webview.scripts.size(), 2u);
  EXPECT_EQ(window_spec.webview.scripts[0].source, backend.ipc_script());
  EXPECT_EQ(window_spec.webview.scripts[0].frames, shell::ScriptFrames::all_frames);
  EXPECT_EQ(window_spec.webview.scripts[1].frames, shell::ScriptFrames::top_level_only);
  // Z85 digits include "<", ">" and "&", which the script carries escaped.
  EXPECT_NE(window_spec.webview.scripts[1].source.find(shell::script_literal(key)), std::string::npos);
  EXPECT_TRUE(window_spec.icon.has_value());
}

TEST(Startup, ProfileFolderRules) {
  struct Case {
    std::string name;
    std::function<void(WindowSettings&, RecordingBackend&)> change;
    std::optional<std::filesystem::path> expected;
  };
  const std::vector<Case> cases = {
      {"own folder", [](WindowSettings& w, RecordingBackend&) { w.data_directory = "/data/p"; },
       std::filesystem::path("/data/p")},
      {"unresolvable", [](WindowSettings&, RecordingBackend& b) { b.directories.clear(); },
       std::nullopt},
      {"private", [](WindowSettings& w, RecordingBackend&) { w.private_session = true; },
       std::nullopt},
  };
  for (const auto& c : cases) {
    RecordingBackend backend;
    auto descriptor = program_descriptor();
    c.change(descriptor.windows.front(), backend);
    std::optional<AppDescriptor> holder(std::move(descriptor));
    StartupParts parts;
    parts.build_descriptor = [&]() -> Result<AppDescriptor> { return std::move(*holder); };
    backend.while_running = [&](shell::ShellEvents& events) { close_every_window(events, backend); };
    run_application_with(backend, parts);
    ASSERT_EQ(backend.created_windows.size(), 1u) << c.name;
    EXPECT_EQ(backend.created_windows.front().window_spec.webview.profile_dir, c.expected) << c.name;
  }
}

TEST(Startup, TheDescriptorIsBuiltOnAnEightMebibyteWorker) {
  std::size_t stack_size = 0;
  std::string thread_name;
  bool on_other_thread = false;
  pthread_t caller = pthread_self();
  RecordingBackend backend;
  StartupParts parts;
  parts.build_descriptor = [&]() -> Result<AppDescriptor> {
    pthread_attr_t attributes;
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

TEST(Startup, TheWebViewGetsTheBundledErrorPage) {
  RecordingBackend backend;
  backend.while_running = [&](shell::ShellEvents& events) { close_every_window(events, backend); };
  run_application_with(backend);
  ASSERT_EQ(backend.created_windows.size(), 1u);
  const std::string& page = backend.created_windows.front().window_spec.webview.error_page_template;
  const auto bundled = compiled_content_bundle().lookup("/error.html");
  ASSERT_TRUE(bundled.has_value());
  EXPECT_EQ(page, std::string(bundled->begin(), bundled->end()));
  for (const char* placeholder : {"{{heading}}", "{{detail}}", "{{retry_seconds}}"}) {
    EXPECT_NE(page.find(placeholder), std::string::npos) << placeholder;
  }
}

TEST(Startup, TheShellHoldsTheBuiltDescriptor) {
  RecordingBackend backend;
  StartupParts parts;
  const ContentEntry* built_entries = nullptr;
  parts.build_descriptor = [&]() -> Result<AppDescriptor> {
    auto descriptor = build_app_descriptor();
    if (descriptor) {
      descriptor->identity.description = "built on the worker";
      built_entries = descriptor->content.entries.data();
    }
    return descriptor;
  };
  std::string description;
  backend.while_running = [&](shell::ShellEvents& events) {
    const AppDescriptor* held = &dynamic_cast<Application&>(events).descriptor();
    description = held->identity.description;
    EXPECT_EQ(held->content.entries.data(), built_entries);
    EXPECT_EQ(held->content.entries.data(), compiled_content_bundle().entries.data());
    EXPECT_EQ(held->permissions.allowed.size(), 92u);
    close_every_window(events, backend);
  };
  run_application_with(backend, parts);
  EXPECT_EQ(description, "built on the worker");
}

TEST(Startup, FixedRuntimeFolderVariable) {
  constexpr std::string_view variable = "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";
  struct Case {
    std::string name;
    EngineInstall install;
    std::optional<std::filesystem::path> exe_dir;
    bool already_set;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"fixed runtime", FixedRuntime{"runtime/fixed"}, "/opt/ondrava", false,
       "/opt/ondrava/runtime/fixed"},
      {"already set", FixedRuntime{"runtime/fixed"}, "/opt/ondrava", true, std::nullopt},
      {"executable folder unknown", FixedRuntime{"runtime/fixed"}, std::nullopt, false, std::nullopt},
      {"download bootstrapper", DownloadBootstrapper{}, "/opt/ondrava", false, std::nullopt},
      {"offline installer", OfflineInstaller{}, "/opt/ondrava", false, std::nullopt},
  };
  for (const auto& c : cases) {
    RecordingBackend backend;
    backend.exe_dir = c.exe_dir;
    if (c.already_set) backend.existing_environment[std::string(variable)] = "/elsewhere";
    auto descriptor = program_descriptor();
    descriptor.bundle.engine_install = c.install;
    std::optional<AppDescriptor> holder(std::move(descriptor));
    StartupParts parts;
    parts.build_descriptor = [&]() -> Result<AppDescriptor> { return std::move(*holder); };
    backend.while_running = [&](shell::ShellEvents& events) { close_every_window(events, backend); };
    run_application_with(backend, parts);
    auto found = backend.environment_set.find(std::string(variable));
    std::optional<std::string> set;
    if (found != backend.environment_set.end()) set = found->second;
    EXPECT_EQ(set, c.expected) << c.name;
    EXPECT_EQ(backend.environment_set.size(), c.expected ? 1u : 0u) << c.name;
    // Set before the event loop exists.
    if (c.expected) {
      auto at = std::find(backend.log.begin(), backend.log.end(), "create_event_loop");
      auto env = std::find(backend.log.begin(), backend.log.end(),
                           "set_environment_if_unset " + std::string(variable));
      EXPECT_LT(env, at) << c.name;
    }
  }
}

TEST(Startup, EveryLaunchDrawsAFreshKey) {
  auto first = Application::create_with_defaults();
  auto second = Application::create_with_defaults();
  ASSERT_TRUE(first && second);
  std::string a((*first)->invocation_key());
  std::string b((*second)->invocation_key());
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
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(FatalStop, WorkerThreadCannotBeCreated) {
  EXPECT_EXIT(
      {
        system::set_current_thread_name("main");
        RecordingBackend backend;
        StartupParts parts;
        parts.run_on_thread = [](std::size_t, std::string_view, const std::function<void()>&)
            -> Result<void> { return fail("Resource temporarily unavailable (os error 11)"); };
        run_application_with(backend, parts);
      },
      ::testing::KilledBySignal(SIGABRT),
      "thread 'main' stopped the process: unable to create thread with 8MiB stack: Resource "
      "temporarily unavailable \\(os error 11\\)");
}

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

TEST_F(FatalStop, StartWindowsCannotBeCreated) {
  EXPECT_EXIT(
      {
        system::set_current_thread_name("main");
        RecordingBackend backend;
        backend.fail_create_window = "Could not find the webview runtime, make sure it is installed";
        run_application_with(backend);
      },
      ::testing::KilledBySignal(SIGABRT),
      "thread 'main' stopped the process: Failed to setup app: Could not find the webview "
      "runtime, make sure it is installed");
}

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
          return fail("\"https://bad host/login.php\" is not a URL");
        };
        run_application_with(backend, parts);
      },
      ::testing::KilledBySignal(SIGABRT),
      "failed to convert a compiled-in value: \"https://bad host/login.php\" is not a URL");
}

TEST_F(FatalStop, RunsNoCleanUp) {
  // Neither buffered standard output nor atexit handlers run on this path.
  EXPECT_EXIT(
      {
        std::atexit([] { std::fputs("atexit ran\n", stderr); });
        std::fputs("buffered", stdout);
        std::fputs("before-stop:", stderr);
        system::fatal_stop("stop now");
      },
      ::testing::KilledBySignal(SIGABRT), "^before-stop:thread '[^']*' stopped the process: stop now\n$");
}

// Read from /proc: what ps, top and system monitors show for the process.
std::string process_name() {
  std::ifstream file("/proc/self/comm");
  std::string name;
  std::getline(file, name);
  return name;
}

TEST(System, NamingTheMainThreadKeepsTheProcessName) {
  const std::string before = process_name();
  ASSERT_FALSE(before.empty());
  system::set_current_thread_name("main");
  EXPECT_EQ(process_name(), before);
  // The program's own record still knows the name, for the fatal report.
  EXPECT_EQ(system::current_thread_name(), "main");
}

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
  EXPECT_EQ(name, "a-very-long-thr");

  // A stack below the platform minimum cannot be set: the OS description comes back.
  auto refused = system::run_on_thread_and_join(1, "tiny", [] {});
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().description.find("os error"), std::string::npos);

  std::array<std::byte, 32> first{}, second{};
  ASSERT_TRUE(system::fill_random(first));
  ASSERT_TRUE(system::fill_random(second));
  EXPECT_NE(first, second);

  ::unsetenv("ONDRAVA_TEST_VARIABLE");
  EXPECT_TRUE(system::set_environment_if_unset("ONDRAVA_TEST_VARIABLE", "one"));
  EXPECT_FALSE(system::set_environment_if_unset("ONDRAVA_TEST_VARIABLE", "two"));
  EXPECT_STREQ(std::getenv("ONDRAVA_TEST_VARIABLE"), "one");
  ::setenv("ONDRAVA_TEST_EMPTY", "", 1);
  EXPECT_FALSE(system::set_environment_if_unset("ONDRAVA_TEST_EMPTY", "x"));
  EXPECT_STREQ(std::getenv("ONDRAVA_TEST_EMPTY"), "");

  auto folder = system::executable_dir();
  ASSERT_TRUE(folder);
  EXPECT_TRUE(std::filesystem::exists(*folder / "startup_test"));
}

}  // namespace
}  // namespace ondrava
