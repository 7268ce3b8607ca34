// The native main window: class, creation from the placed attributes, size
// limits, DPI changes, icons, title bar theme, and the web view's host child.
// clang-format off
#include <windows.h>  // before the headers that build on it
// clang-format on
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include <dwmapi.h>

#include "backends/win32/win32_backend.hpp"
#include "backends/win32/win32_text.hpp"

namespace ondrava::win32 {
namespace {

constexpr wchar_t default_class_name[] = L"OndravaManagerWindow";
constexpr wchar_t host_class_name[] = L"OndravaManagerWebViewHost";
constexpr WORD application_icon_group = 32512;
// DWMWA_USE_IMMERSIVE_DARK_MODE; older SDK headers lack the name.
constexpr DWORD dark_mode_attribute = 20;

// WM_GETMINMAXINFO arrives before WM_NCCREATE hands the window its data, so
// the window being created is known here while CreateWindowExW runs.
thread_local NativeWindow* window_in_creation = nullptr;
thread_local unsigned int dpi_in_creation = 96;

NativeWindow* native_window(HWND handle) {
  auto* window = reinterpret_cast<NativeWindow*>(GetWindowLongPtrW(handle, GWLP_USERDATA));
  return window != nullptr ? window : window_in_creation;
}

LONG to_physical(double logical, unsigned int dpi) {
  const double value = std::round(logical * dpi / default_dpi);
  return static_cast<LONG>(
      std::clamp(value, 0.0, static_cast<double>(std::numeric_limits<LONG>::max() / 4)));
}

// The outer size of a client area of `width` x `height` physical pixels.
SIZE outer_size(const NativeWindow& window, LONG width, LONG height, unsigned int dpi) {
  SIZE size{width, height};
  if (auto frame = frame_for(window.style, window.extended_style, dpi)) {
    size.cx += frame->right - frame->left;
    size.cy += frame->bottom - frame->top;
  }
  return size;
}

void apply_size_limits(const NativeWindow& window, MINMAXINFO& limits, unsigned int dpi) {
  const auto& attributes = window.attributes;
  if (attributes.min_width || attributes.min_height) {
    SIZE minimum = outer_size(window, to_physical(attributes.min_width.value_or(0), dpi),
                              to_physical(attributes.min_height.value_or(0), dpi), dpi);
    if (attributes.min_width) limits.ptMinTrackSize.x = minimum.cx;
    if (attributes.min_height) limits.ptMinTrackSize.y = minimum.cy;
  }
  // Without a maximum the track size must still hold the content size asked
  // for: the system's default (the screen plus a frame) would cut a large
  // window down at creation.
  SIZE content = outer_size(window, to_physical(attributes.content_size.width, dpi),
                            to_physical(attributes.content_size.height, dpi), dpi);
  limits.ptMaxTrackSize.x = std::max(limits.ptMaxTrackSize.x, content.cx);
  limits.ptMaxTrackSize.y = std::max(limits.ptMaxTrackSize.y, content.cy);
  if (attributes.max_width || attributes.max_height) {
    SIZE maximum = outer_size(window, to_physical(attributes.max_width.value_or(0), dpi),
                              to_physical(attributes.max_height.value_or(0), dpi), dpi);
    if (attributes.max_width) limits.ptMaxTrackSize.x = maximum.cx;
    if (attributes.max_height) limits.ptMaxTrackSize.y = maximum.cy;
  }
}

// Keeps the content size in logical pixels when the window moves to a monitor
// with another scale: the new outer size is computed for the new DPI, at the
// position the system suggests.
void on_dpi_changed(NativeWindow& window, unsigned int new_dpi, const RECT& suggested) {
  // The system already reports the new DPI for the window here, so the old
  // one comes from our own record.
  RECT client{};
  GetClientRect(window.window, &client);
  const double old_scale = window.dpi / default_dpi;
  const double logical_width = client.right / old_scale;
  const double logical_height = client.bottom / old_scale;
  window.dpi = new_dpi;
  apply_icons_for_dpi(window, new_dpi);
  SIZE size = outer_size(window, to_physical(logical_width, new_dpi),
                         to_physical(logical_height, new_dpi), new_dpi);
  SetWindowPos(window.window, nullptr, suggested.left, suggested.top, size.cx, size.cy,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

HICON load_group_icon(int side) {
  return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr),
                                       MAKEINTRESOURCEW(application_icon_group), IMAGE_ICON, side,
                                       side, LR_DEFAULTCOLOR));
}

bool system_uses_dark_apps() {
  DWORD value = 1;
  DWORD size = sizeof value;
  const LSTATUS status = RegGetValueW(
      HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
      L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
  return status == ERROR_SUCCESS && value == 0;
}

LRESULT CALLBACK main_window_procedure(HWND handle, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    auto* window = static_cast<NativeWindow*>(create->lpCreateParams);
    window->window = handle;
    SetWindowLongPtrW(handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
  }
  NativeWindow* window = native_window(handle);
  if (window == nullptr) return DefWindowProcW(handle, message, wparam, lparam);

  if (message == instance_message() && message != 0) {
    return static_cast<LRESULT>(answer_start_handed_over(*window->backend));
  }
  switch (message) {
    case WM_GETMINMAXINFO: {
      // During creation the window has no DPI of its own yet: use the one of
      // the monitor it is being created on.
      const unsigned int dpi = window->window != nullptr ? window_dpi(handle) : dpi_in_creation;
      apply_size_limits(*window, *reinterpret_cast<MINMAXINFO*>(lparam), dpi);
      return 0;
    }
    case WM_DPICHANGED:
      on_dpi_changed(*window, HIWORD(wparam), *reinterpret_cast<const RECT*>(lparam));
      return 0;
    case WM_SIZE:
      lay_out_children(*window);
      return 0;
    case WM_ACTIVATE:
      // The system gives the keyboard back to the window, not to the control
      // that had it: remember a bar's button.
      if (LOWORD(wparam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        window->focused_button = is_notice_bar_button(*window, focus) ? focus : nullptr;
      }
      break;
    case WM_SETFOCUS:
      if (HWND button = std::exchange(window->focused_button, nullptr);
          button != nullptr && is_notice_bar_button(*window, button) && IsWindowVisible(button)) {
        SetFocus(button);
      } else {
        move_focus_into_page(*window, PageEntry::as_left);
      }
      return 0;
    case WM_TIMER:
      if (wparam != notice_timer_id) break;
      page_notice_timer_fired(*window);
      return 0;
    case process_failed_message:
      page_process_failed(*window, static_cast<int>(wparam), static_cast<int>(lparam));
      return 0;
    case WM_SETTINGCHANGE:
      if (lparam != 0 &&
          lstrcmpW(reinterpret_cast<const wchar_t*>(lparam), L"ImmersiveColorSet") == 0) {
        apply_title_bar_theme(handle, window->attributes.theme);
      }
      break;
    case WM_QUERYENDSESSION:
      // Nothing to save that the engine does not keep: the session may end.
      return TRUE;
    case WM_ENDSESSION:
      // The process may be ended as soon as this returns: what the engine
      // has not written to the profile yet (a sign-in a moment ago) is
      // written by its browser process as it ends.
      if (wparam != FALSE) end_session(*window->backend);
      return 0;
    case WM_CLOSE:
      if (!window->attributes.closable) return 0;
      DestroyWindow(handle);
      return 0;
    case WM_DESTROY:
      // The children, the engine's windows among them, go after this.
      withdraw_drop_target(*window);
      break;
    case WM_NCDESTROY: {
      SetWindowLongPtrW(handle, GWLP_USERDATA, 0);
      LRESULT result = DefWindowProcW(handle, message, wparam, lparam);
      window->window = nullptr;
      window->host = nullptr;
      window->backend->window_destroyed(*window);  // may free `window`
      return result;
    }
    default:
      break;
  }
  return DefWindowProcW(handle, message, wparam, lparam);
}

LRESULT CALLBACK host_window_procedure(HWND handle, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCDESTROY) {
    HWND parent = GetParent(handle);
    if (auto* window = parent != nullptr ? native_window(parent) : nullptr;
        window != nullptr && window->host == handle) {
      window->host = nullptr;
    }
  }
  return DefWindowProcW(handle, message, wparam, lparam);
}

enum class ClassIcon { application, none };

Result<void> register_class(const std::wstring& name, WNDPROC procedure, UINT style,
                            ClassIcon icon) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof existing;
  if (GetClassInfoExW(instance, name.c_str(), &existing)) return {};
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.style = style;
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  window_class.lpszClassName = name.c_str();
  if (icon == ClassIcon::application) {
    // The executable's icon group, in the sizes the system asks for.
    window_class.hIcon = static_cast<HICON>(
        LoadImageW(instance, MAKEINTRESOURCEW(application_icon_group), IMAGE_ICON,
                   GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
    window_class.hIconSm = static_cast<HICON>(
        LoadImageW(instance, MAKEINTRESOURCEW(application_icon_group), IMAGE_ICON,
                   GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
  }
  if (RegisterClassExW(&window_class) == 0) {
    return fail("could not register the window class: " + os_error_text(GetLastError()));
  }
  return {};
}

// An icon from straight RGBA rows: the colour bitmap carries the alpha, and
// the mask is all zero so that alpha alone decides.
Result<HICON> icon_from_rgba(const IconImage& image) {
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = static_cast<LONG>(image.width);
  header.bV5Height = -static_cast<LONG>(image.height);  // rows top to bottom
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP colour = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS,
                                    &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (colour == nullptr || bits == nullptr) {
    return fail("could not make the window icon: " + os_error_text(GetLastError()));
  }
  auto* pixels = static_cast<std::uint8_t*>(bits);
  const std::size_t count = static_cast<std::size_t>(image.width) * image.height;
  for (std::size_t index = 0; index < count; ++index) {
    const std::uint8_t* rgba = image.rgba.data() + index * 4;
    std::uint8_t* bgra = pixels + index * 4;
    bgra[0] = rgba[2];
    bgra[1] = rgba[1];
    bgra[2] = rgba[0];
    bgra[3] = rgba[3];
  }
  std::vector<std::uint8_t> mask_bits(((image.width + 15) / 16) * 2 * image.height, 0);
  HBITMAP mask = CreateBitmap(static_cast<int>(image.width), static_cast<int>(image.height), 1, 1,
                              mask_bits.data());
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = colour;
  info.hbmMask = mask;
  HICON icon = mask != nullptr ? CreateIconIndirect(&info) : nullptr;
  const DWORD error = GetLastError();
  DeleteObject(colour);
  if (mask != nullptr) DeleteObject(mask);
  if (icon == nullptr) return fail("could not make the window icon: " + os_error_text(error));
  return icon;
}

}  // namespace

void apply_title_bar_theme(WindowHandle window, std::optional<Theme> theme) {
  const BOOL dark = theme ? (*theme == Theme::dark) : system_uses_dark_apps();
  // Systems before Windows 10 1809 refuse the attribute and keep a light bar.
  DwmSetWindowAttribute(window, dark_mode_attribute, &dark, sizeof dark);
}

Result<void> create_main_window(NativeWindow& window, const shell::WindowSpec& window_spec) {
  const WindowAttributes& attributes = window_spec.attributes;
  window.attributes = attributes;

  const std::wstring class_name =
      attributes.window_class_name ? to_wide(*attributes.window_class_name) : default_class_name;
  if (auto registered = register_class(class_name, &main_window_procedure, CS_HREDRAW | CS_VREDRAW,
                                       ClassIcon::application);
      !registered) {
    return registered;
  }

  DWORD style = WS_CLIPCHILDREN;
  if (attributes.decorated) {
    style |= WS_OVERLAPPEDWINDOW;
    if (!attributes.resizable) style &= ~static_cast<DWORD>(WS_THICKFRAME);
    if (!attributes.maximizable) style &= ~static_cast<DWORD>(WS_MAXIMIZEBOX);
    if (!attributes.minimizable) style &= ~static_cast<DWORD>(WS_MINIMIZEBOX);
  } else {
    style |= WS_POPUP;
    if (attributes.resizable) style |= WS_THICKFRAME;
  }
  DWORD extended_style = attributes.hidden_from_taskbar ? WS_EX_TOOLWINDOW : WS_EX_APPWINDOW;
  if (attributes.always_on_top) extended_style |= WS_EX_TOPMOST;
  if (!attributes.focusable) extended_style |= WS_EX_NOACTIVATE;
  window.style = style;
  window.extended_style = extended_style;

  // The outer position is logical pixels on the monitor that holds it; the
  // size follows from the content size at that monitor's DPI.
  int x = CW_USEDEFAULT;
  int y = CW_USEDEFAULT;
  unsigned int dpi = dpi_at(0, 0);
  if (attributes.outer_position) {
    const double scale = dpi / default_dpi;
    x = static_cast<int>(std::lround(attributes.outer_position->x * scale));
    y = static_cast<int>(std::lround(attributes.outer_position->y * scale));
    dpi = dpi_at(x, y);
  }
  const SIZE size = outer_size(window, to_physical(attributes.content_size.width, dpi),
                               to_physical(attributes.content_size.height, dpi), dpi);

  window_in_creation = &window;
  dpi_in_creation = dpi;
  HWND handle =
      CreateWindowExW(extended_style, class_name.c_str(), to_wide(attributes.title).c_str(), style,
                      x, y, size.cx, size.cy, nullptr, nullptr, GetModuleHandleW(nullptr), &window);
  window_in_creation = nullptr;
  if (handle == nullptr) {
    return fail("could not create the window: " + os_error_text(GetLastError()));
  }

  // A window that landed on a monitor of another DPI gets the size for it.
  window.dpi = window_dpi(handle);
  if (const unsigned int actual = window.dpi; actual != dpi) {
    const SIZE corrected = outer_size(window, to_physical(attributes.content_size.width, actual),
                                      to_physical(attributes.content_size.height, actual), actual);
    SetWindowPos(handle, nullptr, 0, 0, corrected.cx, corrected.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  if (!attributes.closable) {
    EnableMenuItem(GetSystemMenu(handle, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
  }
  if (attributes.always_below) {
    SetWindowPos(handle, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
  if (attributes.capture_protected) {
    // WDA_EXCLUDEFROMCAPTURE (Windows 10 2004); older systems black the
    // content out instead (WDA_MONITOR).
    if (!SetWindowDisplayAffinity(handle, 0x11)) SetWindowDisplayAffinity(handle, WDA_MONITOR);
  }
  if (window_spec.icon) {
    auto icon = icon_from_rgba(*window_spec.icon);
    if (!icon) {
      DestroyWindow(handle);
      return std::unexpected(icon.error());
    }
    window.small_icon = *icon;
    window.small_icon_side = window_spec.icon->width;
    apply_icons_for_dpi(window, window.dpi);
  }
  apply_title_bar_theme(handle, attributes.theme);
  return {};
}

void apply_icons_for_dpi(NativeWindow& window, unsigned int dpi) {
  if (window.small_icon == nullptr) return;  // a window without an icon keeps none
  // Above 100 % the title bar is larger than the descriptor's picture; the
  // icon group holds the badge at the sizes of the usual scales.
  const int small_side = system_metric_at(SM_CXSMICON, dpi);
  HICON scaled_small =
      small_side > static_cast<int>(window.small_icon_side) ? load_group_icon(small_side) : nullptr;
  HICON big = load_group_icon(system_metric_at(SM_CXICON, dpi));
  SendMessageW(
      window.window, WM_SETICON, ICON_SMALL,
      reinterpret_cast<LPARAM>(scaled_small != nullptr ? scaled_small : window.small_icon));
  // Without a big icon the window falls back to its class's.
  SendMessageW(window.window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
  if (window.scaled_small_icon != nullptr) DestroyIcon(window.scaled_small_icon);
  if (window.big_icon != nullptr) DestroyIcon(window.big_icon);
  window.scaled_small_icon = scaled_small;
  window.big_icon = big;
}

void release_window_icons(NativeWindow& window) {
  for (IconHandle* icon : {&window.small_icon, &window.scaled_small_icon, &window.big_icon}) {
    if (*icon != nullptr) DestroyIcon(*icon);
    *icon = nullptr;
  }
}

Result<void> create_host_window(NativeWindow& window) {
  if (auto registered = register_class(host_class_name, &host_window_procedure,
                                       CS_HREDRAW | CS_VREDRAW, ClassIcon::none);
      !registered) {
    return registered;
  }
  RECT client{};
  GetClientRect(window.window, &client);
  HWND host = CreateWindowExW(0, host_class_name, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0,
                              0, client.right, client.bottom, window.window, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
  if (host == nullptr) {
    return fail("could not create the web view's host window: " + os_error_text(GetLastError()));
  }
  window.host = host;
  return {};
}

}  // namespace ondrava::win32
