#pragma once

// The wire format between the bridge script in a page and the shell. Pages are
// untrusted: everything here is a total function over arbitrary text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace ondrava::shell {

// Largest message body the shell reads; longer ones are dropped unread.
inline constexpr std::size_t max_message_bytes = 1024 * 1024;
// Deepest nesting of arrays and objects accepted in a message. Checked before
// parsing, because the JSON library itself sets no bound.
inline constexpr std::size_t max_message_depth = 128;
// Largest callback number a page can send: JavaScript's safe integers.
inline constexpr std::uint64_t max_callback_id = (std::uint64_t{1} << 53) - 1;

// The global object the bridge script defines in every top-level document.
inline constexpr std::string_view bridge_global = "__ondrava";
// Longest document token accepted: the bridge script draws 32 hex digits.
inline constexpr std::size_t max_document_token = 64;

// A call the shell should decide and run. `document` is the token the bridge
// script drew for its document: answers and events carry it back, and a
// document with another token ignores them.
struct BridgeRequest {
  std::string document;
  std::uint64_t callback = 0;
  std::string command;
  nlohmann::json args;
};
// A call to drop without an answer; `diagnostic` is the stderr line.
struct DroppedMessage {
  std::string diagnostic;
};
// A call with the right key but an unusable shape: rejected with `message`.
struct MalformedCall {
  std::string document;
  std::uint64_t callback = 0;
  std::string message;
};
using ParsedMessage = std::variant<BridgeRequest, DroppedMessage, MalformedCall>;

// Whether the arrays and objects of `text` nest at most `limit` deep. Brackets
// inside strings do not count. Linear, and reads nothing past the end.
bool nesting_within(std::string_view text, std::size_t limit);

// `json` with every \u escape of an unpaired UTF-16 surrogate inside a string
// replaced by \ufffd; a pair, any other escape and everything outside strings
// stay as they are. Script strings may hold unpaired surrogates, which
// JSON.stringify writes as such escapes and the JSON reader refuses: a page's
// message carries U+FFFD in their place, as the engines' own text does
// (support/path_text.hpp). Linear; the length stays the same.
std::string replace_lone_surrogate_escapes(std::string_view json);

// Reads one message:
// {"key": text, "doc": token, "id": callback, "cmd": text, "args": value}.
// The key is compared with `expected_key` in time independent of where they
// differ; a diagnostic never contains the expected key.
ParsedMessage parse_bridge_message(std::string_view body, std::string_view expected_key);

// JSON text that is also safe inside a script or an HTML script element:
// non-ASCII (U+2028 and U+2029 among it) as \u escapes, and "<", ">" and "&"
// escaped so that "</script>" or "<!--" cannot appear. Invalid UTF-8 becomes
// U+FFFD.
std::string script_literal(const nlohmann::json& value);

// The script that settles the promise for `callback` of the document whose
// bridge drew `document`.
std::string resolve_script(std::string_view document, std::uint64_t callback,
                           const nlohmann::json& value);
std::string reject_script(std::string_view document, std::uint64_t callback,
                          std::string_view message);
// The script that hands `event` to the listener `handler` of that document.
std::string deliver_script(std::string_view document, std::uint64_t handler,
                           const nlohmann::json& event);

// `text` made printable for a diagnostic line: printable ASCII stays, quotes
// and backslashes are escaped, every other byte is \xNN; cut after `limit`
// bytes of input with "..." appended.
std::string escape_for_diagnostic(std::string_view text, std::size_t limit = 64);

}  // namespace ondrava::shell
