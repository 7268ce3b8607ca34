#pragma once

#include <string>
#include <string_view>

namespace ondrava::shell {

// The script the shell adds to every top-level document, after the backend's
// `ipc` object. It holds the invocation key in a closure and gives pages
// `__ondrava.invoke(identifier, args)`, `listen`, `unlisten` and `fetch_channel`,
// all promise-based, on a frozen object that pages cannot replace. Page scripts
// cannot watch the key or the messages, whatever built-ins they patch.
std::string bridge_script(std::string_view invocation_key);

// The frozen `ipc` object for engines that give every document
// window.chrome.webview (WebView2). The engine's postMessage and every other
// built-in are taken when the document starts, so a page that later replaces
// window.chrome, its webview object, crypto or Function.prototype.call reaches
// nothing of what ipc sends. Messages carry the document's token
// (read_tokened_message in shell/document_tokens.hpp).
std::string chrome_webview_ipc_script();

}  // namespace ondrava::shell
