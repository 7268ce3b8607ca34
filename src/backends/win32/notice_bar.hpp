#pragma once

// A notice above the web view: a line of text and push buttons with access
// keys (Alt and a letter of the label, from anywhere in the window, the page
// included), in the Tab order before the page. The web view shrinks while one
// shows; several stack above it. Used by the page recovery ("not responding")
// and the offer to restart an updated engine. The bar window and its static
// text carry the notice's text, so that screen readers read the bar by name.
// Include after <windows.h>.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "backends/win32/win32_backend.hpp"

namespace ondrava::win32 {

struct NoticeButton {
  int id;  // non-zero
  std::string_view label;
  // The access key, a letter of the label; its first letter when none is
  // given. Bars that may show together need keys of their own.
  char key = '\0';
};

class NoticeBar {
 public:
  // `window_class` names the bar's class, by which tests find it. `clicked`
  // gets the button's id; it may destroy the bar.
  NoticeBar(NativeWindow& window, const wchar_t* window_class, std::string_view text,
            std::vector<NoticeButton> buttons, std::function<void(int)> clicked);
  ~NoticeBar();
  NoticeBar(const NoticeBar&) = delete;
  NoticeBar& operator=(const NoticeBar&) = delete;

  // `take_keys`: the first button gets the keyboard focus, when the window has
  // it (the page behind a "not responding" notice cannot take keys).
  void show(bool take_keys);
  void hide();
  bool shown() const;
  bool made() const { return bar_ != nullptr; }

  // For the bar's procedure and the key handling.
  void click(int id);
  bool take_access_key(const MSG& message);
  bool take_key(MSG& message);
  HWND handle() const { return bar_; }
  NativeWindow& window() const { return *window_; }
  // The buttons in Tab order.
  std::vector<HWND> button_handles() const;
  void lay_out(int width, int height) const;

 private:
  NativeWindow* window_;
  HWND bar_ = nullptr;
  std::vector<NoticeButton> buttons_;
  std::function<void(int)> clicked_;
};

}  // namespace ondrava::win32
