/*
 * Decides a page's permission requests and keeps the answers. A request is refused outright,
 * answered from the store, or queued in waiting_, whose front is the one the bar asks about. An
 * answer on the bar is stored for every kind in that request, and may settle others still waiting;
 * a change of document blocks whatever is left. Each step returns its decisions as commands and
 * compares the bar before and after, so the bar is touched only when its question changed. The
 * store reads and writes its answers as lines of text, oldest first.
 */
#include "shell/browsing/permission_prompts.hpp"

#include <algorithm>
#include <limits>

namespace ondrava::shell {

namespace {

struct KindText {
  PermissionKind kind;
  std::string_view name;     // in the answers file; never changes once released
  std::string_view purpose;  // completes "<origin> wants to ..."
};

// The user-facing texts of the permission bar.
constexpr std::array<KindText, all_permission_kinds.size()> kind_texts = {{
    {PermissionKind::notifications, "notifications", "show notifications"},
    {PermissionKind::location, "location", "know your location"},
    {PermissionKind::camera, "camera", "use your camera"},
    {PermissionKind::microphone, "microphone", "use your microphone"},
    {PermissionKind::screen_sharing, "screen-sharing", "share your screen"},
    {PermissionKind::clipboard_read, "clipboard-read", "see what you copied to the clipboard"},
    {PermissionKind::storage_access, "storage-access", "use its cookies and stored data"},
}};

// Evaluated while compiling by the static_assert below, so a name that is too long stops the
// build.
constexpr bool names_fit() {
  for (const auto& entry : kind_texts) {
    if (entry.name.size() > PermissionStore::max_kind_name_length) return false;
  }
  return true;
}
static_assert(names_fit(), "a line of the answers file would outgrow the file's size cap");

const KindText& text_of(PermissionKind kind) {
  for (const auto& entry : kind_texts) {
    if (entry.kind == kind) return entry;
  }
  // Reached only by a value without a table entry; the first entry then serves, because a
  // reference has to refer to something.
  return kind_texts.front();
}

// An origin as an engine serialises it: no path, no white space and nothing
// that could break a line of the answers file; "null" is an opaque origin,
// which has nothing to remember an answer by.
bool usable_origin(std::string_view origin) {
  if (origin.empty() || origin.size() > PermissionStore::max_origin_length) return false;
  if (origin == "null") return false;
  const auto separator = origin.find("://");
  if (separator == std::string_view::npos || separator == 0) return false;
  if (origin.find('/', separator + 3) != std::string_view::npos) return false;
  // Without the cast, bytes from 0x80 up would be negative where char is signed and would count as
  // control characters. Tab and line feed, which separate the fields and lines of the file, fall
  // in the refused range.
  return std::none_of(origin.begin(), origin.end(),
                      [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; });
}

}  // namespace

std::string_view permission_kind_name(PermissionKind kind) {
  return text_of(kind).name;
}

std::optional<PermissionKind> permission_kind_named(std::string_view name) {
  for (const auto& entry : kind_texts) {
    if (entry.name == name) return entry.kind;
  }
  return std::nullopt;
}

std::optional<PermissionAnswer> PermissionStore::find(std::string_view origin,
                                                      PermissionKind kind) const {
  auto found = answers_.find(std::pair<std::string, PermissionKind>(std::string(origin), kind));
  if (found == answers_.end()) return std::nullopt;
  return found->second.answer;
}

void PermissionStore::remember(const std::string& origin, PermissionKind kind,
                               PermissionAnswer answer) {
  if (!usable_origin(origin)) return;
  // A repeated answer replaces the old one and takes a new order number, so it counts as the
  // newest again.
  answers_.insert_or_assign({origin, kind}, Entry{answer, next_order_++});
  if (answers_.size() <= max_answers) return;
  // A call adds at most one entry, so dropping the one with the lowest order number is enough to
  // return to the limit.
  auto oldest = std::min_element(
      answers_.begin(), answers_.end(),
      [](const auto& a, const auto& b) { return a.second.order < b.second.order; });
  answers_.erase(oldest);
}

std::string PermissionStore::serialise() const {
  std::vector<const decltype(answers_)::value_type*> ordered;
  for (const auto& entry : answers_) ordered.push_back(&entry);
  // Oldest first matters for reading back: parse remembers line by line and numbers the answers
  // anew, so the same ones stay first in line to be dropped.
  std::sort(ordered.begin(), ordered.end(),
            [](const auto* a, const auto* b) { return a->second.order < b->second.order; });
  std::string text;
  for (const auto* entry : ordered) {
    text += entry->first.first;
    text += '\t';
    text += permission_kind_name(entry->first.second);
    text += '\t';
    text += entry->second.answer == PermissionAnswer::allow ? "allow" : "block";
    text += '\n';
  }
  return text;
}

PermissionStore PermissionStore::parse(std::string_view text) {
  PermissionStore store;
  while (!text.empty()) {
    const auto end = text.find('\n');
    // With no line feed left, `end` is npos and the line takes all remaining text; the next
    // statement then empties `text`, which ends the loop.
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Accepts lines ended by CR LF; otherwise the answer would read "allow\r" and match neither
    // word.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const auto first_tab = line.find('\t');
    if (first_tab == std::string_view::npos) continue;
    const auto second_tab = line.find('\t', first_tab + 1);
    if (second_tab == std::string_view::npos) continue;
    const std::string_view origin = line.substr(0, first_tab);
    const auto kind = permission_kind_named(line.substr(first_tab + 1, second_tab - first_tab - 1));
    // Takes everything after the second tab, so a line with a fourth field matches neither answer
    // and is skipped, as other malformed lines are, without losing the rest.
    const std::string_view answer = line.substr(second_tab + 1);
    if (!kind || !usable_origin(origin)) continue;
    if (answer == "allow") {
      store.remember(std::string(origin), *kind, PermissionAnswer::allow);
    } else if (answer == "block") {
      store.remember(std::string(origin), *kind, PermissionAnswer::block);
    }
  }
  return store;
}

std::string permission_prompt_text(std::string_view origin,
                                   const std::vector<PermissionKind>& kinds) {
  std::string text(origin);
  text += " wants to ";
  // "use your camera and microphone" rather than "use your camera and use
  // your microphone".
  const bool camera = std::find(kinds.begin(), kinds.end(), PermissionKind::camera) != kinds.end();
  const bool microphone =
      std::find(kinds.begin(), kinds.end(), PermissionKind::microphone) != kinds.end();
  std::vector<std::string> parts;
  // Walks the fixed list rather than `kinds`, so the wording does not depend on the order of the
  // request and a kind named twice appears once.
  for (PermissionKind kind : all_permission_kinds) {
    if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) continue;
    if (kind == PermissionKind::microphone && camera) continue;
    if (kind == PermissionKind::camera && microphone) {
      parts.emplace_back("use your camera and microphone");
      continue;
    }
    parts.emplace_back(text_of(kind).purpose);
  }
  for (std::size_t at = 0; at < parts.size(); ++at) {
    // Three parts join as "a, b and c", two as "a and b".
    if (at > 0) text += at + 1 == parts.size() ? " and " : ", ";
    text += parts[at];
  }
  return text;
}

