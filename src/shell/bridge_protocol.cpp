/*
 * Turns the text a page posts into a checked call, and turns answers and events into script text
 * for the page. Incoming text goes through size and nesting limits, JSON parsing, then the key,
 * callback id and document token. A failure up to that point yields a DroppedMessage; a later
 * fault in the command or arguments yields a MalformedCall, which carries the token and callback
 * needed to answer it. Outgoing values pass through script_literal and are wrapped by call_script.
 * Nothing is kept between calls.
 */
#include "shell/bridge_protocol.hpp"

#include <algorithm>
#include <cstdio>

#include "support/text.hpp"

namespace ondrava::shell {
namespace {

bool keys_equal(std::string_view received, std::string_view expected) {
  // Walk the whole expected key whatever the input, so the time taken does not
  // tell a page how much of a guessed key was right.
  unsigned char difference = received.size() == expected.size() ? 0 : 1;
  for (std::size_t index = 0; index < expected.size(); ++index) {
    // A received key that is too short reads as zero bytes past its end. The length mismatch has
    // already set a bit in the difference, and OR never clears one, so neither padding nor a
    // correct prefix can make unequal lengths match.
    unsigned char got = index < received.size() ? static_cast<unsigned char>(received[index]) : 0;
    difference |= static_cast<unsigned char>(got ^ static_cast<unsigned char>(expected[index]));
  }
  return difference == 0;
}

std::string bytes_note(std::size_t size) {
  return std::to_string(size) + " bytes";
}

// Accepts only ASCII letters and digits, from one character up to max_document_token.
bool usable_document_token(const nlohmann::json& token) {
  if (!token.is_string()) return false;
  const auto& text = token.get_ref<const std::string&>();
  return !text.empty() && text.size() <= max_document_token &&
         std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
         });
}

// Builds one guarded call that does nothing in a document where the bridge global is not defined.
// Only the document token is encoded here: the function name and arguments go in as they are, so
// callers must pass finished JavaScript text.
std::string call_script(std::string_view function, std::string_view document,
                        std::string_view arguments) {
  std::string global(bridge_global);
  return "window." + global + "&&window." + global + "." + std::string(function) + "(" +
         script_literal(nlohmann::json(std::string(document))) + "," + std::string(arguments) +
         ");";
}

// The UTF-16 surrogate that the escape \uXXXX at `at` stands for, or 0 for
// anything else.
char32_t escaped_surrogate(std::string_view json, std::size_t at) {
  constexpr std::size_t escape_length = 6;
  // The first test keeps the subtraction from wrapping when the position lies past the end, and
  // the second guarantees that all six characters can be read.
  if (at > json.size() || json.size() - at < escape_length || json[at] != '\\' ||
      json[at + 1] != 'u') {
    return 0;
  }
  char32_t value = 0;
  for (std::size_t digit = 2; digit < escape_length; ++digit) {
    const int nibble = text::hex_digit_value(json[at + digit]);
    if (nibble < 0) return 0;
    value = value * 16 + static_cast<char32_t>(nibble);
  }
  return value >= 0xD800 && value <= 0xDFFF ? value : 0;
}

}  // namespace

std::string replace_lone_surrogate_escapes(std::string_view json) {
  constexpr std::size_t escape_length = 6;
  std::string out;
  out.reserve(json.size());
  bool in_string = false;
  for (std::size_t at = 0; at < json.size();) {
    const char c = json[at];
    // An escaped quote never reaches this toggle, because escapes inside a string are consumed
    // whole below.
    if (c == '"') in_string = !in_string;
    if (!in_string || c != '\\') {
      out += c;
      ++at;
      continue;
    }
    const char32_t unit = escaped_surrogate(json, at);
    if (unit == 0) {
      // Any other escape, taken whole so that an escaped quote or backslash
      // is not read as the end of the string or a new escape.
      out.append(json.substr(at, 2));
      at += 2;
      continue;
    }
    // A pair is a high unit, D800 to DBFF, directly followed by a low one. The helper returns
    // nothing above DFFF, so testing for at least DC00 is enough. After a high unit followed by
    // another high unit, only the first is replaced here; the second is examined on the next pass.
    if (unit <= 0xDBFF && escaped_surrogate(json, at + escape_length) >= 0xDC00) {
      out.append(json.substr(at, 2 * escape_length));
      at += 2 * escape_length;
      continue;
    }
    out += "\\ufffd";
    at += escape_length;
  }
  return out;
}

