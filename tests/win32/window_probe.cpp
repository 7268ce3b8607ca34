// A small console program that the tests run in the same Wine prefix as the
// application, to ask Win32 what X cannot tell: the DPI of a window, its
// client size after a resize request, and to close it.
//
//   window-probe info  <title>           prints the window's facts
//   window-probe resize <title> <w> <h>  sets the outer size, then prints them
//   window-probe close <title>           posts WM_CLOSE
//   window-probe texts <title>           prints each child window's class and text
//   window-probe shown <title> <class>   prints whether the window's child of
//                                        that class is visible, and its rectangle
//   window-probe click <title> <text>    clicks the child button with that text
//                                        (as its parent hears a click)
//   window-probe focus <title>           prints the class and text of the window
//                                        that has the keyboard in the window's
//                                        thread ("none")
//   window-probe reactivate <title>      a window of its own takes the foreground,
//                                        then the window gets it back
//   window-probe controls <title>        prints each visible child's class, text,
//                                        kind of button and Tab stop
#include <cstdio>
#include <cstdlib>
#include <string>

#include <windows.h>

namespace {

using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);

void print_facts(HWND window) {
  RECT outer{};
  GetWindowRect(window, &outer);
  RECT client{};
  GetClientRect(window, &client);
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  auto get_dpi = reinterpret_cast<GetDpiForWindowFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  std::printf("outer %ld %ld %ld %ld\n", outer.left, outer.top, outer.right - outer.left,
              outer.bottom - outer.top);
  std::printf("client %ld %ld %ld %ld\n", origin.x, origin.y, client.right, client.bottom);
  std::printf("dpi %u\n", get_dpi != nullptr ? get_dpi(window) : 0U);
  std::printf("visible %d\n", IsWindowVisible(window) ? 1 : 0);
  std::printf("iconic %d\n", IsIconic(window) ? 1 : 0);
}

std::string narrow(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
  if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr);
  return result;
}

// One line a child: "<class>\t<text>", line breaks in the text as "\n".
BOOL CALLBACK print_child(HWND child, LPARAM) {
  wchar_t class_name[256] = {};
  GetClassNameW(child, class_name, 256);
  const int length = GetWindowTextLengthW(child);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  GetWindowTextW(child, text.data(), length + 1);
  std::string line = narrow(text.c_str());
  std::string escaped;
  for (char c : line) {
    if (c == '\n') {
      escaped += "\\n";
    } else if (c != '\r') {
      escaped += c;
    }
  }
  std::printf("%s\t%s\n", narrow(class_name).c_str(), escaped.c_str());
  return TRUE;
}

std::wstring wide(const char* text) {
  const int size = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring result(static_cast<std::size_t>(size > 0 ? size - 1 : 0), L'\0');
  if (size > 1) MultiByteToWideChar(CP_UTF8, 0, text, -1, result.data(), size);
  return result;
}

std::string class_and_text(HWND window) {
  wchar_t class_name[256] = {};
  GetClassNameW(window, class_name, 256);
  wchar_t text[256] = {};
  GetWindowTextW(window, text, 256);
  return narrow(class_name) + "\t" + narrow(text);
}

// "<class>\t<text>\t<kind>\t<tabstop>" of each visible child: what the
// system's accessible object of a control is made from (on Windows, a push
// button's name is its text without the access key's marker, its keyboard
// shortcut Alt and the marked letter, its role the push button's). Wine 8's
// oleacc makes no object for these classes (E_NOINTERFACE), so the tests
// read the sources.
BOOL CALLBACK print_control(HWND child, LPARAM) {
  if (!IsWindowVisible(child)) return TRUE;
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(child, GWL_STYLE));
  wchar_t class_name[256] = {};
  GetClassNameW(child, class_name, 256);
  std::string kind = "-";
  if (lstrcmpiW(class_name, L"Button") == 0) {
    const DWORD type = style & BS_TYPEMASK;
    kind = type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON ? "push button" : "other button";
  }
  std::printf("%s\t%s\t%s\n", class_and_text(child).c_str(), kind.c_str(),
              (style & WS_TABSTOP) != 0 ? "tabstop" : "-");
  return TRUE;
}

struct Search {
  std::wstring text;
  HWND found = nullptr;
};

BOOL CALLBACK find_by_text(HWND child, LPARAM data) {
  auto* search = reinterpret_cast<Search*>(data);
  wchar_t text[256] = {};
  GetWindowTextW(child, text, 256);
  if (search->text == text) {
    search->found = child;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: window-probe info|resize|minimize|texts|close <title> [width height]\n");
    return 2;
  }
  const std::string command = argv[1];
  HWND window = FindWindowW(nullptr, wide(argv[2]).c_str());
  if (window == nullptr) {
    std::fprintf(stderr, "no window titled %s\n", argv[2]);
    return 1;
  }
  if (command == "info") {
    print_facts(window);
  } else if (command == "resize" && argc == 5) {
    SetWindowPos(window, nullptr, 0, 0, std::atoi(argv[3]), std::atoi(argv[4]),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    print_facts(window);
  } else if (command == "texts") {
    EnumChildWindows(window, &print_child, 0);
  } else if (command == "shown" && argc == 4) {
    HWND child = FindWindowExW(window, nullptr, wide(argv[3]).c_str(), nullptr);
    if (child == nullptr) {
      std::printf("none\n");
    } else {
      RECT rect{};
      GetWindowRect(child, &rect);
      POINT origin{rect.left, rect.top};
      ScreenToClient(window, &origin);
      std::printf("%s %ld %ld %ld %ld\n", IsWindowVisible(child) ? "visible" : "hidden", origin.x,
                  origin.y, rect.right - rect.left, rect.bottom - rect.top);
    }
  } else if (command == "click" && argc == 4) {
    Search search{wide(argv[3])};
    EnumChildWindows(window, &find_by_text, reinterpret_cast<LPARAM>(&search));
    if (search.found == nullptr) {
      std::fprintf(stderr, "no child with text %s\n", argv[3]);
      return 1;
    }
    PostMessageW(GetParent(search.found), WM_COMMAND,
                 MAKEWPARAM(GetDlgCtrlID(search.found), BN_CLICKED),
                 reinterpret_cast<LPARAM>(search.found));
  } else if (command == "focus") {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) ||
        info.hwndFocus == nullptr) {
      std::printf("none\n");
    } else {
      std::printf("%s\n", class_and_text(info.hwndFocus).c_str());
    }
  } else if (command == "reactivate") {
    // A window of this program takes the foreground, then gives it back.
    HWND other =
        CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"window-probe", WS_POPUP | WS_VISIBLE, 0, 0,
                        40, 40, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    auto pump = [](DWORD milliseconds) {
      const DWORD until = GetTickCount() + milliseconds;
      while (GetTickCount() < until) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        Sleep(10);
      }
    };
    SetForegroundWindow(other);
    pump(300);
    const bool away = GetForegroundWindow() == other;
    SetForegroundWindow(window);
    pump(300);
    DestroyWindow(other);
    std::printf("%s %s\n", away ? "away" : "not-away",
                GetForegroundWindow() == window ? "back" : "not-back");
  } else if (command == "controls") {
    EnumChildWindows(window, &print_control, 0);
  } else if (command == "minimize") {
    ShowWindow(window, SW_MINIMIZE);
    print_facts(window);
  } else if (command == "close") {
    PostMessageW(window, WM_CLOSE, 0, 0);
  } else {
    std::fprintf(stderr, "unknown command %s\n", command.c_str());
    return 2;
  }
  std::fflush(stdout);
  return 0;
}