std::optional<PermissionAnswer> PermissionPrompts::remembered(
    const PermissionRequest& request) const {
  // Starts true, so an empty list would come out as allowed; on_request refuses a request without
  // kinds before it asks here.
  bool every_kind_allowed = true;
  for (PermissionKind kind : request.kinds) {
    const auto answer = store_->find(request.requesting_origin, kind);
    // One blocked kind blocks the whole request. With the camera allowed and the microphone not
    // yet answered, the result is empty and the user is asked about both.
    if (answer == PermissionAnswer::block) return PermissionAnswer::block;
    if (!answer) every_kind_allowed = false;
  }
  if (every_kind_allowed) return PermissionAnswer::allow;
  return std::nullopt;
}

std::optional<PermissionBar> PermissionPrompts::bar() const {
  if (waiting_.empty()) return std::nullopt;
  const PermissionRequest& shown = waiting_.front();
  return PermissionBar{shown.id, permission_prompt_text(shown.requesting_origin, shown.kinds)};
}

void PermissionPrompts::update_bar(PermissionCommands& commands,
                                   std::optional<PermissionBar> before) {
  // Another request is another question, even in the same words: the bar is
  // shown again, and the answer names the request it was given to.
  std::optional<PermissionBar> now = bar();
  // `before` has to be taken before waiting_ changes, or the two would be equal and the new bar
  // would go unreported.
  if (now != before) commands.bar = std::move(now);
}

