/*
 * Turns a menu shortcut written as text into a typed value, or refuses it with a message that
 * shows the expected form. The parser splits the text at its "+" signs, reads the last token as
 * the key and the ones before it as modifiers, so the key has to come at the end. Names are
 * compared in lower case against fixed lists, and the first token that fits none of them refuses
 * the whole text. No state is kept between calls.
 */
#include "shell/accelerator.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <vector>

namespace ondrava::shell {
namespace {

using Key = AcceleratorKey;

// Names here must be in lower case, because set_key lowers the token before comparing. "Ctrl+plus"
// gives Key::plus, while "Ctrl++" gives Key::character with '+', so the two are different values.
constexpr std::array<AcceleratorKeyName, 38> key_names = {{
    {"space", Key::space},
    {"tab", Key::tab},
    {"enter", Key::enter},
    {"return", Key::enter},
    {"escape", Key::escape},
    {"esc", Key::escape},
    {"backspace", Key::backspace},
    {"delete", Key::delete_key},
    {"insert", Key::insert},
    {"home", Key::home},
    {"end", Key::end},
    {"pageup", Key::page_up},
    {"pagedown", Key::page_down},
    {"up", Key::up},
    {"down", Key::down},
    {"left", Key::left},
    {"right", Key::right},
    {"plus", Key::plus},
    {"minus", Key::minus},
    {"equal", Key::equal},
    {"comma", Key::comma},
    {"period", Key::period},
    {"slash", Key::slash},
    {"backslash", Key::backslash},
    {"semicolon", Key::semicolon},
    {"quote", Key::quote},
    {"backquote", Key::backquote},
    {"bracketleft", Key::bracket_left},
    {"bracketright", Key::bracket_right},
    {"printscreen", Key::print_screen},
    {"scrolllock", Key::scroll_lock},
    {"pause", Key::pause},
    {"capslock", Key::caps_lock},
    {"numlock", Key::num_lock},
    {"volumeup", Key::volume_up},
    {"volumedown", Key::volume_down},
    {"volumemute", Key::volume_mute},
    {"mediaplaypause", Key::media_play_pause},
}};

std::string lower(std::string_view text) {
  std::string out(text);
  // tolower needs a value that fits an unsigned char; a plain char above 127 could arrive
  // negative.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Setting a flag twice is harmless, so "Ctrl+Cmd+K" equals "Ctrl+K" apart from its text. An empty
// token matches no name and returns false.
bool add_modifier(std::string_view token, AcceleratorModifiers& modifiers) {
  const std::string name = lower(token);
  if (name == "cmdorctrl" || name == "commandorcontrol" || name == "cmd" || name == "command" ||
      name == "ctrl" || name == "control") {
    modifiers.control = true;
  } else if (name == "super" || name == "meta") {
    modifiers.super = true;
  } else if (name == "alt" || name == "option") {
    modifiers.alt = true;
  } else if (name == "shift") {
    modifiers.shift = true;
  } else if (name == "altgr") {
    modifiers.alt_graph = true;
  } else {
    return false;
  }
  return true;
}

bool set_key(std::string_view token, Accelerator& accelerator) {
  if (token.size() == 1) {
    const auto c = static_cast<unsigned char>(token[0]);
    // Single characters are handled first, so "f" is the letter and not a function key. A space
    // fails isgraph and has to be written as "space".
    if (std::isgraph(c) == 0) return false;
    accelerator.key = Key::character;
    accelerator.character = static_cast<char>(std::tolower(c));
    return true;
  }
  const std::string name = lower(token);
  // No entry in key_names starts with "f", so returning false early hides none of them. "F12"
  // gives 12 and then f1 + 11, which is f12; "f0" and "f25" are refused. This needs f1 to f24 to
  // stay consecutive in the enum.
  if (name.size() <= 3 && name[0] == 'f') {
    int number = 0;
    for (std::size_t index = 1; index < name.size(); ++index) {
      if (!std::isdigit(static_cast<unsigned char>(name[index]))) return false;
      number = number * 10 + (name[index] - '0');
    }
    if (number < 1 || number > 24) return false;
    accelerator.key = static_cast<Key>(static_cast<int>(Key::f1) + number - 1);
    return true;
  }
  for (const auto& entry : key_names) {
    if (entry.name == name) {
      accelerator.key = entry.key;
      return true;
    }
  }
  return false;
}

}  // namespace

Result<Accelerator> parse_accelerator(std::string_view text) {
  auto refuse = [&] {
    return fail("invalid accelerator \"" + std::string(text.substr(0, 64)) +
                "\": expected modifiers and one key joined by \"+\", as in \"CmdOrCtrl+Shift+K\"");
  };
  if (text.empty() || text.size() > 64) return refuse();
  std::vector<std::string_view> tokens;
  std::size_t start = 0;
  while (true) {
    auto plus = text.find('+', start);
    // A "+" right after a separator is the key itself ("Ctrl++").
    if (plus == start && start > 0 && plus + 1 == text.size()) {
      tokens.push_back(text.substr(start));
      break;
    }
    if (plus == std::string_view::npos) {
      tokens.push_back(text.substr(start));
      break;
    }
    // In "Ctrl++K" this stores an empty middle token, which add_modifier then refuses.
    tokens.push_back(text.substr(start, plus - start));
    start = plus + 1;
    // "Ctrl+" and a lone "+" end here, so the last token passed to set_key is never empty.
    if (start == text.size()) return refuse();
  }
  Accelerator accelerator;
  accelerator.text = std::string(text);
  for (std::size_t index = 0; index + 1 < tokens.size(); ++index) {
    if (!add_modifier(tokens[index], accelerator.modifiers)) return refuse();
  }
  if (!set_key(tokens.back(), accelerator)) return refuse();
  return accelerator;
}

std::span<const AcceleratorKeyName> accelerator_key_names() {
  return key_names;
}

}  // namespace ondrava::shell
