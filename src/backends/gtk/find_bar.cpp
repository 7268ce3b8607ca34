/*
 * Searches the page's text from a bar that open_find_bar builds on first use and shows again
 * later. Typing starts a search in the view's WebKitFindController, whose signals bring the result
 * for the status label. The arrow buttons step through the matches with find_again, and chords
 * pressed in the entry are turned into actions by shell::find_bar_key_action. The handlers share
 * one BrowsingState by plain pointer, so disconnect_find_bar must run before that state goes away.
 */
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "backends/gtk/browsing.hpp"
#include "shell/browsing/texts.hpp"

namespace ondrava::gtk {

namespace {

// Serves both as the limit of the search and as the limit given to find_matches, so that the
// status text fits what was counted.
constexpr guint max_matches = 1000;

// Null while the window has no web view, which callers have to check. The controller belongs to
// the view and is not released here.
WebKitFindController* finder_of(const BrowsingState& state) {
  if (state.window->web_view == nullptr) return nullptr;
  return webkit_web_view_get_find_controller(WEBKIT_WEB_VIEW(state.window->web_view));
}

void set_status(BrowsingState& state, const std::string& text) {
  gtk_label_set_text(GTK_LABEL(state.find_status), text.c_str());
}

// Needs the entry and the status label, so build_find_bar must have run. The result arrives later,
// through on_found or on_not_found.
void search(BrowsingState& state) {
  WebKitFindController* finder = finder_of(state);
  if (finder == nullptr) return;
  const char* text = gtk_entry_get_text(GTK_ENTRY(state.find_entry));
  if (text == nullptr || *text == '\0') {
    webkit_find_controller_search_finish(finder);
    set_status(state, "");
    return;
  }
  webkit_find_controller_search(
      finder, text, WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND,
      max_matches);
}

void close_find_bar(BrowsingState& state) {
  if (WebKitFindController* finder = finder_of(state)) webkit_find_controller_search_finish(finder);
  // Closed from the keyboard or the mouse, the page has the focus again.
  hide_focus_region(*state.window, shell::FocusRegion::find_bar);
  if (state.window->web_view != nullptr) gtk_widget_grab_focus(state.window->web_view);
}

void on_search_changed(GtkSearchEntry* /*entry*/, gpointer data) {
  search(*static_cast<BrowsingState*>(data));
}

void on_found(WebKitFindController* /*finder*/, guint count, gpointer data) {
  auto* state = static_cast<BrowsingState*>(data);
  set_status(*state, shell::texts::find_matches(count, max_matches));
}

void on_not_found(WebKitFindController* /*finder*/, gpointer data) {
  set_status(*static_cast<BrowsingState*>(data), shell::texts::find_matches(0, max_matches));
}

// FALSE hands the key on to the entry. A chord without an action must end that way, or a plain f
// with no action could not be typed.
gboolean on_entry_key(GtkWidget* /*entry*/, GdkEventKey* event, gpointer data) {
  auto* state = static_cast<BrowsingState*>(data);
  shell::KeyChord chord;
  switch (event->keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
      chord.key = shell::BrowserKey::enter;
      break;
    case GDK_KEY_F3:
      chord.key = shell::BrowserKey::f3;
      break;
    case GDK_KEY_Escape:
      chord.key = shell::BrowserKey::escape;
      break;
    case GDK_KEY_f:
    case GDK_KEY_F:
      chord.key = shell::BrowserKey::letter_f;
      break;
    default:
      return FALSE;
  }
  chord.modifiers = key_modifiers(event->state);
  const std::optional<shell::BrowserAction> action = shell::find_bar_key_action(chord);
  if (!action) return FALSE;
  if (*action == shell::BrowserAction::close_find_bar) {
    close_find_bar(*state);
  } else if (*action == shell::BrowserAction::open_find_bar) {
    // The focus is already in the entry, so selecting its text is enough: the next character typed
    // replaces it.
    gtk_editable_select_region(GTK_EDITABLE(state->find_entry), 0, -1);
  } else {
    run_browser_action(*state, *action);
  }
  return TRUE;
}

void on_previous(GtkButton* /*button*/, gpointer data) {
  find_again(*static_cast<BrowsingState*>(data), FindDirection::previous);
}
void on_next(GtkButton* /*button*/, gpointer data) {
  find_again(*static_cast<BrowsingState*>(data), FindDirection::next);
}
void on_close(GtkButton* /*button*/, gpointer data) {
  close_find_bar(*static_cast<BrowsingState*>(data));
}

GtkWidget* icon_button(const char* icon, std::string_view tooltip) {
  GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(button, std::string(tooltip).c_str());
  gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
  return button;
}

}  // namespace

void build_find_bar(BrowsingState& state) {
  GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_widget_set_name(bar, "ondrava-find-bar");
  g_object_set(bar, "margin", 4, nullptr);
  GtkWidget* entry = gtk_search_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(entry),
                                 std::string(shell::texts::find_placeholder).c_str());
  gtk_entry_set_width_chars(GTK_ENTRY(entry), 28);
  GtkWidget* previous = icon_button("go-up-symbolic", shell::texts::find_previous_tooltip);
  GtkWidget* next = icon_button("go-down-symbolic", shell::texts::find_next_tooltip);
  GtkWidget* status = gtk_label_new("");
  GtkWidget* close = icon_button("window-close-symbolic", shell::texts::find_close_tooltip);
  gtk_box_pack_start(GTK_BOX(bar), entry, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(bar), previous, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(bar), next, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(bar), status, FALSE, FALSE, 6);
  gtk_box_pack_end(GTK_BOX(bar), close, FALSE, FALSE, 0);
  // Has to come before no-show-all is set, since show_all skips a widget with that flag. The
  // children would stay hidden, and open_find_bar, which shows only the bar itself, would bring up
  // an empty one.
  gtk_widget_show_all(bar);
  // Hidden until asked for; the window's show_all must not reveal it.
  gtk_widget_hide(bar);
  gtk_widget_set_no_show_all(bar, TRUE);
  gtk_box_pack_end(GTK_BOX(state.window->layout), bar, FALSE, FALSE, 0);
  // The first of the bars packed at the end: under the download bar.
  gtk_box_reorder_child(GTK_BOX(state.window->layout), bar, 0);

