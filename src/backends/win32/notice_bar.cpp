// The notice bars above the web view, their layout and keys.
// clang-format off
#include <windows.h>  // before the headers that build on it
// clang-format on
#include "backends/win32/notice_bar.hpp"

#include <algorithm>
#include <cwctype>

#include "backends/win32/win32_text.hpp"

namespace ondrava::win32 {

namespace {

constexpr wchar_t bar_property[] = L"OndravaManagerNoticeBar";
constexpr int bar_logical_height = 40;
constexpr int text_id = 0;

NoticeBar* bar_of(HWND handle) {
  return static_cast<NoticeBar*>(GetPropW(handle, bar_property));
}

LRESULT CALLBACK bar_procedure(HWND handle, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_COMMAND && HIWORD(wparam) == BN_CLICKED) {
    if (NoticeBar* bar = bar_of(handle); bar != nullptr) bar->click(LOWORD(wparam));
    return 0;
  }
  if (message == WM_CTLCOLORSTATIC) {
    SetBkMode(reinterpret_cast<HDC>(wparam), TRANSPARENT);
    return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_INFOBK));
  }
  if (message == WM_NCDESTROY) RemovePropW(handle, bar_property);
  return DefWindowProcW(handle, message, wparam, lparam);
}

HWND make_child(HWND parent, const wchar_t* window_class, const std::wstring& text, DWORD style,
                int id) {
  HWND child = CreateWindowExW(0, window_class, text.c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0,
                               0, 0, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                               GetModuleHandleW(nullptr), nullptr);
  if (child != nullptr) {
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)),
                 TRUE);
  }
  return child;
}

wchar_t upper(wchar_t letter) {
  return static_cast<wchar_t>(std::towupper(letter));
}

// The button's access key, upper case as the key's virtual code.
wchar_t access_key(const NoticeButton& button) {
  if (button.key != '\0') return upper(static_cast<wchar_t>(button.key));
  const std::wstring wide = to_wide(button.label);
  return wide.empty() ? L'\0' : upper(wide.front());
}

// The label with its access key marked ("Re&start"), the first letter that
// matches; a literal ampersand doubled.
std::wstring marked_label(const NoticeButton& button) {
  const wchar_t key = access_key(button);
  std::wstring marked;
  bool done = false;
  for (wchar_t letter : to_wide(button.label)) {
    if (letter == L'&') {
      marked += L"&&";
      continue;
    }
    if (!done && upper(letter) == key) {
      marked += L'&';
      done = true;
    }
    marked += letter;
  }
  return marked;
}

bool register_class(const wchar_t* name) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof existing;
  if (GetClassInfoExW(instance, name, &existing)) return true;
  WNDCLASSEXW bar_class{};
  bar_class.cbSize = sizeof bar_class;
  bar_class.lpfnWndProc = &bar_procedure;
  bar_class.hInstance = instance;
  bar_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  bar_class.hbrBackground = GetSysColorBrush(COLOR_INFOBK);
  bar_class.lpszClassName = name;
  return RegisterClassExW(&bar_class) != 0;
}

int bar_height(const NativeWindow& window) {
  return static_cast<int>(bar_logical_height * window.dpi / default_dpi + 0.5);
}

// The window's bars, in the z-order of its children.
template <class Visit>
void each_bar(HWND parent, Visit visit) {
  for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    if (NoticeBar* bar = bar_of(child); bar != nullptr) {
      if (!visit(*bar)) return;
    }
  }
}

}  // namespace

NoticeBar::NoticeBar(NativeWindow& window, const wchar_t* window_class, std::string_view text,
                     std::vector<NoticeButton> buttons, std::function<void(int)> clicked)
    : window_(&window), buttons_(std::move(buttons)), clicked_(std::move(clicked)) {
  if (window.window == nullptr || !register_class(window_class)) return;
  HINSTANCE instance = GetModuleHandleW(nullptr);
  // Hidden until shown; a control parent, so that Tab and the access keys
  // move between its buttons. Named by its text for screen readers.
  bar_ = CreateWindowExW(WS_EX_CONTROLPARENT, window_class, to_wide(text).c_str(),
                         WS_CHILD | WS_CLIPCHILDREN | WS_TABSTOP, 0, 0, 0, 0, window.window,
                         nullptr, instance, nullptr);
  if (bar_ == nullptr) return;
  SetPropW(bar_, bar_property, this);
  make_child(bar_, L"STATIC", to_wide(text), SS_LEFT | SS_CENTERIMAGE, text_id);
  for (const NoticeButton& button : buttons_) {
    make_child(bar_, L"BUTTON", marked_label(button), BS_PUSHBUTTON | WS_TABSTOP, button.id);
  }
}

