#pragma once

// What one window holds of the engine, shared by the files that set up and
// serve the web view (web_view.cpp, file_drop.cpp, local_scheme.cpp). Include
// after <windows.h>.

#include <vector>

#include <ole2.h>

#include "backends/win32/com_support.hpp"
#include "backends/win32/engine_interfaces.hpp"
#include "backends/win32/win32_backend.hpp"

namespace ondrava::win32 {

// A handler the view keeps until it goes, removed by its token.
struct Registration {
  HRESULT (STDMETHODCALLTYPE engine::ICoreWebView2::*remove)(engine::EventRegistrationToken);
  engine::EventRegistrationToken token;
};

struct EngineView {
  ComPtr<engine::ICoreWebView2Environment> environment;
  ComPtr<engine::ICoreWebView2Controller> controller;
  ComPtr<engine::ICoreWebView2> view;
  ComPtr<IDropTarget> drop_target;  // the shell's (file_drop.cpp), once taken over
  std::vector<permissions::LocalOrigin> local_origins;
  std::vector<Registration> registrations;
  // The context-menu handler lives on a later version of the view; a runtime
  // without it keeps this empty.
  ComPtr<engine::ICoreWebView2_11> context_menus;
  engine::EventRegistrationToken context_menu_token{};
  // Likewise the handler of server certificates it could not verify.
  ComPtr<engine::ICoreWebView2_14> certificate_errors;
  engine::EventRegistrationToken certificate_error_token{};
  // The controller's: Tab leaving the page.
  engine::EventRegistrationToken move_focus_token{};
  bool move_focus_registered = false;
  HWND host = nullptr;  // where the engine's windows are
};

// Engine errors as the backend reports them.
Error engine_error(std::string_view what, HRESULT result);

// file_drop.cpp: the shell's drop target on the engine's windows.
void install_drop_target(NativeWindow& window);
// The engine may make new windows for a new document; the shell's target
// replaces the engine's on every one.
void take_over_drops(NativeWindow& window);
void revoke_drop_target(EngineView& view);

// local_scheme.cpp: the local origin's requests answered by the shell.
Result<void> serve_local_content(NativeWindow& window);

// context_menu.cpp: the engine's context menu trimmed by the shell's table.
Result<void> trim_context_menus(NativeWindow& window);

// certificate_errors.cpp: every server certificate the engine could not
// verify refused, and the error page shown for a refused navigation.
Result<void> refuse_certificate_errors(NativeWindow& window);

}  // namespace ondrava::win32
