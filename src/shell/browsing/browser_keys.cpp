#include "shell/browsing/browser_keys.hpp"

#include <array>

namespace ondrava::shell {

namespace {

struct Binding {
  BrowserKey key;
  std::uint8_t modifiers;
  BrowserAction action;
};

// The keys of the Windows program's engine. Zoom and developer-tool keys are
// deliberately absent.
constexpr std::array reserved_bindings{
    Binding{BrowserKey::left, alt, BrowserAction::back},
    Binding{BrowserKey::right, alt, BrowserAction::forward},
};

constexpr std::array page_bindings{
    Binding{BrowserKey::f5, no_modifier, BrowserAction::reload},
    Binding{BrowserKey::letter_r, control, BrowserAction::reload},
    Binding{BrowserKey::f5, control, BrowserAction::reload_bypassing_cache},
    Binding{BrowserKey::f5, shift, BrowserAction::reload_bypassing_cache},
    Binding{BrowserKey::letter_r, control | shift, BrowserAction::reload_bypassing_cache},
    Binding{BrowserKey::letter_p, control, BrowserAction::print},
    Binding{BrowserKey::letter_f, control, BrowserAction::open_find_bar},
    Binding{BrowserKey::f3, no_modifier, BrowserAction::find_next},
    Binding{BrowserKey::f3, shift, BrowserAction::find_previous},
};

constexpr std::array find_bar_bindings{
    Binding{BrowserKey::enter, no_modifier, BrowserAction::find_next},
    Binding{BrowserKey::f3, no_modifier, BrowserAction::find_next},
    Binding{BrowserKey::enter, shift, BrowserAction::find_previous},
    Binding{BrowserKey::f3, shift, BrowserAction::find_previous},
    Binding{BrowserKey::escape, no_modifier, BrowserAction::close_find_bar},
    Binding{BrowserKey::letter_f, control, BrowserAction::open_find_bar},
};

template <std::size_t N>
std::optional<BrowserAction> look_up(const std::array<Binding, N>& bindings, KeyChord chord) {
  for (const Binding& binding : bindings) {
    if (binding.key == chord.key && binding.modifiers == chord.modifiers) return binding.action;
  }
  return std::nullopt;
}

}  // namespace

std::optional<BrowserAction> page_key_action(KeyChord chord, PageLoading loading) {
  // Escape belongs to the page unless there is a load to stop.
  if (chord.key == BrowserKey::escape && chord.modifiers == no_modifier) {
    if (loading == PageLoading::loading) return BrowserAction::stop;
    return std::nullopt;
  }
  return look_up(page_bindings, chord);
}

std::optional<BrowserAction> reserved_key_action(KeyChord chord) {
  return look_up(reserved_bindings, chord);
}

std::optional<BrowserAction> find_bar_key_action(KeyChord chord) {
  return look_up(find_bar_bindings, chord);
}

std::optional<BrowserAction> mouse_button_action(MouseButton button) {
  switch (button) {
    case MouseButton::back:
      return BrowserAction::back;
    case MouseButton::forward:
      return BrowserAction::forward;
    case MouseButton::primary:
    case MouseButton::middle:
    case MouseButton::secondary:
    case MouseButton::other:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace ondrava::shell
