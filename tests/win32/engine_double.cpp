// A stand-in for the web engine's library, EmbeddedBrowserWebView.dll, for the
// tests under Wine. Its environment entry point records what it was called
// with and what the caller's options object answers, then completes on the
// caller's thread, as the engine does, with success or with an error.
//
//   ONDRAVA_ENGINE_DOUBLE_LOG      where the record goes (UTF-8, key=value lines)
//   ONDRAVA_ENGINE_DOUBLE_OUTCOME  "error" completes with E_ACCESSDENIED
// clang-format off
#include <windows.h>  // before the headers that build on it
// clang-format on
#include <atomic>
#include <string>

#include <objbase.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"  // COM objects end through Release

// Named, not anonymous: the compiler would otherwise conclude that nothing
// implements these interfaces and drop the calls through them.
namespace engine {

// The caller's options, as the engine's interface definitions describe them.
const GUID options_id = {
    0x2fde08a8, 0x1e9a, 0x4766, {0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5}};
const GUID options6_id = {
    0x57d29cc3, 0xc84f, 0x42a0, {0xb0, 0xe2, 0xef, 0xfb, 0xd5, 0xe1, 0x79, 0xde}};
const GUID options8_id = {
    0x7c7ecf51, 0xe918, 0x5caf, {0x85, 0x3c, 0xe9, 0xa2, 0xbc, 0xc2, 0x77, 0x75}};

struct Options : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Language(LPWSTR*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) = 0;
};
struct Options6 : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_AreBrowserExtensionsEnabled(BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreBrowserExtensionsEnabled(BOOL) = 0;
};
struct Options8 : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_ScrollBarStyle(INT32*) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ScrollBarStyle(INT32) = 0;
};
struct CompletedHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT, IUnknown*) = 0;
};

}  // namespace engine

namespace {

using namespace engine;

// The environment handed back: an object that only counts references.
class Environment final : public IUnknown {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (!IsEqualGUID(id, IID_IUnknown)) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    *object = this;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::atomic<ULONG> references_{1};
};

std::string utf8(const wchar_t* text) {
  if (text == nullptr) return "<null>";
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return "";
  std::string result(static_cast<std::size_t>(size - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr);
  return result;
}

std::wstring variable(const wchar_t* name) {
  wchar_t buffer[1024];
  const DWORD length = GetEnvironmentVariableW(name, buffer, 1024);
  return length > 0 && length < 1024 ? std::wstring(buffer, length) : std::wstring();
}

std::string record;

void note(const std::string& key, const std::string& value) {
  record += key + "=" + value + "\n";
  const std::wstring path = variable(L"ONDRAVA_ENGINE_DOUBLE_LOG");
  if (path.empty()) return;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, record.data(), static_cast<DWORD>(record.size()), &written, nullptr);
  CloseHandle(file);
}

std::string text_option(Options* options, HRESULT (STDMETHODCALLTYPE Options::*getter)(LPWSTR*)) {
  LPWSTR value = nullptr;
  const HRESULT result = (options->*getter)(&value);
  if (FAILED(result)) return "<failed>";
  std::string text = utf8(value);
  CoTaskMemFree(value);
  return text;
}

CompletedHandler* pending_handler = nullptr;
HRESULT pending_outcome = S_OK;

void CALLBACK complete(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  CompletedHandler* handler = pending_handler;
  pending_handler = nullptr;
  if (handler == nullptr) return;
  if (SUCCEEDED(pending_outcome)) {
    auto* environment = new Environment();
    handler->Invoke(S_OK, environment);
    environment->Release();
    note("completion", "success");
  } else {
    handler->Invoke(pending_outcome, nullptr);
    note("completion", "error");
  }
  handler->Release();
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE
    CreateWebViewEnvironmentWithOptionsInternal(BOOL check_running_instance, int runtime_kind,
                                                LPCWSTR profile_folder, IUnknown* options,
                                                CompletedHandler* handler) {
  record.clear();
  note("check_running_instance", std::to_string(check_running_instance));
  note("runtime_kind", std::to_string(runtime_kind));
  note("profile_folder", utf8(profile_folder));
  if (options != nullptr) {
    Options* first = nullptr;
    if (SUCCEEDED(options->QueryInterface(options_id, reinterpret_cast<void**>(&first)))) {
      note("AdditionalBrowserArguments",
           text_option(first, &Options::get_AdditionalBrowserArguments));
      note("Language", text_option(first, &Options::get_Language));
      note("TargetCompatibleBrowserVersion",
           text_option(first, &Options::get_TargetCompatibleBrowserVersion));
      first->Release();
    }
    Options6* sixth = nullptr;
    if (SUCCEEDED(options->QueryInterface(options6_id, reinterpret_cast<void**>(&sixth)))) {
      BOOL enabled = -1;
      sixth->get_AreBrowserExtensionsEnabled(&enabled);
      note("AreBrowserExtensionsEnabled", std::to_string(enabled));
      sixth->Release();
    }
    Options8* eighth = nullptr;
    if (SUCCEEDED(options->QueryInterface(options8_id, reinterpret_cast<void**>(&eighth)))) {
      INT32 style = -1;
      eighth->get_ScrollBarStyle(&style);
      note("ScrollBarStyle", std::to_string(style));
      eighth->Release();
    }
  }
  if (handler == nullptr) return E_POINTER;
  handler->AddRef();
  pending_handler = handler;
  pending_outcome = variable(L"ONDRAVA_ENGINE_DOUBLE_OUTCOME") == L"error" ? E_ACCESSDENIED : S_OK;
  // Completion comes later, through the caller's message queue.
  if (SetTimer(nullptr, 0, 20, &complete) == 0) return HRESULT_FROM_WIN32(GetLastError());
  return S_OK;
}

#pragma GCC diagnostic pop
