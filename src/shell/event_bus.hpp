#pragma once

// Events between the shell and the pages (and listeners inside the shell).
// UI thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/backend.hpp"
#include "support/result.hpp"

namespace ondrava::shell {

// Event names use the same characters as window labels.
Result<void> validate_event_name(std::string_view name);

// Where an event is sent: everywhere, or to the window with this label.
struct EventTarget {
  std::optional<std::string> label;  // absent: every listener
};

// A page listener to notify: the window, the document that listens (the
// backend's id and the token its bridge script drew) and the handler number
// its bridge script gave.
struct PageDelivery {
  WindowId window = 0;
  DocumentId document = 0;
  std::string document_token;
  std::uint64_t handler = 0;
  nlohmann::json event;  // {"event", "id", "payload"}
};

class EventBus {
 public:
  using HostListener = std::function<void(const nlohmann::json& payload)>;

  // The document a page listener belongs to.
  struct Listener {
    WindowId window = 0;
    DocumentId document = 0;
    std::string document_token;
    std::string window_label;
  };

  // A page listener of a document in the window labelled `window_label`. With
  // a target label it hears only events sent to that label; without one it
  // hears events sent everywhere and to its own window. Returns the event id
  // for unlisten.
  std::uint64_t listen(Listener listener, std::string event, std::optional<std::string> target,
                       std::uint64_t handler);
  // Whether a listener of that document of `window` was removed.
  bool unlisten(WindowId window, DocumentId document, std::string_view event,
                std::uint64_t event_id);
  // Listeners inside the shell hear every event of their name.
  std::uint64_t listen_host(std::string event, HostListener listener);

  // Runs the host listeners and returns the page deliveries to make.
  std::vector<PageDelivery> emit(std::string_view event, const EventTarget& target,
                                 const nlohmann::json& payload);

  // A web view that is gone, or whose document was replaced, can no longer be
  // notified: its listeners go.
  void forget_window(WindowId window);
  std::size_t page_listener_count() const { return page_listeners_.size(); }

 private:
  struct PageListener {
    std::uint64_t id;
    Listener owner;
    std::string event;
    std::optional<std::string> target;
    std::uint64_t handler;
  };
  struct HostEntry {
    std::uint64_t id;
    std::string event;
    HostListener listener;
  };
  std::vector<PageListener> page_listeners_;
  std::vector<HostEntry> host_listeners_;
  std::uint64_t next_id_ = 1;
};

}  // namespace ondrava::shell
