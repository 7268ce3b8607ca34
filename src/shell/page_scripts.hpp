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

}  // namespace ondrava::shell
