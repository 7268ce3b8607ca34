/*
 * Ties page messages to documents by their token. A commit makes a new id current; a token is then
 * bound to that id, either on the document's announcement in document_of or by a draw in
 * begin_document_with_token, and later messages are looked up by it. All state is in the caller's
 * DocumentTokens. Ids only count up, so a left document's token still yields its old id, which
 * differs from the current one.
 */
#include "shell/document_tokens.hpp"

#include <array>
#include <cstddef>

#include "shell/system.hpp"

namespace ondrava::shell {

namespace {

// Most documents a web view remembers the tokens of; older ones only ever
// send late messages, which are dropped either way.
constexpr std::size_t remembered_documents = 32;

constexpr std::size_t token_length = 32;

// Upper-case digits are refused, so a token has one spelling and document_of can compare plain
// strings.
bool is_token(std::string_view text) {
  if (text.size() != token_length) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Binds to whatever is current, so the new document must have begun first. The 33rd token pushes
// out the oldest, which the lookup then no longer finds.
void remember(DocumentTokens& documents, const std::string& token) {
  documents.current_has_token = true;
  documents.tokens.emplace_back(token, documents.current);
  if (documents.tokens.size() > remembered_documents) documents.tokens.pop_front();
}

}  // namespace

DocumentId begin_document(DocumentTokens& documents, std::string address) {
  // Incremented before use, so the first id is 1 and 0 stays free to mean no document.
  documents.current = ++documents.last;
  documents.current_has_token = false;
  documents.current_address = std::move(address);
  return documents.current;
}

DocumentId end_view(DocumentTokens& documents) {
  return begin_document(documents);
}

DocumentId document_of(DocumentTokens& documents, const std::string& token, bool announcement,
                       std::string_view sender) {
  // A known token is answered before the announcement and sender are looked at, so announcing
  // twice gives the same id.
  for (const auto& [known, document] : documents.tokens) {
    if (known == token) return document;
  }
  if (!announcement || documents.current == 0 || documents.current_has_token) return 0;
  if (documents.current_address.empty() || sender != documents.current_address) return 0;
  remember(documents, token);
  return documents.current;
}

Result<IssuedDocument> begin_document_with_token(DocumentTokens& documents) {
  // Begun before the draw: if that fails, the new document is still current, with no token and no
  // address to announce from.
  const DocumentId document = begin_document(documents);
  std::array<std::byte, token_length / 2> bytes{};
  if (auto drawn = system::fill_random(bytes); !drawn) return std::unexpected(drawn.error());
  static constexpr std::string_view digits = "0123456789abcdef";
  std::string token;
  token.reserve(token_length);
  for (std::byte byte : bytes) {
    // High half first: the byte 0x3f becomes "3" and then "f", so 16 bytes give the 32 digits
    // is_token asks for.
    token += digits[std::to_integer<unsigned>(byte) >> 4];
    token += digits[std::to_integer<unsigned>(byte) & 15];
  }
  remember(documents, token);
  return IssuedDocument{document, std::move(token)};
}

std::optional<TokenedMessage> read_tokened_message(std::string_view text) {
  // substr shortens itself on a short text, and is_token then refuses the length, so the index
  // below stays in range.
  if (!is_token(text.substr(0, token_length))) return std::nullopt;
  if (text.size() == token_length) return TokenedMessage{std::string(text), std::nullopt};
  if (text[token_length] != ' ') return std::nullopt;
  // A token and a space with nothing after it give an empty body, which is a message and not an
  // announcement.
  return TokenedMessage{std::string(text.substr(0, token_length)),
                        std::string(text.substr(token_length + 1))};
}

}  // namespace ondrava::shell
