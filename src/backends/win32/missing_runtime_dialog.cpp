// The task dialog shown when no web engine runtime is installed.
// clang-format off
#include <windows.h>  // before the headers that build on it
// clang-format on
#include <commctrl.h>
#include <shellapi.h>

#include "backends/win32/win32_backend.hpp"
#include "backends/win32/win32_text.hpp"
#include "window/engine_runtime.hpp"

namespace ondrava::win32 {
namespace {

using TaskDialogIndirectFunction = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

// A link opens through the system's default action for its address; the
// dialog stays open.
HRESULT CALLBACK dialog_callback(HWND, UINT notification, WPARAM, LPARAM lparam, LONG_PTR) {
  if (notification == TDN_HYPERLINK_CLICKED && lparam != 0) {
    ShellExecuteW(nullptr, L"open", reinterpret_cast<const wchar_t*>(lparam), nullptr, nullptr,
                  SW_SHOWNORMAL);
  }
  return S_OK;
}

}  // namespace

void show_missing_runtime_dialog() {
  const std::wstring title = to_wide(missing_engine_dialog_title);
  const std::wstring text = to_wide(missing_engine_dialog_text());

  // The task dialog lives in version 6 of the common controls, which the
  // manifest selects; it is looked up rather than imported so that the
  // program still starts where only an older version is found.
  HMODULE controls = LoadLibraryExW(L"comctl32.dll", nullptr, 0);
  auto task_dialog = controls != nullptr
                         ? reinterpret_cast<TaskDialogIndirectFunction>(reinterpret_cast<void*>(
                               GetProcAddress(controls, "TaskDialogIndirect")))
                         : nullptr;
  if (task_dialog != nullptr) {
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = nullptr;
    config.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION;
    config.dwCommonButtons = TDCBF_OK_BUTTON;
    config.pszWindowTitle = title.c_str();
    config.pszMainIcon = TD_ERROR_ICON;
    config.pszContent = text.c_str();
    config.pfCallback = &dialog_callback;
    // The result is of no interest: every way of closing leads to the same end.
    if (SUCCEEDED(task_dialog(&config, nullptr, nullptr, nullptr))) return;
  }
  // Without a task dialog the same text goes into a message box, the address
  // shown plainly.
  const std::string address(engine_download_address);
  std::string plain = missing_engine_dialog_text();
  const std::string link = "<a href=\"" + address + "\">" + address + "</a>";
  if (auto at = plain.find(link); at != std::string::npos) plain.replace(at, link.size(), address);
  MessageBoxW(nullptr, to_wide(plain).c_str(), title.c_str(), MB_OK | MB_ICONERROR);
}

}  // namespace ondrava::win32
