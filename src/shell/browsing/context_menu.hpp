#pragma once

// Which entries of the engine's context menu the main window removes. Backends
// name their engine's stock entries with these actions; entries without a
// name here are kept.

namespace ondrava::shell {

enum class ContextMenuAction {
  other,
  open_link_in_new_window,
  open_image_in_new_window,
  open_frame_in_new_window,
  open_video_in_new_window,
  open_audio_in_new_window,
  inspect_element,
};

enum class ContextMenuEntry { keep, remove };

// New windows open nothing in this program, and developer tools are never
// offered, so their entries would do nothing or too much.
ContextMenuEntry context_menu_entry(ContextMenuAction action);

}  // namespace ondrava::shell
