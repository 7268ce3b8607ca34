#pragma once

// What the window answers when a page asks for a permission: nothing is
// granted by default; the user answers on a bar above the page, and the
// answer is kept per origin and kind in the profile. Backends report the
// engine's requests and the bar's buttons, and do what the commands say.
//
// Threads: the UI thread.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ondrava::shell {

enum class PermissionKind {
  notifications,
  location,
  camera,
  microphone,
  screen_sharing,
  clipboard_read,
  storage_access,
};

inline constexpr std::array all_permission_kinds = {
    PermissionKind::notifications,  PermissionKind::location,       PermissionKind::camera,
    PermissionKind::microphone,     PermissionKind::screen_sharing, PermissionKind::clipboard_read,
    PermissionKind::storage_access,
};

// The kind's name in the profile's answers file.
std::string_view permission_kind_name(PermissionKind kind);
std::optional<PermissionKind> permission_kind_named(std::string_view name);

enum class PermissionAnswer { allow, block };

using PermissionRequestId = std::uint64_t;

// One request as the engine reports it.
struct PermissionRequest {
  PermissionRequestId id = 0;  // the backend's number, unique within the window
  // The document that asked, as the backend numbered it at its commit; 0 when
  // the backend cannot tell, which no document of the window is.
  std::uint64_t document = 0;
  // Origins as "scheme://host[:port]". The top-level one is that of the
  // document that asked, as it was committed; the requesting one is the same
  // unless the engine names the frame's site (storage access).
  std::string requesting_origin;
  std::string top_level_origin;
  // What is asked for; empty for a kind the program does not know. One
  // request may ask for several (camera and microphone together).
  std::vector<PermissionKind> kinds;
};

// The remembered answers of one profile.
class PermissionStore {
 public:
  // A page cannot make the file grow without bound: every origin it can ask
  // from costs a user's click, and past this many answers the oldest go.
  static constexpr std::size_t max_answers = 4096;
  static constexpr std::size_t max_origin_length = 512;
  static constexpr std::size_t max_kind_name_length = 14;
  // The longest line serialise writes (origin, tab, kind, tab, "allow" or
  // "block", line end), and a "\r" that an editor may have added.
  static constexpr std::size_t max_line_length =
      max_origin_length + 1 + max_kind_name_length + 1 + 5 + 2;
  // A file of this size holds every answer the store can keep; a larger one
  // was not written by the program and is not read.
  static constexpr std::size_t max_file_size = max_answers * max_line_length;

  std::optional<PermissionAnswer> find(std::string_view origin, PermissionKind kind) const;
  void remember(const std::string& origin, PermissionKind kind, PermissionAnswer answer);
  std::size_t size() const { return answers_.size(); }

  // One answer a line: origin, kind and "allow" or "block", separated by tabs.
  std::string serialise() const;
  // Total: lines that do not read as an answer are skipped, as a file changed
  // by hand or cut short must not stop the program.
  static PermissionStore parse(std::string_view text);

  friend bool operator==(const PermissionStore&, const PermissionStore&) = default;

 private:
  struct Entry {
    PermissionAnswer answer;
    std::uint64_t order;  // when it was given, for dropping the oldest
    friend bool operator==(const Entry&, const Entry&) = default;
  };
  std::map<std::pair<std::string, PermissionKind>, Entry, std::less<>> answers_;
  std::uint64_t next_order_ = 0;
};

// "<origin> wants to <what>", for the bar.
std::string permission_prompt_text(std::string_view origin,
                                   const std::vector<PermissionKind>& kinds);

struct PermissionDecision {
  PermissionRequestId request = 0;
  PermissionAnswer answer = PermissionAnswer::block;
  friend bool operator==(const PermissionDecision&, const PermissionDecision&) = default;
};

// What the bar asks: one request, named so that the answer goes to that
// request and no other.
struct PermissionBar {
  PermissionRequestId request = 0;
  std::string text;
  friend bool operator==(const PermissionBar&, const PermissionBar&) = default;
};

// How long the bar takes no answer after it shows a request: a click or a
// held key meant for the page, or for the request before, must not answer
// one the user has not had the time to read.
inline constexpr std::chrono::milliseconds permission_bar_input_delay{1000};

// What the backend does after an event, in this order: give the engine the
// decisions, then show or hide the bar; `store_changed` asks the owner of the
// store to write it.
struct PermissionCommands {
  std::vector<PermissionDecision> decisions;
  // Set when the bar changes: the request to show, or nullopt to hide it.
  std::optional<std::optional<PermissionBar>> bar;
  bool store_changed = false;
};

// One window's requests. The bar asks about one request at a time; the
// others wait in order of arrival.
class PermissionPrompts {
 public:
  // Requests waiting for the user, at most; later ones are refused at once.
  static constexpr std::size_t max_waiting = 16;

  explicit PermissionPrompts(PermissionStore& store) : store_(&store) {}

  PermissionCommands on_request(PermissionRequest request);
  // The user pressed one of the bar's buttons while it showed `request`; an
  // answer meant for a request the bar no longer shows does nothing.
  PermissionCommands on_bar_answer(PermissionRequestId request, PermissionAnswer answer);
  // The window shows another document: what the old one asked is refused.
  PermissionCommands on_document_changed(std::uint64_t document);

  // What the bar shows now, if it shows.
  std::optional<PermissionBar> bar() const;

 private:
  std::optional<PermissionAnswer> remembered(const PermissionRequest& request) const;
  // Answers every waiting request that the store now decides.
  void settle_waiting(PermissionCommands& commands);
  void update_bar(PermissionCommands& commands, std::optional<PermissionBar> before);

  PermissionStore* store_;
  std::deque<PermissionRequest> waiting_;  // the front one is on the bar
  std::uint64_t document_ = 0;
};

}  // namespace ondrava::shell