NoticeBar::~NoticeBar() {
  if (bar_ == nullptr || !IsWindow(bar_)) return;
  const bool had_focus = IsChild(bar_, GetFocus());
  RemovePropW(bar_, bar_property);
  DestroyWindow(bar_);
  // A bar gone while it showed gives its room back, and the keyboard to the
  // page.
  if (window_->window != nullptr && IsWindow(window_->window)) {
    lay_out_children(*window_);
    if (had_focus) move_focus_into_page(*window_, PageEntry::as_left);
  }
}

void NoticeBar::show(bool take_keys) {
  if (bar_ == nullptr) return;
  ShowWindow(bar_, SW_SHOWNA);
  lay_out_children(*window_);
  if (take_keys && !buttons_.empty() && GetForegroundWindow() == window_->window)
    SetFocus(GetDlgItem(bar_, buttons_.front().id));
}

void NoticeBar::hide() {
  if (!shown()) return;
  const bool had_focus = IsChild(bar_, GetFocus());
  ShowWindow(bar_, SW_HIDE);
  lay_out_children(*window_);
  // Else the keyboard would stay on a hidden button, where no key reaches
  // anything.
  if (had_focus) move_focus_into_page(*window_, PageEntry::as_left);
}

bool NoticeBar::shown() const {
  return bar_ != nullptr && IsWindowVisible(bar_);
}

void NoticeBar::click(int id) {
  for (const NoticeButton& button : buttons_) {
    if (button.id == id) {
      // A copy: the handler may destroy this bar.
      auto clicked = clicked_;
      clicked(id);
      return;
    }
  }
}

std::vector<HWND> NoticeBar::button_handles() const {
  std::vector<HWND> handles;
  for (const NoticeButton& button : buttons_) {
    if (HWND handle = GetDlgItem(bar_, button.id); handle != nullptr) handles.push_back(handle);
  }
  return handles;
}

bool NoticeBar::take_access_key(const MSG& message) {
  if (message.message != WM_SYSKEYDOWN) return false;
  for (const NoticeButton& button : buttons_) {
    if (message.wParam == static_cast<WPARAM>(access_key(button))) {
      PostMessageW(bar_, WM_COMMAND, MAKEWPARAM(button.id, BN_CLICKED),
                   reinterpret_cast<LPARAM>(GetDlgItem(bar_, button.id)));
      return true;
    }
  }
  return false;
}

bool NoticeBar::take_key(MSG& message) {
  // Enter and Space on the bar's own controls; the dialog manager claims
  // every key sent to them.
  return IsDialogMessageW(bar_, &message) != 0;
}

void NoticeBar::lay_out(int width, int height) const {
  const double scale = window_->dpi / default_dpi;
  auto px = [scale](int logical) { return static_cast<int>(logical * scale + 0.5); };
  const int margin = px(6);
  const int button_width = px(88);
  const int button_height = height - 2 * margin;
  int left = width;
  for (auto button = buttons_.rbegin(); button != buttons_.rend(); ++button) {
    left -= margin + button_width;
    MoveWindow(GetDlgItem(bar_, button->id), left, margin, button_width, button_height, TRUE);
  }
  MoveWindow(GetDlgItem(bar_, text_id), px(12), margin, std::max(0, left - px(24)), button_height,
             TRUE);
}

int notice_bar_height(const NativeWindow& window) {
  if (window.window == nullptr) return 0;
  int height = 0;
  each_bar(window.window, [&](const NoticeBar& bar) {
    if (bar.shown()) height += bar_height(window);
    return true;
  });
  return height;
}

