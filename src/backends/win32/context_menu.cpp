// The engine's default context menu, less the entries the shell's table
// removes: the engine names its entries, the shell decides by action.

// clang-format off
#include <windows.h>  // before the headers that build on it
// clang-format on
#include "shell/browsing/context_menu.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "backends/win32/engine_view.hpp"

namespace ondrava::win32 {

using namespace engine;

namespace {

using shell::ContextMenuAction;

// The engine's names for its stock entries. Its reference confirms
// openLinkInNewWindow only; the others follow its rule that a name is the
// entry's English label in lower camel case, and are unconfirmed. An entry
// whose name is not here is kept.
constexpr std::array<std::pair<std::wstring_view, ContextMenuAction>, 6> entry_names{{
    {L"openLinkInNewWindow", ContextMenuAction::open_link_in_new_window},
    {L"openImageInNewWindow", ContextMenuAction::open_image_in_new_window},
    {L"openFrameInNewWindow", ContextMenuAction::open_frame_in_new_window},
    {L"openVideoInNewWindow", ContextMenuAction::open_video_in_new_window},
    {L"openAudioInNewWindow", ContextMenuAction::open_audio_in_new_window},
    {L"inspectElement", ContextMenuAction::inspect_element},
}};

ContextMenuAction entry_action(std::wstring_view name) {
  for (const auto& [known, action] : entry_names) {
    if (known == name) return action;
  }
  return ContextMenuAction::other;
}

// From the last entry back, so a removal moves none still to be read. A
// submenu is trimmed too; one that is left empty stays, as the engine made it.
void trim(ICoreWebView2ContextMenuItemCollection* items) {
  UINT32 count = 0;
  if (items == nullptr || FAILED(items->get_Count(&count))) return;
  for (UINT32 index = count; index-- > 0;) {
    ComPtr<ICoreWebView2ContextMenuItem> item;
    if (FAILED(items->GetValueAtIndex(index, &item)) || !item) continue;
    LPWSTR name = nullptr;
    const std::wstring entry = SUCCEEDED(item->get_Name(&name)) ? take_string(name) : L"";
    if (shell::context_menu_entry(entry_action(entry)) == shell::ContextMenuEntry::remove) {
      items->RemoveValueAtIndex(index);
      continue;
    }
    ComPtr<ICoreWebView2ContextMenuItemCollection> children;
    if (SUCCEEDED(item->get_Children(&children)) && children) trim(children.Get());
  }
}

}  // namespace

Result<void> trim_context_menus(NativeWindow& window) {
  // An older runtime shows its whole menu; that is no reason to fail.
  auto eleventh = query<ICoreWebView2_11>(window.view->view.Get());
  if (!eleventh) return {};
  auto requested = make_handler<ICoreWebView2ContextMenuRequestedEventHandler>(
      [](ICoreWebView2*, ICoreWebView2ContextMenuRequestedEventArgs* args) -> HRESULT {
        ComPtr<ICoreWebView2ContextMenuItemCollection> items;
        if (args != nullptr && SUCCEEDED(args->get_MenuItems(&items))) trim(items.Get());
        return S_OK;
      });
  EventRegistrationToken token{};
  if (HRESULT result = eleventh->add_ContextMenuRequested(requested.Get(), &token); FAILED(result))
    return std::unexpected(engine_error("register the context menu handler", result));
  window.view->context_menus = std::move(eleventh);
  window.view->context_menu_token = token;
  return {};
}

}  // namespace ondrava::win32
