#include "shell/browsing/context_menu.hpp"

namespace ondrava::shell {

ContextMenuEntry context_menu_entry(ContextMenuAction action) {
  switch (action) {
    case ContextMenuAction::open_link_in_new_window:
    case ContextMenuAction::open_image_in_new_window:
    case ContextMenuAction::open_frame_in_new_window:
    case ContextMenuAction::open_video_in_new_window:
    case ContextMenuAction::open_audio_in_new_window:
    case ContextMenuAction::inspect_element:
      return ContextMenuEntry::remove;
    case ContextMenuAction::other:
      break;
  }
  return ContextMenuEntry::keep;
}

}  // namespace ondrava::shell
