#pragma once

// Which document of a web view a page message comes from. Every top-level
// document holds a token and sends it with each message. Either the document's
// own script draws it when the document starts (again when it is restored from
// the back-forward cache) and announces it with its first message (WebView2),
// or the backend draws one at each commit and hands it to the document
// (WebKitGTK). A backend numbers the documents as the engine commits them; a
// message whose token belongs to no document, or to one that has been left,
// speaks for no page that is shown.

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "shell/backend.hpp"

namespace ondrava::shell {

struct DocumentTokens {
  DocumentId last = 0;     // the last id given
  DocumentId current = 0;  // the committed document; 0 before the first
  bool current_has_token = false;
  // Where the current document's own script announces its token from: the
  // document's address as the engine gave it when the document started. Empty
  // when nothing may announce itself, as after the web view went.
  std::string current_address;
  std::deque<std::pair<std::string, DocumentId>> tokens;  // oldest first
};

// A navigation committed: numbers the new document, which becomes current. Its
// own script announces its token from `address`.
DocumentId begin_document(DocumentTokens& documents, std::string address = {});

// The web view that showed the documents went; the window keeps numbering for
// the next one. A document that nothing speaks for becomes current, so that
// until the next view's first document no message of the gone view's
// documents is the current one's and no token announces itself.
DocumentId end_view(DocumentTokens& documents);

// A navigation committed and the backend hands the new document a token of its
// own drawing: numbers the document, as begin_document, and binds a fresh
// token to it. The backend gives the token to whichever document is current
// when it arrives there, which is this one or a later one, never an earlier:
// a late token makes a newer document's messages count as those of one that
// has been left, which are dropped.
struct IssuedDocument {
  DocumentId document = 0;
  std::string token;
};
Result<IssuedDocument> begin_document_with_token(DocumentTokens& documents);

// The document a token belongs to, or 0. A token announced after a commit
// belongs to the committed document unless that document already has one (its
// own script announces itself first, so a second token is not its own) or the
// announcement comes from another address than the document's (`sender`): a
// late message of the page being left may arrive after the commit.
DocumentId document_of(DocumentTokens& documents, const std::string& token, bool announcement,
                       std::string_view sender = {});

// A message as the WebView2 `ipc` script sends it: its token alone announces
// the document, "<token> <body>" carries a page's message.
struct TokenedMessage {
  std::string token;
  std::optional<std::string> body;  // absent for the announcement
};

// The token is 32 lowercase hexadecimal digits; anything else is no message
// of the `ipc` script.
std::optional<TokenedMessage> read_tokened_message(std::string_view text);

}  // namespace ondrava::shell
