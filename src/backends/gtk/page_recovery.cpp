/*
 * Carries out page recovery for a WebKit view whose process dies or stops answering. Signals from
 * the view, a timer and two buttons are turned into calls on the shell's recovery object, which
 * decides what to do and returns a list of commands; one function executes that list. The handlers
 * share a single browsing state through a raw pointer, so it must keep its address while they are
 * connected. Recovery must be installed before any handler can run, and disconnecting stops the
 * timer and detaches the notice bar.
 */
#include "shell/browsing/page_recovery.hpp"

#include <chrono>
#include <string>

#include <webkit2/webkit2.h>

#include "backends/gtk/browsing.hpp"
#include "shell/browsing/texts.hpp"

namespace ondrava::gtk {

namespace {

// WebKit's responsiveness timer reports a page after about three seconds
// without an answer to an input event.
constexpr std::chrono::milliseconds engine_responsiveness_wait{3000};

using RecoveryKind = shell::RecoveryCommand::Kind;

// Declared ahead because the timer and button handlers call it, while it in turn starts the timer
// and builds the bar.
void run(BrowsingState& state, const shell::RecoveryCommands& commands);

gboolean on_notice_timer(gpointer data) {
  auto* state = static_cast<BrowsingState*>(data);
  // Cleared before the commands run: GLib removes this source on return, so a cancel command must
  // not remove it too, and a start command may store a new id here that has to survive.
  state->notice_timer = 0;
  run(*state, state->recovery->notice_timer_fired());
  return G_SOURCE_REMOVE;
}

void on_wait(GtkButton* /*button*/, gpointer data) {
  auto* state = static_cast<BrowsingState*>(data);
  run(*state, state->recovery->wait_chosen());
}

void on_reload(GtkButton* /*button*/, gpointer data) {
  auto* state = static_cast<BrowsingState*>(data);
  run(*state, state->recovery->reload_chosen());
}

// Builds the bar hidden and leaves showing it to the caller. It runs once per state, as run()
// calls it only while notice_bar is null.
void build_notice_bar(BrowsingState& state) {
  GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_widget_set_name(bar, "ondrava-not-responding");
  g_object_set(bar, "margin", 6, nullptr);
  const std::string text(shell::texts::not_responding);
  // Mnemonics (Alt+W, Alt+R): the window handles them before the page, which
  // cannot take keys while it hangs.
  std::string wait = "_";
  wait += shell::texts::wait_button;
  std::string reload = "_";
  reload += shell::texts::reload_button;
  GtkWidget* label = gtk_label_new(text.c_str());
  GtkWidget* wait_button = gtk_button_new_with_mnemonic(wait.c_str());
  GtkWidget* reload_button = gtk_button_new_with_mnemonic(reload.c_str());
  gtk_box_pack_start(GTK_BOX(bar), label, FALSE, FALSE, 6);
  // Children packed at the end fill up from the far edge, so reload takes the outermost place and
  // wait sits before it.
  gtk_box_pack_end(GTK_BOX(bar), reload_button, FALSE, FALSE, 0);
  gtk_box_pack_end(GTK_BOX(bar), wait_button, FALSE, FALSE, 0);
  gtk_widget_show_all(bar);
  // Shown by the command that follows, once in the window: a screen reader
  // hears of it only as it appears there.
  gtk_widget_hide(bar);
  // Keeps a later gtk_widget_show_all on the window from revealing the bar. It has to follow the
  // show_all above, which would otherwise skip the bar and its children.
  gtk_widget_set_no_show_all(bar, TRUE);
  gtk_box_pack_start(GTK_BOX(state.window->layout), bar, FALSE, FALSE, 0);
  // Read out when it appears, as a notification named by its text.
  if (AtkObject* accessible = gtk_widget_get_accessible(bar)) {
    atk_object_set_role(accessible, ATK_ROLE_NOTIFICATION);
    atk_object_set_name(accessible, text.c_str());
  }
  set_focus_region(*state.window, shell::FocusRegion::notice_bar, bar);
  g_signal_connect(wait_button, "clicked", G_CALLBACK(on_wait), &state);
  g_signal_connect(reload_button, "clicked", G_CALLBACK(on_reload), &state);
  state.notice_bar = bar;
}

// An id of 0 means no timer, as GLib ids are above 0; cancelling twice is therefore harmless.
void cancel_notice_timer(BrowsingState& state) {
  if (state.notice_timer != 0) g_source_remove(state.notice_timer);
  state.notice_timer = 0;
}

// Executes the commands in the order the recovery object gave them, so that object alone holds the
// policy.
void run(BrowsingState& state, const shell::RecoveryCommands& commands) {
  GtkWidget* view = state.window->web_view;
  for (const shell::RecoveryCommand& command : commands) {
    switch (command.kind) {
      case RecoveryKind::load_page:
        run_browsing_commands(state, state.error_pages->load_again(command.url));
        break;
      case RecoveryKind::show_stopped_page:
        run_browsing_commands(state, state.error_pages->show_stopped_page(command.url));
        break;
      case RecoveryKind::start_notice_timer:
        // There is one timer at most: without this, a second start would overwrite the id and
        // leave the first timer running beyond reach.
        cancel_notice_timer(state);
        state.notice_timer =
            g_timeout_add(static_cast<guint>(command.delay.count()), on_notice_timer, &state);
        break;
      case RecoveryKind::cancel_notice_timer:
        cancel_notice_timer(state);
        break;
      case RecoveryKind::show_notice:
        if (state.notice_bar == nullptr) build_notice_bar(state);
        gtk_widget_show(state.notice_bar);
        break;
      case RecoveryKind::hide_notice:
        hide_focus_region(*state.window, shell::FocusRegion::notice_bar);
        break;
      case RecoveryKind::end_page_process:
        // WebKit reports this end through web-process-terminated with the by-API reason, which
        // on_process_terminated maps to ended_on_request, so it is not taken for a crash.
        if (view != nullptr) webkit_web_view_terminate_web_process(WEBKIT_WEB_VIEW(view));
        break;
    }
  }
}

void on_process_terminated(WebKitWebView* /*view*/, WebKitWebProcessTerminationReason reason,
                           gpointer data) {
  auto* state = static_cast<BrowsingState*>(data);
  // Answers queued for the dead document have nobody to go to.
  state->window->pending_scripts.clear();
  // Anything but the two reasons tested below counts as a crash.
  shell::ProcessEnd end = shell::ProcessEnd::crashed;
  if (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT) end = shell::ProcessEnd::ended_for_memory;
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) end = shell::ProcessEnd::ended_on_request;
  // The steady clock keeps time spans between ends right even if the system time is changed.
  run(*state, state->recovery->process_ended(end, std::chrono::steady_clock::now()));
}

// Runs on changes in both directions, so it also reports a page that answers again.
void on_responsive_changed(GObject* view, GParamSpec* /*property*/, gpointer data) {
  auto* state = static_cast<BrowsingState*>(data);
  const shell::Responsiveness responsiveness =
      webkit_web_view_get_is_web_process_responsive(WEBKIT_WEB_VIEW(view))
          ? shell::Responsiveness::responsive
          : shell::Responsiveness::unresponsive;
  // The engine reports a hang only after its own wait, so that wait goes along with the report.
  run(*state, state->recovery->responsiveness_changed(responsiveness, engine_responsiveness_wait));
}

void on_recovery_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  // Only a commit means that a new page has replaced the old one; a load that has merely started
  // may still fail.
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* state = static_cast<BrowsingState*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  run(*state, state->recovery->page_committed(uri != nullptr ? uri : ""));
}

}  // namespace

void install_page_recovery(BrowsingState& state, const std::string& start_url) {
  // Comes before the connections because the handlers use the recovery object without checking
  // that it exists.
  state.recovery.emplace(start_url);
  GtkWidget* view = state.window->web_view;
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_process_terminated), &state);
  g_signal_connect(view, "notify::is-web-process-responsive", G_CALLBACK(on_responsive_changed),
                   &state);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_recovery_load_changed), &state);
}

// The timer and the button handlers hold the state's address, so this must run while the state is
// still alive.
void disconnect_page_recovery(BrowsingState& state) {
  cancel_notice_timer(state);
  if (state.notice_bar != nullptr) disconnect_widget_tree(state.notice_bar, &state);
}

}  // namespace ondrava::gtk
