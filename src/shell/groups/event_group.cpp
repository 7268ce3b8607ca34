/*
 * Lets pages listen for events and send them. Each call first has its event name checked, then
 * branches on the command: listening and unlistening go straight to the application's event bus,
 * while sending goes through the application's own emit. The group keeps no state, and the
 * listener's window and document are taken from the call's context.
 */
#include "shell/application.hpp"
#include "shell/command_lists.hpp"
#include "shell/groups/groups.hpp"

namespace ondrava::shell {
namespace {

// Three outcomes: an error for a bad argument or label, an empty optional when no target was
// given, or a checked label. Callers must test the result and then the optional inside it.
Result<std::optional<std::string>> target_label(const nlohmann::json& args) {
  auto target = args::optional_text(args, "target");
  if (!target) return target;
  if (*target) {
    if (auto valid = validate_window_label(**target); !valid) return std::unexpected(valid.error());
  }
  return target;
}

class EventGroup final : public CommandGroup {
 public:
  std::string_view name() const override { return "event"; }
  std::span<const std::string_view> commands() const override { return event_commands; }

  Result<nlohmann::json> invoke(CallContext& context, std::string_view command,
                                const nlohmann::json& args) override {
    auto event = args::text(args, "event");
    if (!event) return std::unexpected(event.error());
    if (auto valid = validate_event_name(*event); !valid) return std::unexpected(valid.error());

    if (command == "listen") {
      auto handler = args::unsigned_number(args, "handler");
      if (!handler) return std::unexpected(handler.error());
      auto target = target_label(args);
      if (!target) return std::unexpected(target.error());
      // The id returned is what unlisten expects as "event_id". An absent target is passed on as
      // such and widens what the listener hears.
      return context.application.events().listen(context.listener(), *event, *target, *handler);
    }
    if (command == "unlisten") {
      auto event_id = args::unsigned_number(args, "event_id");
      if (!event_id) return std::unexpected(event_id.error());
      // The answer is not looked at, so unlistening twice, or with an unknown id, still succeeds.
      context.application.events().unlisten(context.window, context.document, *event, *event_id);
      return nullptr;
    }
    // A missing payload is sent as null, so listeners find the field either way.
    nlohmann::json payload = nullptr;
    if (const auto* value = args::find(args, "payload")) payload = *value;
    if (command == "emit") {
      context.application.emit(*event, EventTarget{}, payload);
      return nullptr;
    }
    if (command == "emit_to") {
      auto target = target_label(args);
      if (!target) return std::unexpected(target.error());
      // target_label accepts a missing target because listen allows it. Here it must be refused,
      // since an EventTarget without a label means everywhere.
      if (!*target) return fail("argument \"target\" must be a string");
      context.application.emit(*event, EventTarget{*target}, payload);
      return nullptr;
    }
    return fail("Command " + std::string(command) + " not found");
  }
};

}  // namespace

std::unique_ptr<CommandGroup> make_event_group() {
  return std::make_unique<EventGroup>();
}

}  // namespace ondrava::shell
