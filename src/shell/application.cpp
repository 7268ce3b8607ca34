/*
 * Runs the shell between the window backend and the command groups. Starting claims the single
 * instance, prepares the engine and registers the groups; the backend's event loop then calls back
 * into the same object to create windows, check and run page calls, serve local content, deliver
 * events and settle permission requests. The window list is the shared state behind these
 * callbacks: each record holds the document now shown and whether its web view is alive, and work
 * tied to an earlier document is dropped. start must succeed before run, and a start handed to
 * another instance makes run return at once.
 */
#include "shell/application.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <string>
#include <utility>

#include "content/local_request.hpp"
#include "parsers/z85.hpp"
#include "shell/bridge_protocol.hpp"
#include "shell/browsing/load_failure.hpp"
#include "shell/browsing/texts.hpp"
#include "shell/command_lists.hpp"
#include "shell/groups/groups.hpp"
#include "shell/page_scripts.hpp"
#include "shell/system.hpp"
#include "support/file_path.hpp"
#include "window/engine_arguments.hpp"
#include "window/placement.hpp"
#include "window/window_attributes.hpp"

namespace ondrava::shell {
namespace {

// The start address, the web view's local origin and the answers to local requests all choose
// their scheme here, so they agree for one window.
LocalScheme local_scheme(bool https) {
  return https ? LocalScheme::https : LocalScheme::http;
}

// The line is built first and written with one call, by length, since a string_view need not end
// in a zero byte. The flush gets it out even if the program stops soon after.
void diagnostic(std::string_view text) {
  std::string line = "ondrava shell: " + std::string(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

std::string drop_phase_text(DropPhase phase) {
  switch (phase) {
    case DropPhase::enter:
      return "enter";
    case DropPhase::over:
      return "over";
    case DropPhase::drop:
      return "drop";
    case DropPhase::leave:
      return "leave";
  }
  // Reached only by a value outside the enumeration; the switch has no default, so compilers can
  // warn when a phase is added.
  return "drop";
}

// There is no slash at the end; start_web_view adds its own before the path.
std::string origin_text(const permissions::LocalOrigin& origin) {
  return origin.scheme + "://" + origin.host;
}

}  // namespace

// The limit counts the waiting entries of all windows together. A refused push uses up no id, and
// ids are not reused after a take, so an old id cannot reach newer data.
Result<std::uint64_t> ChannelQueue::push(WindowId window, DocumentId document,
                                         nlohmann::json data) {
  if (pending_.size() >= max_pending) return fail("too much channel data is waiting to be fetched");
  std::uint64_t id = next_id_++;
  pending_.emplace(id, Entry{window, document, std::move(data)});
  return id;
}

Result<nlohmann::json> ChannelQueue::take(WindowId window, DocumentId document, std::uint64_t id) {
  auto found = pending_.find(id);
  // An entry belonging to another window or document gets the same error as an unknown id, and
  // stays in place for its owner.
  if (found == pending_.end() || found->second.window != window ||
      found->second.document != document) {
    return fail("no channel data with id " + std::to_string(id));
  }
  // An entry can be fetched once: the data is moved out before the erase, so a second take with
  // the same id fails.
  nlohmann::json data = std::move(found->second.data);
  pending_.erase(found);
  return data;
}

void ChannelQueue::forget_window(WindowId window) {
  std::erase_if(pending_, [&](const auto& entry) { return entry.second.window == window; });
}

Result<std::unique_ptr<Application>> Application::create_with_defaults() {
  std::array<std::byte, 16> random{};
  if (auto filled = system::fill_random(random); !filled) {
    return fail("cannot draw the invocation key: " + filled.error().description);
  }
  // Z85 writes five characters for every four bytes, so the 16 random bytes become a key of 20
  // characters. The input length has to be a multiple of four.
  auto key = z85_encode(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(random.data()), random.size()));
  if (!key) return std::unexpected(key.error());
  return std::unique_ptr<Application>(new Application(std::move(*key)));
}

// Members are initialised in the order of their declaration, and the bridge script is built from
// invocation_key_, so the key must be declared before bridge_script_.
Application::Application(std::string invocation_key)
    : invocation_key_(std::move(invocation_key)),
      bridge_script_(ondrava::shell::bridge_script(invocation_key_)) {}

Application::~Application() = default;

void Application::register_group(std::unique_ptr<CommandGroup> group) {
  // Name and commands are read before the move, which leaves group null. registered_ is what
  // decide_call checks calls against, while groups_ owns the objects that run them.
  group_name_list_.push_back(group->name());
  registered_.push_back({group->name(), group->commands()});
  groups_.push_back(std::move(group));
}

Result<void> Application::start(AppDescriptor descriptor, Backend& backend,
                                const SystemServices& system) {
  if (descriptor_) return fail("the shell has already been started");
  // The stored descriptor also marks the shell as started, so a start that fails further down
  // cannot be repeated on the same object. Only the addresses of backend and system are kept; both
  // must outlive their use here.
  descriptor_.emplace(std::move(descriptor));
  backend_ = &backend;
  system_ = &system;

  // Before anything else, and before the profile is touched: a program that
  // already runs for this user takes this start over.
  InstanceRequest instance{descriptor_->identity.identifier, std::nullopt};
  for (const auto& settings : descriptor_->windows) {
    // The first window that opens at start and is not private supplies the profile folder for the
    // claim. If there is none, the request goes out with the identifier alone.
    if (!settings.create_at_start || settings.private_session) continue;
    instance.profile_dir = profile_folder(settings);
    break;
  }
  auto claimed = backend.claim_instance(instance);
  if (!claimed) {
    return fail("cannot tell whether Ondrava Manager already runs: " + claimed.error().description);
  }
  start_verdict_ = verdict_for(*claimed, instance);
  // Handing over counts as success: no event loop or group is made, and run returns the verdict's
  // exit status.
  if (!start_verdict_.go_on) return {};

  // The engine may read its location from the environment, which must be in
  // place before anything starts it.
  backend.prepare_engine_runtime(descriptor_->bundle.engine_install);

  if (auto created = backend.create_event_loop(); !created) return created;

  // The engine's start-up and the first load's network work run while the
  // rest of the start and the window are made. A web view that cannot be
  // described is reported when its window is created.
  for (const auto& settings : descriptor_->windows) {
    if (!settings.create_at_start) continue;
    if (auto webview = start_web_view(settings)) backend.prepare_first_load(*webview);
  }

  register_group(make_path_group());
  register_group(make_event_group());
  register_group(make_window_group());
  register_group(make_webview_group());
  register_group(make_app_group());
  register_group(make_resources_group());
  register_group(make_image_group());
  auto menus = std::make_unique<MenuGroup>();
  // groups_ takes ownership in the next line; this plain pointer gives the menu callbacks direct
  // access to the group. It is null until start gets here, which is why they test it.
  menus_ = menus.get();
  register_group(std::move(menus));

  command_line_ = system.command_line();

  register_group(make_channel_group());

  for (const auto& group : groups_) {
    auto settings = descriptor_->group_settings.find(std::string(group->name()));
    // A group without an entry in the descriptor gets a null pointer, not an empty object. The
    // first group that fails ends the start with its error.
    const nlohmann::json* value =
        settings == descriptor_->group_settings.end() ? nullptr : &settings->second;
    if (auto initialised = group->initialise(value); !initialised) return initialised;
  }
  return {};
}

Result<int> Application::run() {
  if (!backend_) return fail("the shell has not been started");
  // This test has to come before the loop, because a start that was handed over never created one.
  if (!start_verdict_.go_on) return start_verdict_.exit_status;
  return backend_->run_event_loop(*this);
}

// Windows are created in the descriptor's order, and the first failure ends the pass; windows
// created before it stay recorded.
Result<void> Application::on_loop_started() {
  for (const auto& settings : descriptor_->windows) {
    if (!settings.create_at_start) continue;
    if (auto created = create_start_window(settings); !created) return created;
  }
  return {};
}

Result<void> Application::create_start_window(const WindowSettings& settings) {
  if (auto valid = validate_window_label(settings.label); !valid) return valid;
  // Events and permission grants address a window by its label, so two windows must not share one.
  if (window_by_label(settings.label) != nullptr) {
    return fail("a window with the label \"" + settings.label + "\" already exists");
  }

  WindowSpec window_spec;
  window_spec.label = settings.label;
  window_spec.attributes = window_attributes_from_settings(settings);
  // Other windows keep the attributes from their settings; only these two options need the facts
  // about the screens.
  if (settings.centered || settings.fit_work_area) {
    window_spec.attributes =
        place_new_window(settings, window_spec.attributes, backend_->screen_facts());
  }
  window_spec.icon = descriptor_->window_icon;
  if (window_spec.icon) window_spec.larger_icons = descriptor_->larger_window_icons;
  // start already built such a description for prepare_first_load; it was not kept, so it is built
  // again here. A failure returns before anything has been recorded.
  auto webview = start_web_view(settings);
  if (!webview) return std::unexpected(webview.error());
  window_spec.webview = std::move(*webview);

  WindowId id = next_window_id_++;
  // Recorded first: the backend may deliver events for the window while it
  // creates it.
  windows_.push_back(
      {id, settings.label, settings.local_https, window_spec.webview.window_origin, true});
  open_permission_prompts(id, window_spec.webview.profile_dir);
  if (auto created = backend_->create_window(id, window_spec); !created) {
    // Undoes both records made above, so the label is free again and no prompts remain for a
    // window that does not exist.
    std::erase_if(windows_, [&](const ShellWindow& window) { return window.id == id; });
    prompts_.erase(id);
    return created;
  }
  return {};
}

Result<WebViewSpec> Application::start_web_view(const WindowSettings& settings) const {
  std::string start_url = std::visit(
      [&](const auto& address) -> std::string {
        using Address = std::decay_t<decltype(address)>;
        if constexpr (std::is_same_v<Address, LocalPath>) {
          // Leading slashes are removed because one is added below: "/docs/a.html" and
          // "docs/a.html" both end in "/docs/a.html" after the origin, and an empty path gives the
          // origin with "/".
          std::string path = generic_path_to_utf8(address.path);
          while (!path.empty() && path.front() == '/') path.erase(path.begin());
          return origin_text(backend_->local_origin(local_scheme(settings.local_https))) + "/" +
                 path;
        } else {
          return address.url.href();
        }
      },
      settings.start_url);
  // Parsing checks the address and yields the window's origin; the web view still receives the
  // text as it was built above.
  auto parsed_start = parse_url(start_url);
  if (!parsed_start) {
    return fail("the start address \"" + start_url + "\" of window \"" + settings.label +
                "\" is not a URL: " + parsed_start.error().description);
  }

  WebViewSpec webview;
  webview.start_url = start_url;
  webview.window_origin = ondrava::window_origin(*parsed_start, settings.local_https);
  // A private session gets no profile folder, so open_permission_prompts gives it an answer file
  // object without a path and its answers are not written to disk.
  if (!settings.private_session) webview.profile_dir = profile_folder(settings);
  webview.private_session = settings.private_session;
  webview.engine = engine_switches_for(settings);
  webview.local_origin = backend_->local_origin(local_scheme(settings.local_https));
  webview.user_agent = settings.user_agent;
  webview.scripts_enabled = !settings.scripts_disabled;
  webview.zoom_keys = settings.zoom_keys;
  webview.form_autofill = settings.form_autofill;
  webview.extensions_enabled = settings.extensions_enabled;
  webview.shell_file_drop = settings.shell_file_drop;
  webview.scroll_bar_style = settings.scroll_bar_style;
  webview.proxy_url = settings.proxy_url;
  webview.background_color = settings.background_color;
  webview.scripts.push_back({backend_->ipc_script(), ScriptFrames::all_frames});
  webview.scripts.push_back({bridge_script_, ScriptFrames::top_level_only});
  // The error page is optional: if the content lacks it, the template keeps its default value.
  if (auto page = descriptor_->content.lookup(error_page_key)) {
    webview.error_page_template.assign(page->begin(), page->end());
  }
  return webview;
}

// A data directory in the settings wins and is used as it stands; otherwise the application
// identifier names a folder under the user's local data. With neither, the web view has no profile
// and its permission answers are not written. Reads system_ and descriptor_, so start must have
// set both.
std::optional<FilePath> Application::profile_folder(const WindowSettings& settings) const {
  if (settings.data_directory) return settings.data_directory;
  if (auto local_data = system_->user_directory(UserDirectory::local_data)) {
    return *local_data / path_from_utf8(descriptor_->identity.identifier);
  }
  return std::nullopt;
}

// The result points into windows_, so it must not be kept across a call that may add or remove
// windows; callbacks look the id up again instead. Null means the window is gone.
const ShellWindow* Application::window(WindowId id) const {
  for (const auto& window : windows_) {
    if (window.id == id) return &window;
  }
  return nullptr;
}

ShellWindow* Application::window(WindowId id) {
  // Casting const away is sound because this overload runs on a non-const object, whose windows
  // are not const either.
  return const_cast<ShellWindow*>(std::as_const(*this).window(id));
}

const ShellWindow* Application::window_by_label(std::string_view label) const {
  for (const auto& window : windows_) {
    if (window.label == label) return &window;
  }
  return nullptr;
}

std::vector<std::string_view> Application::group_names() const {
  return group_name_list_;
}

const CommandGroup* Application::group(std::string_view name) const {
  for (const auto& group : groups_) {
    if (group->name() == name) return group.get();
  }
  return nullptr;
}

std::optional<std::vector<const permissions::CommandGrant*>> Application::check_call(
    std::string_view identifier, std::string_view window_label, std::string_view webview_label,
    const permissions::CallOrigin& origin) const {
  // The same lock guards decide_call in on_ipc_message. It covers the lookup only and is released
  // on return.
  std::lock_guard lock(permissions_lock_);
  return permissions::check_call(descriptor_->permissions, identifier, window_label, webview_label,
                                 origin);
}

// A value settles the callback through resolve_script, an error through reject_script with its
// description. Nothing here checks that the window still shows the calling document;
// on_ipc_message does that before it comes here.
void Application::answer(WindowId window, std::string_view document_token, std::uint64_t callback,
                         Result<nlohmann::json> result) {
  backend_->evaluate_script(
      window, result ? resolve_script(document_token, callback, *result)
                     : reject_script(document_token, callback, result.error().description));
}

void Application::on_document_changed(WindowId window_id, DocumentId document) {
  ShellWindow* window = this->window(window_id);
  if (window == nullptr) return;
  // Set before the cleanup, because on_ipc_message and emit compare against this field to tell
  // current work from old.
  window->document = document;
  // What the earlier document set up must not reach its successor, which may
  // be of another origin: its listeners and channel data go, and its calls
  // still running are not answered (see on_ipc_message).
  events_.forget_window(window_id);
  channels_.forget_window(window_id);
  if (auto prompts = prompts_.find(window_id); prompts != prompts_.end()) {
    carry_out(window_id, prompts->second.prompts->on_document_changed(document));
  }
}

void Application::on_ipc_message(WindowId window_id, const IpcMessage& message) {
  const ShellWindow* window = this->window(window_id);
  if (window == nullptr || !window->webview_alive) return;
  // A message that outlived its document would act for a page that is gone;
  // one the backend could not place has no document to speak for.
  if (message.document == 0 || message.document != window->document) {
    diagnostic("dropped a bridge message from a document the window no longer shows");
    return;
  }
  // The bridge script lives in top-level documents only; a frame that posts
  // is not speaking for the page, whatever it sends.
  if (!message.from_top_level_document) {
    diagnostic("dropped a bridge message from a frame that is not the top-level document");
    return;
  }

  // The parse has three outcomes: a dropped message is only logged, a malformed call still names a
  // callback and so gets an error, and a proper request goes on to the permission check.
  ParsedMessage parsed = parse_bridge_message(message.body, invocation_key_);
  if (auto* dropped = std::get_if<DroppedMessage>(&parsed)) {
    diagnostic(dropped->diagnostic);
    return;
  }
  if (auto* malformed = std::get_if<MalformedCall>(&parsed)) {
    answer(window_id, malformed->document, malformed->callback, fail(malformed->message));
    return;
  }
  auto& request = std::get<BridgeRequest>(parsed);

  auto local = backend_->local_origins();
  // The origin comes from the document address the backend reports, not from the message body,
  // which the page writes.
  permissions::CallOrigin origin = permissions::classify_origin(message.document_url, local);
  // One web view per window: the web view carries the window's label.
  permissions::BridgeCall call{request.command, window->label, window->label, origin};
  permissions::CallDecision decision;
  {
    // The lock ends with this block, before the command runs, so a command that comes back through
    // check_call can take it again.
    std::lock_guard lock(permissions_lock_);
    decision = permissions::decide_call(descriptor_->permissions, call, registered_);
  }
  if (auto* refused = std::get_if<permissions::CallRefused>(&decision)) {
    answer(window_id, request.document, request.callback, fail(refused->message));
    return;
  }
  auto& plugin = std::get<permissions::PluginCall>(decision);
  CommandGroup* target = nullptr;
  for (auto& group : groups_) {
    if (group->name() == plugin.group) target = group.get();
  }
  if (target == nullptr) {
    answer(window_id, request.document, request.callback,
           fail("plugin " + plugin.group + " not found"));
    return;
  }
  // The label is copied: a command may change the window list.
  std::string label = window->label;
  CallContext context{*this, window_id, label, message.document, request.document};
  // The lambda turns an exception derived from std::exception into an ordinary error result, so
  // both outcomes pass through the same check and answer below.
  Result<nlohmann::json> result = [&]() -> Result<nlohmann::json> {
    try {
      return target->invoke(context, plugin.command, request.args);
    } catch (const std::exception& error) {
      // A group must not take the loop down for one bad call.
      return fail(std::string("command failed: ") + error.what());
    }
  }();
  // The command may have run a nested loop in which the window went or
  // showed another document; the answer then has nobody to settle.
  const ShellWindow* after = this->window(window_id);
  if (after == nullptr || !after->webview_alive || after->document != message.document) return;
  answer(window_id, request.document, request.callback, std::move(result));
}

// A window that is no longer known is answered under the http scheme with the origin "null", so
// late requests still get a response.
LocalResponse Application::on_local_request(WindowId window_id, std::string_view url) {
  const ShellWindow* window = this->window(window_id);
  const LocalScheme scheme = local_scheme(window != nullptr && window->local_https);
  std::string origin = window != nullptr ? window->window_origin : std::string("null");
  return checked_local_response(answer_local_request(descriptor_->content, descriptor_->security,
                                                     origin_text(backend_->local_origin(scheme)),
                                                     url, origin));
}

void Application::emit(std::string_view event, const EventTarget& target,
                       const nlohmann::json& payload) {
  for (auto& delivery : events_.emit(event, target, payload)) {
    // The window is looked up afresh for each delivery, and one meant for an earlier document is
    // skipped, so its handler number is never used in the page that followed.
    const ShellWindow* window = this->window(delivery.window);
    if (window == nullptr || !window->webview_alive || window->document != delivery.document) {
      continue;
    }
    backend_->evaluate_script(
        delivery.window, deliver_script(delivery.document_token, delivery.handler, delivery.event));
  }
}

// window->dragging carries the state between calls. For example, enter with two files sends
// "enter" with both paths, over sends "over" with an empty list, and a drop without paths sends
// "leave" and clears the flag.
void Application::on_file_drop(WindowId window_id, const FileDropEvent& event) {
  ShellWindow* window = this->window(window_id);
  if (window == nullptr) return;
  // Pages see enter, then any number of overs, then one drop or leave, and
  // nothing of a drag that carries no files or has already ended.
  DropPhase phase = event.phase;
  switch (phase) {
    case DropPhase::enter:
      if (event.paths.empty()) return;
      window->dragging = true;
      break;
    case DropPhase::over:
      if (!window->dragging) return;
      break;
    case DropPhase::drop:
      if (!window->dragging) return;
      window->dragging = false;
      // The page saw the drag enter; it learns that it ended without a drop.
      if (event.paths.empty()) phase = DropPhase::leave;
      break;
    case DropPhase::leave:
      if (!window->dragging) return;
      window->dragging = false;
      break;
  }
  nlohmann::json paths = nlohmann::json::array();
  if (phase == DropPhase::enter || phase == DropPhase::drop) {
    // Paths beyond max_dropped_paths are left out without notice to the page. For over and leave
    // the array stays empty but is still sent, so the payload has the same shape in every phase.
    const std::size_t count = std::min(event.paths.size(), max_dropped_paths);
    for (std::size_t index = 0; index < count; ++index) {
      paths.push_back(path_to_utf8(event.paths[index]));
    }
  }
  std::string label = window->label;
  nlohmann::json payload{{"phase", drop_phase_text(phase)},
                         {"paths", std::move(paths)},
                         {"position", {{"x", event.x}, {"y", event.y}}}};
  emit(file_drop_event, EventTarget{label}, payload);
}

void Application::on_menu_activated(WindowId window_id, std::uint64_t item_id) {
  const ShellWindow* window = this->window(window_id);
  if (window == nullptr) return;
  if (menus_ == nullptr) return;
  // An empty result sends nothing. Otherwise the event reports the state the group returned and
  // goes only to the label of the window whose menu was used.
  if (auto node = menus_->activate(window_id, item_id)) {
    emit(menu_event, EventTarget{window->label},
         nlohmann::json{{"id", node->id}, {"checked", node->checked}});
  }
}

void Application::on_webview_destroyed(WindowId window_id) {
  // The window record stays, since the window can outlive its web view; the cleared flag stops
  // bridge messages, answers and events for it.
  if (ShellWindow* window = this->window(window_id)) window->webview_alive = false;
  events_.forget_window(window_id);
  channels_.forget_window(window_id);
}

void Application::on_window_destroyed(WindowId window_id) {
  // Repeating this cleanup does no harm if the web view was already reported gone, and it covers
  // the case where it was not. It runs while the window record still exists.
  on_webview_destroyed(window_id);
  if (menus_ != nullptr) menus_->forget_window(window_id);
  std::erase_if(windows_, [&](const ShellWindow& window) { return window.id == window_id; });
  prompts_.erase(window_id);
  // Tested after the erase, so closing the last window ends the loop with status 0.
  if (windows_.empty()) backend_->quit(0);
}

void Application::on_start_handed_over() {
  // The window the user met first: the first one still open.
  if (!windows_.empty()) backend_->present_window(windows_.front().id);
}

void Application::open_permission_prompts(WindowId window, const std::optional<FilePath>& profile) {
  // Windows with the same profile folder share one file entry and its answers. Without a profile
  // the key holds the window id, as in "window:3", so nothing is shared; the prefixes keep the two
  // kinds of key apart.
  const std::string key =
      profile ? "profile:" + profile->utf8() : "window:" + std::to_string(window);
  auto& file = permission_files_[key];
  if (!file) {
    file = std::make_unique<PermissionFile>();
    if (profile) file->path = *profile / permission_answers_file;
  }
  // prompts_ holds a plain pointer to an entry owned by permission_files_ through unique_ptr, so
  // its address stays valid when that map grows. The entry must outlast the prompts, and
  // on_window_destroyed leaves it in place for other windows.
  prompts_[window] = {file.get(), std::make_unique<PermissionPrompts>(file->store)};
}

void Application::read_permission_file(PermissionFile& file) {
  if (file.state != PermissionFile::State::not_read) return;
  // Set before the attempt, so the file is read at most once per run. A missing file keeps this
  // state, which lets carry_out create it with the first stored answer.
  file.state = PermissionFile::State::read;
  if (!file.path) return;
  auto read = system::read_file(*file.path, max_permission_answers_size);
  // A missing file is a profile that has answered nothing yet.
  if (!read && system::is_absent(*file.path)) return;
  // Any other failure, or a file larger than the program ever writes, holds
  // answers this run cannot see: writing the ones it has over them would lose
  // them. The answers given now hold until the program ends.
  if (!read || read->truncated) {
    file.state = PermissionFile::State::unreadable;
    diagnostic("cannot read the permission answers in " + file.path->utf8() + ": " +
               (read ? std::string("larger than the program writes") : read.error().description) +
               "; this run's answers are not kept");
    return;
  }
  file.store = PermissionStore::parse(
      std::string_view(reinterpret_cast<const char*>(read->bytes.data()), read->bytes.size()));
}

void Application::on_permission_request(WindowId window_id, const PagePermissionRequest& request) {
  const ShellWindow* window = this->window(window_id);
  auto prompts = prompts_.find(window_id);
  if (window == nullptr || prompts == prompts_.end()) {
    // The request is refused here rather than ignored, so the backend gets a decision even when
    // the window has gone.
    backend_->decide_permission(window_id, request.id, PermissionAnswer::block);
    return;
  }
  // Reading waits until a page first asks for something, and must come before on_request, which
  // needs the stored answers.
  read_permission_file(*prompts->second.file);
  auto origin_of = [](const std::string& url) -> std::string {
    auto parsed = parse_url(url);
    // An address that does not parse counts as the opaque origin "null".
    return parsed ? parsed->origin() : std::string("null");
  };
  // Judged by the document the backend says asked, not by the one the window
  // shows now: a request that outlived its document must not be put to the
  // user as its successor's.
  PermissionRequest asked{request.id, request.document, origin_of(request.requesting_url),
                          origin_of(request.top_level_url), request.kinds};
  carry_out(window_id, prompts->second.prompts->on_request(std::move(asked)));
}

void Application::on_permission_bar_answer(WindowId window_id, PermissionRequestId request,
                                           PermissionAnswer answer) {
  // An answer for a window that has closed meanwhile finds no prompts and is ignored.
  if (auto prompts = prompts_.find(window_id); prompts != prompts_.end()) {
    carry_out(window_id, prompts->second.prompts->on_bar_answer(request, answer));
  }
}

void Application::on_notification_clicked(WindowId window_id) {
  // The window may have closed since the notification appeared; then the click does nothing.
  if (window(window_id) != nullptr) backend_->present_window(window_id);
}

// Puts into effect what a PermissionPrompts call returned: decisions first, then the bar, then the
// file.
void Application::carry_out(WindowId window_id, PermissionCommands commands) {
  for (const auto& decision : commands.decisions) {
    backend_->decide_permission(window_id, decision.request, decision.answer);
  }
  // Two levels of optional: an empty outer one leaves the bar as it is, while an outer one holding
  // nothing passes an empty view to the backend.
  if (commands.bar) {
    std::optional<PermissionBarView> bar;
    if (const auto& shown = *commands.bar) {
      bar = PermissionBarView{shown->request, shown->text, std::string(texts::permission_allow),
                              std::string(texts::permission_block), permission_bar_input_delay};
    }
    backend_->show_permission_bar(window_id, bar);
  }
  if (!commands.store_changed) return;
  auto prompts = prompts_.find(window_id);
  if (prompts == prompts_.end() || !prompts->second.file->path) return;
  const PermissionFile& file = *prompts->second.file;
  // Writes only after a successful read or a missing file. After an unreadable one the existing
  // answers on disk are left alone.
  if (file.state != PermissionFile::State::read) return;
  // A failed write is only reported; the answers remain in file.store for the rest of the run.
  if (auto written = system::replace_file(*file.path, file.store.serialise()); !written) {
    diagnostic("cannot keep the permission answers in " + file.path->utf8() + ": " +
               written.error().description);
  }
}

}  // namespace ondrava::shell
