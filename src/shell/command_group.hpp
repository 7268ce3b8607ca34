#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/backend.hpp"
#include "shell/event_bus.hpp"
#include "support/result.hpp"

namespace ondrava::shell {

class Application;

// The call a command runs for. UI thread only.
struct CallContext {
  Application& application;
  WindowId window;
  std::string_view window_label;
  // The calling document: the backend's id and the token its bridge drew.
  DocumentId document = 0;
  std::string_view document_token;

  // The calling document as the owner of a page listener.
  EventBus::Listener listener() const {
    return {window, document, std::string(document_token), std::string(window_label)};
  }
};

// One group of bridge commands ("plugin:<name>|<command>").
class CommandGroup {
 public:
  virtual ~CommandGroup() = default;
  virtual std::string_view name() const = 0;
  virtual std::span<const std::string_view> commands() const = 0;
  // Called once at start with the descriptor's settings for the group, if any.
  virtual Result<void> initialise(const nlohmann::json* settings);
  // Runs a command this group lists; the value resolves the page's promise, an
  // error rejects it with its description.
  virtual Result<nlohmann::json> invoke(CallContext& context, std::string_view command,
                                        const nlohmann::json& args) = 0;
};

// Reading command arguments: every accessor names the field in its error, so
// the page learns what was wrong with its call.
namespace args {

Result<std::string> text(const nlohmann::json& args, std::string_view field);
Result<std::optional<std::string>> optional_text(const nlohmann::json& args,
                                                 std::string_view field);
Result<bool> flag(const nlohmann::json& args, std::string_view field);
Result<std::uint64_t> unsigned_number(const nlohmann::json& args, std::string_view field);
Result<std::optional<std::uint64_t>> optional_unsigned(const nlohmann::json& args,
                                                       std::string_view field);
Result<double> number(const nlohmann::json& args, std::string_view field);
// The field must be an array of texts.
Result<std::vector<std::string>> texts(const nlohmann::json& args, std::string_view field);
// Present and not null.
const nlohmann::json* find(const nlohmann::json& args, std::string_view field);

}  // namespace args

}  // namespace ondrava::shell
