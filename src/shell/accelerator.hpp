#pragma once

// Keyboard accelerators of menu items ("CmdOrCtrl+Shift+K"), parsed once into
// a typed value that backends map to their own key codes.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace ondrava::shell {

enum class AcceleratorKey : std::uint8_t {
  character,  // one printable ASCII character, see Accelerator::character
  space,
  tab,
  enter,
  escape,
  backspace,
  delete_key,
  insert,
  home,
  end,
  page_up,
  page_down,
  up,
  down,
  left,
  right,
  plus,
  minus,
  equal,
  comma,
  period,
  slash,
  backslash,
  semicolon,
  quote,
  backquote,
  bracket_left,
  bracket_right,
  print_screen,
  scroll_lock,
  pause,
  caps_lock,
  num_lock,
  volume_up,
  volume_down,
  volume_mute,
  media_play_pause,
  f1,
  f2,
  f3,
  f4,
  f5,
  f6,
  f7,
  f8,
  f9,
  f10,
  f11,
  f12,
  f13,
  f14,
  f15,
  f16,
  f17,
  f18,
  f19,
  f20,
  f21,
  f22,
  f23,
  f24,
};

struct AcceleratorModifiers {
  bool control = false;  // also CmdOrCtrl and Cmd: this program runs where Ctrl is the command key
  bool shift = false;
  bool alt = false;
  bool super = false;  // also Meta
  bool alt_graph = false;
  friend bool operator==(const AcceleratorModifiers&, const AcceleratorModifiers&) = default;
};

struct Accelerator {
  AcceleratorModifiers modifiers;
  AcceleratorKey key = AcceleratorKey::character;
  char character = 0;  // for AcceleratorKey::character; letters in lower case
  std::string text;    // as the page gave it, for reading back
  friend bool operator==(const Accelerator&, const Accelerator&) = default;
};

// Modifiers and one key joined by "+", names in any case. Refused with a text
// that quotes (at most 64 bytes of) the input.
Result<Accelerator> parse_accelerator(std::string_view text);

// Every key name the parser accepts besides single characters and F1 to F24,
// with the key it stands for.
struct AcceleratorKeyName {
  std::string_view name;
  AcceleratorKey key;
};
std::span<const AcceleratorKeyName> accelerator_key_names();

}  // namespace ondrava::shell