void lay_out_children(NativeWindow& window) {
  if (window.window == nullptr) return;
  RECT client{};
  GetClientRect(window.window, &client);
  const int height = bar_height(window);
  int top = 0;
  each_bar(window.window, [&](const NoticeBar& bar) {
    if (!bar.shown()) return true;
    const int room = std::clamp<int>(client.bottom - top, 0, height);
    MoveWindow(bar.handle(), 0, top, client.right, room, TRUE);
    bar.lay_out(client.right, room);
    top += room;
    return true;
  });
  if (window.host != nullptr) {
    MoveWindow(window.host, 0, top, client.right, client.bottom - top, TRUE);
    resize_engine_view(window);
  }
}

namespace {

// The buttons of the bars shown, top to bottom: the Tab order before the page.
std::vector<HWND> shown_buttons(HWND parent) {
  std::vector<HWND> buttons;
  each_bar(parent, [&](const NoticeBar& bar) {
    if (bar.shown()) {
      for (HWND button : bar.button_handles()) buttons.push_back(button);
    }
    return true;
  });
  return buttons;
}

// Tab and Shift+Tab on a bar's button: to the next button shown, or into the
// page. Within the page the engine moves the keyboard itself and asks for the
// buttons when it runs out (notice_bar_focus_from_page).
bool take_tab(HWND root, const MSG& message) {
  if (message.message != WM_KEYDOWN || message.wParam != VK_TAB) return false;
  if ((GetKeyState(VK_CONTROL) & 0x8000) != 0 || (GetKeyState(VK_MENU) & 0x8000) != 0) return false;
  const std::vector<HWND> buttons = shown_buttons(root);
  const auto at = std::find(buttons.begin(), buttons.end(), message.hwnd);
  if (at == buttons.end()) return false;
  const auto direction = (GetKeyState(VK_SHIFT) & 0x8000) != 0 ? shell::TabDirection::backward
                                                               : shell::TabDirection::forward;
  const shell::FocusStop stop = shell::next_focus_stop(
      buttons.size(), static_cast<std::size_t>(at - buttons.begin()), direction);
  if (stop.button) {
    SetFocus(buttons[*stop.button]);
    return true;
  }
  NativeWindow* window = nullptr;
  each_bar(root, [&](NoticeBar& bar) {
    window = &bar.window();
    return false;
  });
  if (window != nullptr) {
    move_focus_into_page(*window, direction == shell::TabDirection::forward
                                      ? PageEntry::first_element
                                      : PageEntry::last_element);
  }
  return true;
}

}  // namespace

bool notice_bar_focus_from_page(NativeWindow& window, shell::TabDirection direction) {
  if (window.window == nullptr) return false;
  const std::vector<HWND> buttons = shown_buttons(window.window);
  const shell::FocusStop stop = shell::next_focus_stop(buttons.size(), std::nullopt, direction);
  if (!stop.button) return false;
  SetFocus(buttons[*stop.button]);
  return true;
}

bool is_notice_bar_button(const NativeWindow& window, WindowHandle control) {
  if (window.window == nullptr || control == nullptr) return false;
  bool found = false;
  each_bar(window.window, [&](const NoticeBar& bar) {
    found = IsChild(bar.handle(), control) && GetDlgCtrlID(control) != text_id;
    return !found;
  });
  return found;
}

bool notice_bar_key(void* message_record) {
  MSG& message = *static_cast<MSG*>(message_record);
  if (message.message < WM_KEYFIRST || message.message > WM_KEYLAST || message.hwnd == nullptr)
    return false;
  HWND root = GetAncestor(message.hwnd, GA_ROOT);
  if (root == nullptr) return false;
  if (take_tab(root, message)) return true;
  // The first bar shown that knows the access key, whichever control has the
  // keyboard; then the bar that holds that control.
  bool taken = false;
  each_bar(root, [&](NoticeBar& bar) {
    if (bar.shown() && bar.take_access_key(message)) taken = true;
    return !taken;
  });
  each_bar(root, [&](NoticeBar& bar) {
    if (!taken && bar.shown() && bar.take_key(message)) taken = true;
    return !taken;
  });
  return taken;
}

}  // namespace ondrava::win32
