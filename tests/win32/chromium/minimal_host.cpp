// The smallest host of the web engine, for measuring the engine's own
// start-up: loads EBWebView\x64\EmbeddedBrowserWebView.dll from the folder in
// WEBVIEW2_BROWSER_EXECUTABLE_FOLDER, creates an environment (user data folder from
// argv[2], else a fresh temporary folder) and a controller filling a plain
// window, navigates to argv[1] and pumps messages until the window closes.
//
//   minimal-host.exe <url> [user data folder]
// clang-format off
#include <windows.h>  // before the headers that build on it
// clang-format on
#include <cstdio>
#include <string>

#include <objbase.h>
#include <shellapi.h>

#include "backends/win32/com_support.hpp"
#include "backends/win32/engine_interfaces.hpp"

namespace {

using ondrava::win32::ComPtr;
using ondrava::win32::make_handler;
namespace engine = ondrava::win32::engine;

using CreateEnvironment = HRESULT(STDMETHODCALLTYPE*)(
    BOOL, int, LPCWSTR, IUnknown*,
    engine::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

// Null until the engine hands over a controller, and null again after WM_DESTROY. The window
// procedure and the creation callback share it, so the window procedure has to test it before each
// use.
ComPtr<engine::ICoreWebView2Controller> controller;

int fail(const char* what, HRESULT result) {
  std::fprintf(stderr, "minimal-host: %s (0x%08lx)\n", what, static_cast<unsigned long>(result));
  return 1;
}

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_SIZE && controller) {
    RECT bounds{};
    GetClientRect(window, &bounds);
    controller->put_Bounds(bounds);
  } else if (message == WM_DESTROY) {
    // Close comes before Reset because it needs the live object. The quit message then ends the
    // loop in WinMain, whether the user closed the window or a callback destroyed it.
    if (controller) controller->Close();
    controller.Reset();
    PostQuitMessage(0);
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

std::wstring variable(const wchar_t* name) {
  wchar_t buffer[2048];
  const DWORD length = GetEnvironmentVariableW(name, buffer, 2048);
  // The call returns 0 for an unset variable and, when the value does not fit, the size it needs,
  // which is above 2048. Both give an empty string, so the buffer is read only when it holds the
  // full value.
  return length > 0 && length < 2048 ? std::wstring(buffer, length) : std::wstring();
}

// The process id keeps hosts running side by side in separate folders: process 4321 gets
// minimal-host-4321. GetTempPathW ends its path with a backslash, so the name follows directly.
std::wstring temporary_folder() {
  wchar_t base[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, base);
  const std::wstring folder =
      std::wstring(base) + L"minimal-host-" + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr || count < 2) {
    std::fprintf(stderr, "usage: minimal-host.exe <url> [user data folder]\n");
    return 2;
  }
  const std::wstring url = arguments[1];
  const std::wstring folder = count > 2 ? std::wstring(arguments[2]) : temporary_folder();
  LocalFree(arguments);

  const std::wstring library = variable(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER") +
                               L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
  // The flag makes Windows look for the library's own dependencies beside the library rather than
  // beside this program.
  HMODULE module = LoadLibraryExW(library.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr)
    return fail("the engine's library did not load", HRESULT_FROM_WIN32(GetLastError()));
  auto create = reinterpret_cast<CreateEnvironment>(
      GetProcAddress(module, "CreateWebViewEnvironmentWithOptionsInternal"));
  if (create == nullptr) return fail("the engine's library has no entry point", E_NOINTERFACE);

  // The engine needs a single-threaded apartment and delivers its completions through that
  // thread's message queue, so the callbacks below depend on the loop at the end.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = &window_procedure;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.lpszClassName = L"MinimalEngineHost";
  RegisterClassW(&window_class);
  HWND window =
      CreateWindowExW(0, window_class.lpszClassName, L"Minimal host", WS_OVERLAPPEDWINDOW,
                      CW_USEDEFAULT, CW_USEDEFAULT, 1024, 768, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return fail("no window", HRESULT_FROM_WIN32(GetLastError()));
  ShowWindow(window, SW_SHOW);

  // Set by the callbacks, which hold it by reference, and read after the loop. It has to live in
  // WinMain's frame so that it outlasts their calls.
  HRESULT failure = S_OK;
  auto controller_created =
      make_handler<engine::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
          [&failure, window, url](HRESULT error, engine::ICoreWebView2Controller* created) {
            if (FAILED(error) || created == nullptr) {
              failure = FAILED(error) ? error : E_POINTER;
              // Sends WM_DESTROY at once, which posts the quit message; WinMain then leaves its
              // loop and reports the stored failure.
              DestroyWindow(window);
              return S_OK;
            }
            controller = created;
            // The WM_SIZE that came with showing the window found no controller, so the view gets
            // its first bounds here.
            RECT bounds{};
            GetClientRect(window, &bounds);
            controller->put_Bounds(bounds);
            ComPtr<engine::ICoreWebView2> view;
            if (SUCCEEDED(controller->get_CoreWebView2(&view)) && view) view->Navigate(url.c_str());
            return S_OK;
          });
  auto environment_created =
      make_handler<engine::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
          [&failure, window, &controller_created](HRESULT error,
                                                  engine::ICoreWebView2Environment* environment) {
            if (FAILED(error) || environment == nullptr) {
              failure = FAILED(error) ? error : E_POINTER;
              DestroyWindow(window);
              return S_OK;
            }
            // A failure here means that the request itself was refused; one that happens later
            // reaches controller_created instead. Both store the code and destroy the window.
            if (HRESULT result =
                    environment->CreateCoreWebView2Controller(window, controller_created.Get());
                FAILED(result)) {
              failure = result;
              DestroyWindow(window);
            }
            return S_OK;
          });
  if (HRESULT result = create(FALSE, 0, folder.c_str(), nullptr, environment_created.Get());
      FAILED(result)) {
    return fail("the engine refused to start", result);
  }
  MSG message;
  // GetMessageW gives 0 for the quit message and -1 for an error; the comparison ends the loop on
  // both.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (FAILED(failure)) return fail("the engine failed", failure);
  return 0;
}