// Counts open brackets outside strings without checking that they match, which is left to the JSON
// parser. With a limit of 2, [[1]] passes and [[[1]]] fails at its third bracket.
bool nesting_within(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t index = 0; index < text.size(); ++index) {
    char c = text[index];
    if (in_string) {
      if (c == '\\') {
        ++index;  // the escaped character cannot end the string
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        if (++depth > limit) return false;
        break;
      case ']':
      case '}':
        // A stray closing bracket must not wrap the unsigned depth below zero.
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return true;
}

ParsedMessage parse_bridge_message(std::string_view body, std::string_view expected_key) {
  if (body.size() > max_message_bytes) {
    return DroppedMessage{"dropped a bridge message of " + bytes_note(body.size()) +
                          ", more than the limit of " + bytes_note(max_message_bytes)};
  }
  if (!nesting_within(body, max_message_depth)) {
    return DroppedMessage{"dropped a bridge message nested deeper than " +
                          std::to_string(max_message_depth) + " levels"};
  }
  // Only a body with a \u escape can hold a lone surrogate: the others, nearly
  // every call, are parsed as they came rather than copied first.
  nlohmann::json message =
      body.find("\\u") == std::string_view::npos
          ? nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false)
          : nlohmann::json::parse(replace_lone_surrogate_escapes(body), nullptr,
                                  /*allow_exceptions=*/false);
  // With exceptions turned off, a parse failure comes back as a discarded value, so it has to be
  // tested before any other use.
  if (message.is_discarded()) {
    return DroppedMessage{"dropped a bridge message that is not valid JSON in UTF-8"};
  }
  if (!message.is_object()) return DroppedMessage{"dropped a bridge message that is not an object"};

  auto key = message.find("key");
  if (key == message.end())
    return DroppedMessage{"dropped a bridge call without an invocation key"};
  if (!key->is_string()) {
    return DroppedMessage{"dropped a bridge call whose invocation key is not a string"};
  }
  const auto& received = key->get_ref<const std::string&>();
  if (!keys_equal(received, expected_key)) {
    return DroppedMessage{"dropped a bridge call with the wrong invocation key \"" +
                          escape_for_diagnostic(received) + "\""};
  }

  auto id = message.find("id");
  std::uint64_t callback = 0;
  // The parser stores plain non-negative integers as unsigned; the signed branch still admits a
  // zero written as -0. Negative numbers, fractions such as 3.0 and strings are refused.
  if (id != message.end() && id->is_number_unsigned()) {
    callback = id->get<std::uint64_t>();
  } else if (id != message.end() && id->is_number_integer() && id->get<std::int64_t>() >= 0) {
    callback = static_cast<std::uint64_t>(id->get<std::int64_t>());
  } else {
    return DroppedMessage{"dropped a bridge call without a usable callback id"};
  }
  if (callback > max_callback_id) {
    return DroppedMessage{"dropped a bridge call whose callback id is out of range"};
  }

  // Without its document's token an answer could settle a call of another
  // document, so there is nobody to answer.
  auto document = message.find("doc");
  if (document == message.end() || !usable_document_token(*document)) {
    return DroppedMessage{"dropped a bridge call without a usable document token"};
  }
  std::string token = document->get<std::string>();

  auto command = message.find("cmd");
  // From here on the key, callback id and token have been accepted, so faults are returned as a
  // MalformedCall rather than dropped.
  if (command == message.end() || !command->is_string()) {
    return MalformedCall{std::move(token), callback,
                         "invalid bridge call: \"cmd\" must be a string"};
  }
  auto arguments = message.find("args");
  nlohmann::json args = nlohmann::json::object();
  // Missing and null arguments both leave the empty object in place, so a BridgeRequest always
  // carries an object.
  if (arguments != message.end() && !arguments->is_null()) {
    if (!arguments->is_object()) {
      return MalformedCall{std::move(token), callback,
                           "invalid bridge call: \"args\" must be an object"};
    }
    args = std::move(*arguments);
  }
  return BridgeRequest{std::move(token), callback, command->get<std::string>(), std::move(args)};
}

std::string script_literal(const nlohmann::json& value) {
  std::string json =
      value.dump(-1, ' ', /*ensure_ascii=*/true, nlohmann::json::error_handler_t::replace);
  std::string safe;
  safe.reserve(json.size() + 16);
  // These characters can only occur inside strings of the dumped text, where a
  // \u escape means the same character.
  for (char c : json) {
    switch (c) {
      case '<':
        safe += "\\u003c";
        break;
      case '>':
        safe += "\\u003e";
        break;
      case '&':
        safe += "\\u0026";
        break;
      default:
        safe.push_back(c);
    }
  }
  return safe;
}

// For document a1, callback 7 and the value true, the call's arguments are "a1",7,true,true: the
// first true marks success, the second is the value.
std::string resolve_script(std::string_view document, std::uint64_t callback,
                           const nlohmann::json& value) {
  return call_script("answer", document,
                     std::to_string(callback) + ",true," + script_literal(value));
}

std::string reject_script(std::string_view document, std::uint64_t callback,
                          std::string_view message) {
  return call_script(
      "answer", document,
      std::to_string(callback) + ",false," + script_literal(nlohmann::json(std::string(message))));
}

std::string deliver_script(std::string_view document, std::uint64_t handler,
                           const nlohmann::json& event) {
  return call_script("deliver", document, std::to_string(handler) + "," + script_literal(event));
}

// The limit counts input bytes, not output: one byte can grow to four characters, as a newline
// becomes \x0a. Bytes outside printable ASCII are escaped one by one, so cutting inside a UTF-8
// sequence still gives plain ASCII.
std::string escape_for_diagnostic(std::string_view text, std::size_t limit) {
  std::string out;
  std::size_t shown = std::min(text.size(), limit);
  for (std::size_t index = 0; index < shown; ++index) {
    auto byte = static_cast<unsigned char>(text[index]);
    if (byte == '"' || byte == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(byte));
    } else if (byte >= 0x20 && byte < 0x7f) {
      out.push_back(static_cast<char>(byte));
    } else {
      // Room for the backslash, the x, two hex digits and the terminating null.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      out += hex;
    }
  }
  if (text.size() > limit) out += "...";
  return out;
}

}  // namespace ondrava::shell