void PermissionPrompts::settle_waiting(PermissionCommands& commands) {
  // The predicate also records the decision, so a request leaves the queue exactly when it has
  // been answered.
  std::erase_if(waiting_, [&](const PermissionRequest& request) {
    const auto answer = remembered(request);
    if (answer) commands.decisions.push_back({request.id, *answer});
    return answer.has_value();
  });
}

PermissionCommands PermissionPrompts::on_request(PermissionRequest request) {
  PermissionCommands commands;
  // Holds `request` by reference, so it may only be called before the request is moved into
  // waiting_.
  auto refuse = [&] {
    commands.decisions.push_back({request.id, PermissionAnswer::block});
    return commands;
  };
  // A kind the program does not know, a frame of another origin (which the
  // top-level page did not vouch for in a way the user could see), a
  // document that is not the one shown (gone already, or one the backend
  // cannot place), or an origin there is nothing to remember an answer by:
  // refused without asking.
  if (request.kinds.empty()) return refuse();
  if (!usable_origin(request.requesting_origin) ||
      request.requesting_origin != request.top_level_origin) {
    return refuse();
  }
  // Zero is refused on its own account, even if document_ were zero too.
  if (request.document == 0 || request.document != document_) return refuse();
  // Comes before the limit on waiting requests, so a full queue does not refuse what the store can
  // already answer.
  if (const auto answer = remembered(request)) {
    commands.decisions.push_back({request.id, *answer});
    return commands;
  }
  if (waiting_.size() >= max_waiting) return refuse();
  const auto before = bar();
  waiting_.push_back(std::move(request));
  // Behind another waiting request the front stays the same, and no bar command results.
  update_bar(commands, before);
  return commands;
}

PermissionCommands PermissionPrompts::on_bar_answer(PermissionRequestId request,
                                                    PermissionAnswer answer) {
  PermissionCommands commands;
  // The answer must name the request now at the front; a late click on an earlier bar would
  // otherwise answer a question the user did not see.
  if (waiting_.empty() || waiting_.front().id != request) return commands;
  const auto before = bar();
  const PermissionRequest shown = waiting_.front();
  // Stored before settle_waiting runs, which looks the answers up in the store.
  for (PermissionKind kind : shown.kinds) store_->remember(shown.requesting_origin, kind, answer);
  commands.store_changed = true;
  commands.decisions.push_back({shown.id, answer});
  // Removed before settle_waiting, which would otherwise find its stored answer and decide it a
  // second time.
  waiting_.pop_front();
  // Others that asked the same are answered by the same click.
  settle_waiting(commands);
  update_bar(commands, before);
  return commands;
}

PermissionCommands PermissionPrompts::on_document_changed(std::uint64_t document) {
  PermissionCommands commands;
  document_ = document;
  const auto before = bar();
  // These refusals are not stored, so the same origin can ask again in a later document.
  for (const auto& request : waiting_) {
    commands.decisions.push_back({request.id, PermissionAnswer::block});
  }
  waiting_.clear();
  update_bar(commands, before);
  return commands;
}

}  // namespace ondrava::shell
