/*
 * Keeps the listeners of pages and of the shell itself and works out who hears an event. Shell
 * listeners are called directly inside emit, while for pages it only returns a list of deliveries
 * that the caller has to carry out. Both kinds draw their ids from one counter. Names are not
 * checked on the way in, so callers run validate_event_name first.
 */
#include "shell/event_bus.hpp"

#include <algorithm>

namespace ondrava::shell {

// Compares ASCII ranges, so the locale has no say and a byte of a multi-byte character is refused.
// The limit of 256 counts bytes.
Result<void> validate_event_name(std::string_view name) {
  bool valid =
      !name.empty() && name.size() <= 256 && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '/' || c == ':' || c == '_';
      });
  if (!valid) {
    return fail("Event names must be 1 to 256 characters: alphanumeric, `-`, `/`, `:` and `_`.");
  }
  return {};
}

// Registering the same handler twice makes two entries with their own ids, and both are notified.
std::uint64_t EventBus::listen(Listener listener, std::string event,
                               std::optional<std::string> target, std::uint64_t handler) {
  std::uint64_t id = next_id_++;
  page_listeners_.push_back(
      {id, std::move(listener), std::move(event), std::move(target), handler});
  return id;
}

// Window, document, event and id must all match, so an id that belongs to another document removes
// nothing. As ids are unique, at most one entry goes.
bool EventBus::unlisten(WindowId window, DocumentId document, std::string_view event,
                        std::uint64_t event_id) {
  auto removed = std::erase_if(page_listeners_, [&](const PageListener& listener) {
    return listener.id == event_id && listener.owner.window == window &&
           listener.owner.document == document && listener.event == event;
  });
  return removed > 0;
}

std::uint64_t EventBus::listen_host(std::string event, HostListener listener) {
  std::uint64_t id = next_id_++;
  host_listeners_.push_back({id, std::move(event), std::move(listener)});
  return id;
}

std::vector<PageDelivery> EventBus::emit(std::string_view event, const EventTarget& target,
                                         const nlohmann::json& payload) {
  // Copied first: a host listener may add listeners while it runs.
  std::vector<HostListener> host;
  for (const auto& entry : host_listeners_) {
    if (entry.event == event) host.push_back(entry.listener);
  }
  // Runs before the page listeners are read, so a page listener added or removed by one of these
  // calls already counts for this event.
  for (const auto& listener : host) listener(payload);

  std::vector<PageDelivery> deliveries;
  for (const auto& listener : page_listeners_) {
    if (listener.event != event) continue;
    bool hears = false;
    // Sent without a label, an event skips page listeners that named a target. Sent to "main", it
    // reaches those that named "main", in whichever window they live, and those without a target
    // in the window labelled "main".
    if (!target.label) {
      hears = !listener.target.has_value();
    } else {
      hears = listener.target ? *listener.target == *target.label
                              : listener.owner.window_label == *target.label;
    }
    if (!hears) continue;
    deliveries.push_back(
        {listener.owner.window, listener.owner.document, listener.owner.document_token,
         listener.handler,
         nlohmann::json{{"event", std::string(event)}, {"id", listener.id}, {"payload", payload}}});
  }
  return deliveries;
}

// Goes by window alone, so listeners of all its documents leave together; listeners inside the
// shell stay.
void EventBus::forget_window(WindowId window) {
  std::erase_if(page_listeners_,
                [&](const PageListener& listener) { return listener.owner.window == window; });
}

}  // namespace ondrava::shell
