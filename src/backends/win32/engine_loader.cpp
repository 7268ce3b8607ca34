/*
 * Picks a WebView2 runtime on disk, loads its engine library and has the library's exported
 * function create the browser environment. The folder variable decides alone when it is set;
 * otherwise registry entries become candidates, and the channel order picks one of them. The
 * resulting paths go to begin_engine_environment, which passes an Options object and a
 * CompletedHandler to the engine. The handler writes the outcome into a heap-held Completion, and
 * finish() pumps this thread's messages until it is there. References to the options, the handler
 * and the environment are counted by hand, so each early return depends on who owns what at that
 * point.
 */
#include "backends/win32/engine_loader.hpp"

// clang-format off
#include <windows.h>  // before the headers that build on it
// clang-format on
#include <atomic>
#include <vector>

#include <objbase.h>
#include <shlwapi.h>

#include "backends/win32/com_support.hpp"
#include "backends/win32/engine_interfaces.hpp"
#include "backends/win32/win32_backend.hpp"
#include "backends/win32/win32_text.hpp"
#include "shell/system.hpp"
#include "window/engine_runtime.hpp"

namespace ondrava::win32 {
namespace {

using EnvironmentOptions = engine::ICoreWebView2EnvironmentOptions;
using EnvironmentOptions6 = engine::ICoreWebView2EnvironmentOptions6;
using EnvironmentOptions8 = engine::ICoreWebView2EnvironmentOptions8;
using EnvironmentCompletedHandler =
    engine::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;

using CreateEnvironmentFunction = HRESULT(STDMETHODCALLTYPE*)(BOOL check_running_instance,
                                                              int runtime_kind,
                                                              LPCWSTR profile_folder,
                                                              IUnknown* options,
                                                              EnvironmentCompletedHandler* handler);

// Hands a string out by the COM rule: the callee allocates with CoTaskMemAlloc and the receiver
// frees with CoTaskMemFree. The terminating null is counted, so "en-US" takes (5 + 1) * 2 = 12
// bytes. Empty text still yields an allocated string of one null, not a null pointer.
HRESULT copy_out(const std::wstring& text, LPWSTR* value) {
  if (value == nullptr) return E_POINTER;
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
  if (copy == nullptr) return E_OUTOFMEMORY;
  std::copy(text.c_str(), text.c_str() + text.size() + 1, copy);
  *value = copy;
  return S_OK;
}

// The settings the engine reads while it makes the environment. Each of the three bases brings its
// own IUnknown part, but the single AddRef, Release and QueryInterface here override all of them,
// so one count governs the object whichever interface is held. The text getters give out copies,
// so a later put leaves strings already handed out unchanged.
class Options final : public EnvironmentOptions,
                      public EnvironmentOptions6,
                      public EnvironmentOptions8 {
 public:
  Options(std::wstring arguments, std::wstring language, bool extensions,
          engine::SCROLLBAR_STYLE scroll_bar_style, bool single_sign_on)
      : arguments_(std::move(arguments)),
        language_(std::move(language)),
        target_version_(to_wide(target_engine_version)),
        extensions_(extensions ? TRUE : FALSE),
        scroll_bar_style_(scroll_bar_style),
        single_sign_on_(single_sign_on ? TRUE : FALSE) {}

  // COM identifies an object by its IUnknown pointer, so that request has to give the same base
  // each time; here it is EnvironmentOptions. The casts matter: the bases lie at different
  // addresses inside the object, and a plain copy of this would give the engine the wrong method
  // table.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualGUID(id, IID_IUnknown) || IsEqualGUID(id, EnvironmentOptions::iid)) {
      *object = static_cast<EnvironmentOptions*>(this);
    } else if (IsEqualGUID(id, EnvironmentOptions6::iid)) {
      *object = static_cast<EnvironmentOptions6*>(this);
    } else if (IsEqualGUID(id, EnvironmentOptions8::iid)) {
      *object = static_cast<EnvironmentOptions8*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    // The pointer handed out carries its own reference, which the receiver has to release.
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is kept in a local because the object, and references_ with it, is gone after the
    // delete.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return copy_out(arguments_, value);
  }
  // The engine's code calls these: a failed copy of the text is an error for
  // it, never an exception.
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
    return guarded([&]() -> HRESULT {
      // A null argument clears the text; building a std::wstring from a null pointer would be
      // undefined behaviour.
      arguments_ = value != nullptr ? value : L"";
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override {
    return copy_out(language_, value);
  }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
    return guarded([&]() -> HRESULT {
      language_ = value != nullptr ? value : L"";
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return copy_out(target_version_, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
    return guarded([&]() -> HRESULT {
      target_version_ = value != nullptr ? value : L"";
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* value) override {
    if (value == nullptr) return E_POINTER;
    *value = single_sign_on_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL value) override {
    single_sign_on_ = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AreBrowserExtensionsEnabled(BOOL* value) override {
    if (value == nullptr) return E_POINTER;
    *value = extensions_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AreBrowserExtensionsEnabled(BOOL value) override {
    extensions_ = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ScrollBarStyle(engine::SCROLLBAR_STYLE* value) override {
    if (value == nullptr) return E_POINTER;
    *value = scroll_bar_style_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ScrollBarStyle(engine::SCROLLBAR_STYLE value) override {
    scroll_bar_style_ = value;
    return S_OK;
  }

 private:
  // Private, so that the object can be neither placed on the stack nor deleted from outside;
  // Release is what ends it.
  ~Options() = default;

  // Starts at one, the reference that environment_options passes to its caller. Atomic, so that
  // threads may add and release references at the same time.
  std::atomic<ULONG> references_{1};
  std::wstring arguments_;
  std::wstring language_;
  std::wstring target_version_;
  BOOL extensions_;
  engine::SCROLLBAR_STYLE scroll_bar_style_;
  BOOL single_sign_on_;
};

// Where the completion lands; shared by the handler and the waiting loop.
struct Completion {
  // Kept apart from error, whose initial S_OK would otherwise read as a success before the engine
  // has answered.
  bool done = false;
  HRESULT error = S_OK;
  // Holds a counted reference until finish() moves it out or the PendingEnvironment's destructor
  // releases it.
  IUnknown* environment = nullptr;
};

// Receives the engine's answer. It only borrows the Completion, and because the engine can hold
// references to the handler, it may outlive that Completion; detach() cuts the link before the
// memory goes.
class CompletedHandler final : public ComObject<CompletedHandler, EnvironmentCompletedHandler> {
 public:
  explicit CompletedHandler(Completion& completion) : completion_(&completion) {}

  HRESULT STDMETHODCALLTYPE Invoke(HRESULT error,
                                   engine::ICoreWebView2Environment* environment) override {
    return guarded([&] {
      // Only the first completion counts; the waiting loop may already be gone.
      if (completion_ == nullptr || completion_->done) return S_OK;
      completion_->done = true;
      completion_->error = error;
      if (SUCCEEDED(error) && environment != nullptr) {
        // The argument is borrowed for the length of this call, so keeping it needs a reference of
        // its own.
        environment->AddRef();
        completion_->environment = environment;
      }
      return S_OK;
    });
  }
  void detach() { completion_ = nullptr; }

 private:
  friend class ComObject<CompletedHandler, EnvironmentCompletedHandler>;
  ~CompletedHandler() = default;

  Completion* completion_;
};

// Asks for the size first, which counts the terminating null, then reads; the second call returns
// the length without it. For "abc" that is size 4, length 3. A variable that is set but empty
// gives size 1 and length 0 and so counts as unset.
std::optional<std::wstring> environment_variable(const wchar_t* name) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring value(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(name, value.data(), size);
  // A length not below size means the value grew between the two calls and the buffer was not
  // filled.
  if (length == 0 || length >= size) return std::nullopt;
  value.resize(length);
  return value;
}

// Reads a string value of type REG_SZ from the given registry view. A key that cannot be opened, a
// value of another type and a failed read all give nullopt, so callers cannot tell them apart.
std::optional<std::wstring> registry_text(HKEY root, const std::wstring& key, const wchar_t* value,
                                          REGSAM view) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE | view, &opened) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::vector<wchar_t> buffer(512);
  DWORD bytes = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
  LSTATUS status =
      RegGetValueW(opened, nullptr, value, RRF_RT_REG_SZ, nullptr, buffer.data(), &bytes);
  // The first try has room for 512 characters. When that is too small, bytes holds the size needed
  // and one retry follows: 1500 bytes lead to a buffer of 751 characters. Above 65536 bytes there
  // is no retry, the status stays an error and the value counts as absent.
  if (status == ERROR_MORE_DATA && bytes <= 65536) {
    buffer.resize(bytes / sizeof(wchar_t) + 1);
    bytes = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    status = RegGetValueW(opened, nullptr, value, RRF_RT_REG_SZ, nullptr, buffer.data(), &bytes);
  }
  RegCloseKey(opened);
  if (status != ERROR_SUCCESS || bytes < sizeof(wchar_t)) return std::nullopt;
  // The byte count includes the terminating null that RegGetValueW guarantees: a text of 4
  // characters reports 10 bytes, and 10 / 2 - 1 gives 4 again. The check above keeps the
  // subtraction from wrapping below zero.
  return std::wstring(buffer.data(), bytes / sizeof(wchar_t) - 1);
}

// Trailing separators are dropped first, so "C:\Runtime\" and "C:\Runtime" give the same path. The
// x64 part is fixed, so the result fits a 64-bit process.
std::wstring library_in(const std::wstring& folder) {
  std::wstring path = folder;
  while (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  return path + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
}

// A relative runtime folder is one next to the executable, wherever the
// process was started from.
std::wstring absolute_folder(const std::wstring& folder) {
  std::wstring path = folder;
  if (PathIsRelativeW(folder.c_str())) {
    if (auto directory = system::executable_dir()) path = directory->native() + L"\\" + folder;
  }
  // Resolves dot segments and turns forward slashes around: with the executable in C:\App, "..\rt"
  // becomes C:\App\..\rt and then C:\rt. The loader flag for the library's own folder needs a
  // fully qualified path. If either call fails, the path is returned as joined so far.
  const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return path;
  full.resize(length);
  return full;
}

bool is_file(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // A folder that happens to bear the library's name is no match.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// An elevated process reads no per-user registration: any process of the user
// can write one.
bool process_is_elevated() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  const BOOL read = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
  CloseHandle(token);
  return read && elevation.TokenIsElevated != 0;
}

}  // namespace

// Works in two stages. A folder named by the environment variable is final: if the library is not
// in it, the result is empty and the installed runtimes are not tried. Without the variable, each
// channel is looked up in each permitted scope, and choose_engine_runtime picks among the
// registrations found.
std::optional<EngineRuntime> find_engine_runtime() {
  if (auto folder = environment_variable(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER");
      folder && !folder->empty()) {
    const std::wstring absolute = absolute_folder(*folder);
    EngineRuntime runtime{absolute, library_in(absolute), EngineRuntimeKind::fixed_folder};
    if (is_file(runtime.library)) return runtime;
    return std::nullopt;
  }

  struct Scope {
    HKEY root;
    REGSAM view;
    EngineInstallScope scope;
  };
  // The update client keeps machine-wide registrations in the 32-bit view.
  const Scope scopes[] = {{HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, EngineInstallScope::per_machine},
                          {HKEY_CURRENT_USER, 0, EngineInstallScope::per_user}};
  // Determined once and used twice, to skip the per-user keys below and to tell
  // choose_engine_runtime the same rule.
  const bool per_user_allowed = !process_is_elevated();
  std::vector<EngineCandidate> candidates;
  for (EngineChannel channel : engine_channels) {
    const std::wstring code = to_wide(engine_channel_product_code(channel));
    for (const auto& scope : scopes) {
      if (scope.scope == EngineInstallScope::per_user && !per_user_allowed) continue;
      auto folder =
          registry_text(scope.root, L"Software\\Microsoft\\EdgeUpdate\\ClientState\\" + code,
                        L"EBWebView", scope.view);
      if (!folder || !is_file(library_in(*folder))) continue;
      // The version is extra information: a registration without one stays a candidate and carries
      // an empty version.
      auto version = registry_text(scope.root, L"Software\\Microsoft\\EdgeUpdate\\Clients\\" + code,
                                   L"pv", scope.view);
      candidates.push_back(
          {channel, scope.scope, to_utf8(*folder), version ? to_utf8(*version) : ""});
    }
  }
  auto preference = environment_variable(L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE");
  std::optional<std::string> preference_text;
  // An unset preference is passed on as nullopt, which keeps it distinct from a given text.
  if (preference) preference_text = to_utf8(*preference);
  auto chosen =
      choose_engine_runtime(candidates, engine_channel_order(preference_text), per_user_allowed);
  if (!chosen) return std::nullopt;
  const std::wstring folder = to_wide(chosen->folder);
  return EngineRuntime{folder, library_in(folder), EngineRuntimeKind::installed};
}

std::wstring engine_language() {
  // The engine takes at most 32 characters; a longer name does not fit the
  // buffer and leaves the engine its own choice.
  constexpr int longest = 32;
  wchar_t name[longest + 1] = {};
  // The system reports the UI language as a language identifier, while the name lookup wants a
  // locale identifier, so the default sort order is added. The flag allows a name without a
  // region, such as "en".
  const LCID locale = MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT);
  if (LCIDToLocaleName(locale, name, longest + 1, LOCALE_ALLOW_NEUTRAL_NAMES) <= 0) return {};
  return name;
}

IUnknown* environment_options(const shell::WebViewSpec& view_spec) {
  auto* options = new Options(
      to_wide(view_spec.engine.argument_line), engine_language(), view_spec.extensions_enabled,
      view_spec.scroll_bar_style == ScrollBarStyle::overlay ? engine::SCROLLBAR_STYLE_FLUENT_OVERLAY
                                                            : engine::SCROLLBAR_STYLE_DEFAULT,
      single_sign_on_allowed());
  // The cast has to name one base, since a direct conversion to IUnknown would be ambiguous among
  // the three. It is the base QueryInterface returns for IUnknown.
  return static_cast<EnvironmentOptions*>(options);
}

// The handler and its completion live on the heap: the engine may complete
// on any pump of the queue, also before finish() waits for it.
struct PendingEnvironment::State {
  // The handler keeps this member's address. Moving the unique_ptr that owns the State leaves the
  // State where it is, so the address stays valid until the destructor detaches the handler.
  Completion completion;
  CompletedHandler* handler = nullptr;
};

PendingEnvironment::PendingEnvironment(std::unique_ptr<State> state) : state_(std::move(state)) {}

PendingEnvironment::~PendingEnvironment() {
  if (!state_) return;
  if (state_->handler != nullptr) {
    // Detach comes before Release: the engine may still hold the handler, and a late Invoke would
    // otherwise write into the freed Completion.
    state_->handler->detach();
    state_->handler->Release();
  }
  // Set only when the engine delivered an environment that finish() did not pass on.
  if (state_->completion.environment != nullptr) state_->completion.environment->Release();
}

// Leaves the loop in one of three ways: the completion arrived, a quit message was taken from the
// queue, or pumping failed. A completion that came in earlier skips the loop entirely.
Result<IUnknown*> PendingEnvironment::finish() {
  Completion& completion = state_->completion;
  // The engine completes on this thread through its message queue, so the
  // queue is pumped until it has.
  bool loop_ended = false;
  WPARAM quit_status = 0;
  bool pump_failed = false;
  while (!completion.done) {
    auto pumped = pump_one_message();
    if (!pumped) {
      pump_failed = true;
      break;
    }
    // Two layers are unwrapped here: the outer result tells whether pumping worked, and the inner
    // value is present only when the loop is to end, carrying the exit status.
    if (*pumped) {
      loop_ended = true;
      quit_status = static_cast<WPARAM>(**pumped);
      break;
    }
  }
  if (loop_ended) {
    // The pump has already taken the quit message off the queue. It is posted again with the same
    // status so that the program's own loop sees it and ends too.
    PostQuitMessage(static_cast<int>(quit_status));
    return fail("the event loop ended while the web engine created its environment");
  }
  if (pump_failed || !completion.done)
    return fail("reading the message queue failed: " + os_error_text(GetLastError()));
  if (FAILED(completion.error)) {
    return fail("the web engine could not create its environment: " +
                hresult_text(completion.error));
  }
  if (completion.environment == nullptr) return fail("the web engine created no environment");
  IUnknown* environment = completion.environment;
  completion.environment = nullptr;  // the caller's reference now
  return environment;
}

Result<std::unique_ptr<PendingEnvironment>> begin_engine_environment(
    const EngineRuntime& runtime, const shell::WebViewSpec& view_spec) {
  // The library's own dependencies are found next to it or in the system
  // folder, never in the current or the executable's folder or on PATH.
  HMODULE library = LoadLibraryExW(runtime.library.c_str(), nullptr,
                                   LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (library == nullptr) {
    return fail("could not load the web engine " + to_utf8(runtime.library) + ": " +
                os_error_text(GetLastError()));
  }
  // GetProcAddress matches the name alone, so nothing checks the signature:
  // CreateEnvironmentFunction has to agree with the export in parameters and calling convention.
  auto create = reinterpret_cast<CreateEnvironmentFunction>(reinterpret_cast<void*>(
      GetProcAddress(library, "CreateWebViewEnvironmentWithOptionsInternal")));
  if (create == nullptr) {
    return fail("the web engine " + to_utf8(runtime.library) +
                " has no environment entry point: " + os_error_text(GetLastError()));
  }

  std::wstring profile_folder;
  if (view_spec.profile_dir) profile_folder = view_spec.profile_dir->native();
  IUnknown* options = environment_options(view_spec);
  auto state = std::make_unique<PendingEnvironment::State>();
  state->handler = new CompletedHandler(state->completion);
  // The kind is passed as a plain number, so the values 0 and 1 of EngineRuntimeKind are part of
  // this call and must not be renumbered. Without a profile folder the engine gets null, not an
  // empty string.
  const HRESULT started =
      create(TRUE, static_cast<int>(runtime.kind),
             profile_folder.empty() ? nullptr : profile_folder.c_str(), options, state->handler);
  // Gives up the reference from environment_options; by the COM rules the engine has added its own
  // if it keeps the options.
  options->Release();
  // Built before the result is checked, because State has no cleanup of its own: on a failed start
  // it is this object's destructor that detaches and releases the handler.
  std::unique_ptr<PendingEnvironment> pending(new PendingEnvironment(std::move(state)));
  if (FAILED(started)) {
    return fail("the web engine could not start creating its environment: " +
                hresult_text(started));
  }
  return pending;
}

Result<IUnknown*> create_engine_environment(const EngineRuntime& runtime,
                                            const shell::WebViewSpec& view_spec) {
  auto pending = begin_engine_environment(runtime, view_spec);
  if (!pending) return std::unexpected(pending.error());
  // The pending object is destroyed on return. By then finish() has moved a successful environment
  // out of it, so the caller's reference survives.
  return (*pending)->finish();
}

}  // namespace ondrava::win32
