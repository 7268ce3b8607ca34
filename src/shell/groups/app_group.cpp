/*
 * Three small command groups: one answers questions about the product and manages app-level
 * listeners, one closes resources by number, and one hands out channel data. A call enters through
 * invoke, which picks the branch by command name, reads its arguments and passes the first error
 * back unchanged. The groups hold no state; the event bus, resources and channels belong to the
 * application, reached through the call's context. The classes are local to this source, so the
 * make functions at the end are how others obtain them.
 */
#include "shell/application.hpp"
#include "shell/command_lists.hpp"
#include "shell/groups/groups.hpp"

namespace ondrava::shell {
namespace {

// App-level events are a namespace of their own on the event bus, so a page's
// app listener never hears window events of the same name.
std::string app_event_name(std::string_view event) {
  // "resumed" becomes "app:resumed". The prefix is added after the length check, so a full
  // 256-character name is stored with 260.
  return "app:" + std::string(event);
}

class AppGroup final : public CommandGroup {
 public:
  std::string_view name() const override { return "app"; }
  std::span<const std::string_view> commands() const override { return app_commands; }

  // The commands without arguments are answered first, because everything below them needs an
  // "event". An unknown command sent without one therefore reports the argument error, not "not
  // found".
  Result<nlohmann::json> invoke(CallContext& context, std::string_view command,
                                const nlohmann::json& args) override {
    const ProductIdentity& identity = context.application.descriptor().identity;
    if (command == "version") return identity.version_text;
    if (command == "name") return identity.product_name;
    if (command == shell_version_command) return std::string(shell_version_text);
    if (command == "identifier") return identity.identifier;
    // The program cannot tell at run time which kind of package installed it.
    if (command == "bundle_type") return nullptr;
    if (command == "supports_multiple_windows") return true;

    auto event = args::text(args, "event");
    if (!event) return std::unexpected(event.error());
    if (auto valid = validate_event_name(*event); !valid) return std::unexpected(valid.error());
    if (command == "register_listener") {
      auto handler = args::unsigned_number(args, "handler");
      if (!handler) return std::unexpected(handler.error());
      // With no target label, the listener hears app events sent everywhere and those sent to its
      // own window. The id returned here is the "event_id" that remove_listener expects.
      return context.application.events().listen(context.listener(), app_event_name(*event),
                                                 std::nullopt, *handler);
    }
    if (command == "remove_listener") {
      auto event_id = args::unsigned_number(args, "event_id");
      if (!event_id) return std::unexpected(event_id.error());
      // Window and document come from the context, not from the arguments, so a page can only
      // remove listeners of its own document. Removing one twice is an error here, unlike the
      // event group's unlisten.
      if (!context.application.events().unlisten(context.window, context.document,
                                                 app_event_name(*event), *event_id)) {
        return fail("no app listener " + std::to_string(*event_id) + " for \"" + *event + "\"");
      }
      return nullptr;
    }
    return fail("Command " + std::string(command) + " not found");
  }
};

class ResourcesGroup final : public CommandGroup {
 public:
  std::string_view name() const override { return "resources"; }
  std::span<const std::string_view> commands() const override { return resources_commands; }

  Result<nlohmann::json> invoke(CallContext& context, std::string_view command,
                                const nlohmann::json& args) override {
    if (command != "close") return fail("Command " + std::string(command) + " not found");
    auto rid = args::unsigned_number(args, "rid");
    if (!rid) return std::unexpected(rid.error());
    // Success carries no value, so the page gets null; a failed close reaches it with the error
    // that close gave.
    if (auto closed = context.application.resources().close(*rid); !closed) {
      return std::unexpected(closed.error());
    }
    return nullptr;
  }
};

// Takes its name from the permissions code, so the group and the permission check share one
// constant.
class ChannelGroup final : public CommandGroup {
 public:
  std::string_view name() const override { return permissions::channel_group_name; }
  std::span<const std::string_view> commands() const override { return channel_commands; }

  Result<nlohmann::json> invoke(CallContext& context, std::string_view command,
                                const nlohmann::json& args) override {
    if (command != "fetch") return fail("Command " + std::string(command) + " not found");
    auto id = args::unsigned_number(args, "id");
    if (!id) return std::unexpected(id.error());
    // Window and document go along with the page's number, so the lookup does not rest on that
    // number alone. The result, value or error, is returned as it is.
    return context.application.channels().take(context.window, context.document, *id);
  }
};

}  // namespace

std::unique_ptr<CommandGroup> make_app_group() {
  return std::make_unique<AppGroup>();
}
std::unique_ptr<CommandGroup> make_resources_group() {
  return std::make_unique<ResourcesGroup>();
}
std::unique_ptr<CommandGroup> make_channel_group() {
  return std::make_unique<ChannelGroup>();
}

}  // namespace ondrava::shell
