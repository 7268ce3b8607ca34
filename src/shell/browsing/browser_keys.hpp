#pragma once

// The browser keys of the main window: which key chords and mouse buttons
// navigate, reload, stop, print and search the page. Backends translate their
// native key events into a KeyChord and run the action; keys the page handled
// itself never get here.

#include <cstdint>
#include <optional>

namespace ondrava::shell {

enum class BrowserKey { other, left, right, f3, f5, escape, enter, letter_f, letter_p, letter_r };

enum Modifier : std::uint8_t { no_modifier = 0, control = 1, shift = 2, alt = 4 };

struct KeyChord {
  BrowserKey key = BrowserKey::other;
  std::uint8_t modifiers = no_modifier;  // Modifier bits; others are not reported
};

enum class BrowserAction {
  back,
  forward,
  reload,
  reload_bypassing_cache,
  stop,
  print,
  open_find_bar,
  find_next,
  find_previous,
  close_find_bar,
};

enum class PageLoading { idle, loading };

// A chord pressed while the page has focus, offered to the page first: the
// action runs only when the page did not handle the key.
std::optional<BrowserAction> page_key_action(KeyChord chord, PageLoading loading);

// A chord taken before the page sees it. History keys are: the engine's own
// default handling (caret and scrolling) consumes Alt with the arrows, so
// offered to the page first they would never come back.
std::optional<BrowserAction> reserved_key_action(KeyChord chord);

// A chord pressed in the find bar's entry.
std::optional<BrowserAction> find_bar_key_action(KeyChord chord);

// Mouse buttons by their meaning; backends map their toolkit's numbering
// (X11's 8 and 9, Windows' XBUTTON1 and XBUTTON2) to the side buttons.
enum class MouseButton { primary, middle, secondary, back, forward, other };

std::optional<BrowserAction> mouse_button_action(MouseButton button);

}  // namespace ondrava::shell
