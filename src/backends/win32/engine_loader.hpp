#pragma once

// Our own loader of the WebView2 runtime: finds an installed runtime, loads
// its engine library and creates the engine environment through the
// library's entry point.

#include <memory>
#include <optional>
#include <string>

#include "shell/backend.hpp"
#include "support/result.hpp"

struct IUnknown;

namespace ondrava::win32 {

enum class EngineRuntimeKind { installed = 0, fixed_folder = 1 };

struct EngineRuntime {
  std::wstring folder;   // the runtime's version folder
  std::wstring library;  // the engine library inside it
  EngineRuntimeKind kind = EngineRuntimeKind::installed;
};

// WEBVIEW2_BROWSER_EXECUTABLE_FOLDER first, then the runtimes installed per
// machine and per user in the channel order the preference variable asks for.
// A registration whose library is not on disk does not count.
std::optional<EngineRuntime> find_engine_runtime();

// The user's default UI language as a locale name ("en-US") of at most 32
// characters, or empty.
std::wstring engine_language();

// Whether the administrator allowed signing in to sites with the user's
// Windows account (machine_policy.cpp). Off unless set; reported on standard
// error and off when the value is not understood.
bool single_sign_on_allowed();

// The options object the entry point is given for `view_spec`: one reference,
// owned by the caller. Its IUnknown is that of ICoreWebView2EnvironmentOptions.
IUnknown* environment_options(const shell::WebViewSpec& view_spec);

// An environment the engine is making. Destroying it before finish() drops
// whatever the engine reports later.
class PendingEnvironment {
 public:
  struct State;
  explicit PendingEnvironment(std::unique_ptr<State> state);
  ~PendingEnvironment();
  PendingEnvironment(const PendingEnvironment&) = delete;
  PendingEnvironment& operator=(const PendingEnvironment&) = delete;

  // Pumps messages until the engine reports completion (at once if it has).
  // Returns the environment (one reference, owned by the caller) or the
  // error. Call once.
  Result<IUnknown*> finish();

 private:
  std::unique_ptr<State> state_;
};

// Calls the runtime's entry point with the profile folder and the options of
// `view_spec`; the engine goes on making the environment while the caller
// does other work.
Result<std::unique_ptr<PendingEnvironment>> begin_engine_environment(
    const EngineRuntime& runtime, const shell::WebViewSpec& view_spec);

// Both at once: returns the environment or the error.
Result<IUnknown*> create_engine_environment(const EngineRuntime& runtime,
                                            const shell::WebViewSpec& view_spec);

}  // namespace ondrava::win32