  set_focus_region(*state.window, shell::FocusRegion::find_bar, bar);
  state.find_bar = bar;
  state.find_entry = entry;
  state.find_status = status;
  g_signal_connect(entry, "search-changed", G_CALLBACK(on_search_changed), &state);
  g_signal_connect(entry, "key-press-event", G_CALLBACK(on_entry_key), &state);
  g_signal_connect(previous, "clicked", G_CALLBACK(on_previous), &state);
  g_signal_connect(next, "clicked", G_CALLBACK(on_next), &state);
  g_signal_connect(close, "clicked", G_CALLBACK(on_close), &state);
  if (WebKitFindController* finder = finder_of(state)) {
    g_signal_connect(finder, "found-text", G_CALLBACK(on_found), &state);
    g_signal_connect(finder, "failed-to-find-text", G_CALLBACK(on_not_found), &state);
  }
}

void open_find_bar(BrowsingState& state) {
  if (state.find_bar == nullptr) build_find_bar(state);
  gtk_widget_show(state.find_bar);
  gtk_widget_grab_focus(state.find_entry);
  gtk_editable_select_region(GTK_EDITABLE(state.find_entry), 0, -1);
}

void find_again(BrowsingState& state, FindDirection direction) {
  const char* text =
      state.find_entry != nullptr ? gtk_entry_get_text(GTK_ENTRY(state.find_entry)) : nullptr;
  // The entry and the bar are created together: without a bar the text is null, and the test ends
  // before find_bar is used.
  if (text == nullptr || *text == '\0' || !gtk_widget_get_visible(state.find_bar)) {
    open_find_bar(state);
    return;
  }
  WebKitFindController* finder = finder_of(state);
  if (finder == nullptr) return;
  // The controller searches for the text of its last search; a new text
  // starts a search of its own.
  const char* searched = webkit_find_controller_get_search_text(finder);
  // GtkSearchEntry delays "search-changed" a little, so a step can be asked for before the typed
  // text was searched. With "foo" searched last and "foob" in the entry, a search for "foob"
  // starts and the direction is not used.
  if (searched == nullptr || std::string(searched) != text) {
    search(state);
  } else if (direction == FindDirection::previous) {
    webkit_find_controller_search_previous(finder);
  } else {
    webkit_find_controller_search_next(finder);
  }
}

void disconnect_find_bar(BrowsingState& state) {
  if (state.find_bar != nullptr) disconnect_widget_tree(state.find_bar, &state);
  // The controller is not part of the bar's widget tree, so its two handlers need a disconnect of
  // their own.
  if (WebKitFindController* finder = finder_of(state)) {
    g_signal_handlers_disconnect_by_data(finder, &state);
  }
}

}  // namespace ondrava::gtk
