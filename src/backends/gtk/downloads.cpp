/*
 * Shows each download begun in a window as a row in its download bar and picks where the file
 * lands. install_downloads catches new downloads on the web context, on_download_started finds the
 * window, and add_row builds the row and connects its signals. The callbacks then steer the row
 * through its done and failed flags, which decide the label and the buttons shown. Handlers hold a
 * plain pointer to a row owned by BrowsingState, so they must be disconnected before the row is
 * freed. build_download_bar has to run before the first row is added.
 */
#include "shell/browsing/downloads.hpp"

#include <filesystem>
#include <string>
#include <system_error>

#include <webkit2/webkit2.h>

#include "backends/gtk/browsing.hpp"
#include "shell/browsing/texts.hpp"
#include "shell/system_services.hpp"

namespace ondrava::gtk {

namespace {

// A path that cannot be examined counts as taken too: on such an error the reported type is
// something other than not_found.
bool name_taken(const BrowsingState& state, const std::filesystem::path& candidate) {
  std::error_code error;
  // A dangling link is a name in use as well.
  if (std::filesystem::symlink_status(candidate, error).type() !=
      std::filesystem::file_type::not_found) {
    return true;
  }
  // Downloads still running have a name that may not exist on disk yet.
  for (const auto& row : state.downloads) {
    if (!row->done && row->destination == candidate.string()) return true;
  }
  return false;
}

void set_label(DownloadRow& row, const std::string& text) {
  gtk_label_set_text(GTK_LABEL(row.label), text.c_str());
}

// Frees the row, so no reference to it may be used after the call. The state pointer is copied out
// first because it is still needed once erase_if has destroyed the row.
void remove_row(DownloadRow& row) {
  BrowsingState* state = row.state;
  if (row.download) g_signal_handlers_disconnect_by_data(row.download.get(), &row);
  disconnect_widget_tree(row.row, &row);
  // A row dismissed from the keyboard goes with the focus on it.
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(state->window->window));
  const bool held_focus = focus != nullptr && gtk_widget_is_ancestor(focus, row.row);
  gtk_widget_destroy(row.row);
  std::erase_if(state->downloads, [&](const auto& held) { return held.get() == &row; });
  if (state->downloads.empty()) {
    hide_focus_region(*state->window, shell::FocusRegion::download_bar);
  }
  if (held_focus) return_focus_to_page(*state->window);
}

// Settles folder, free name and URI in turn. A step that fails puts its reason on the label and
// cancels the download; each path returns TRUE to tell WebKit that the signal is handled.
gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto& row = *static_cast<DownloadRow*>(data);
  const std::string safe = shell::safe_download_name(suggested != nullptr ? suggested : "");
  const Result<FilePath> chosen = shell::download_folder(shell::platform_system());
  if (!chosen) {
    row.file_name = safe;
    // Set before the cancel: cancelling makes WebKit emit "failed", and on_failed leaves the label
    // alone only if this flag is already up.
    row.failed = true;
    set_label(row, shell::texts::download_failed(safe, chosen.error().description));
    webkit_download_cancel(download);
    return TRUE;
  }
  const std::filesystem::path folder(chosen->native());
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  const std::optional<std::string> name = shell::free_download_name(
      safe, [&](std::string_view candidate) { return name_taken(*row.state, folder / candidate); });
  row.file_name = name.value_or(safe);
  // The error is still the one from create_directories, as name_taken uses an error code of its
  // own. A folder that could not be created ends here even when a free name was found.
  if (!name || error) {
    row.failed = true;
    set_label(row, shell::texts::download_failed(
                       safe, shell::texts::no_free_download_name(folder.string())));
    webkit_download_cancel(download);
    return TRUE;
  }
  // From here on name_taken treats this path as in use, so two downloads running at once do not
  // get the same name before either file exists.
  row.destination = (folder / *name).string();
  gchar* uri = g_filename_to_uri(row.destination.c_str(), nullptr, nullptr);
  if (uri == nullptr) {
    row.failed = true;
    set_label(row, shell::texts::download_failed(*name, shell::texts::unusable_download_folder));
    webkit_download_cancel(download);
    return TRUE;
  }
  // Never replace a file, even one that appeared since the name was chosen.
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  set_label(row, shell::texts::downloading(*name));
  gtk_widget_set_tooltip_text(row.label, row.destination.c_str());
  return TRUE;
}

void on_progress(GObject* /*download*/, GParamSpec* /*property*/, gpointer data) {
  auto& row = *static_cast<DownloadRow*>(data);
  if (row.done || row.failed) return;
  const double progress = webkit_download_get_estimated_progress(row.download.get());
  gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(row.progress), progress);
  // The name is empty until a destination is chosen; the label keeps its first text until then.
  // The cast drops the fraction, so a progress of 0.427 is passed on as 42.
  if (!row.file_name.empty()) {
    set_label(row, shell::texts::downloading_with_progress(row.file_name,
                                                           static_cast<int>(progress * 100)));
  }
}

void on_failed(WebKitDownload* /*download*/, GError* error, gpointer data) {
  auto& row = *static_cast<DownloadRow*>(data);
  if (row.failed) return;  // our own cancellation already said why
  row.failed = true;
  if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) {
    set_label(row, shell::texts::download_cancelled(row.file_name));
  } else {
    set_label(row, shell::texts::download_failed(
                       row.file_name,
                       error != nullptr && error->message != nullptr ? error->message : ""));
  }
}

// Gives an empty string when the file cannot be queried or has no known type. A link is not
// followed, so it is judged as a link and not by its target.
std::string media_type_of(const std::string& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                      G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr, nullptr);
  std::string type;
  if (info != nullptr) {
    if (const char* content_type = g_file_info_get_content_type(info)) {
      gchar* mime = g_content_type_get_mime_type(content_type);
      if (mime != nullptr) type = mime;
      g_free(mime);
    }
    g_object_unref(info);
  }
  g_object_unref(file);
  return type;
}

// WebKit emits "finished" after "failed" as well, so done means that the download is over, not
// that it succeeded. The buttons for the file appear only without a failure.
void on_finished(WebKitDownload* /*download*/, gpointer data) {
  auto& row = *static_cast<DownloadRow*>(data);
  row.done = true;
  gtk_widget_hide(row.cancel);
  gtk_widget_hide(row.progress);
  if (row.failed) return;
  set_label(row, shell::texts::downloaded(row.file_name));
  if (shell::may_open_download(media_type_of(row.destination))) gtk_widget_show(row.open);
  gtk_widget_show(row.show_in_folder);
}

void launch_uri(const DownloadRow& row, const std::string& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (uri == nullptr) return;
  GdkAppLaunchContext* context =
      gdk_display_get_app_launch_context(gtk_widget_get_display(row.row));
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri, G_APP_LAUNCH_CONTEXT(context), &error)) {
    const std::string text =
        shell::texts::cannot_open(path, error != nullptr ? error->message : "");
    gtk_label_set_text(GTK_LABEL(row.label), text.c_str());
  }
  if (error != nullptr) g_error_free(error);
  g_object_unref(context);
  g_free(uri);
}

// Leaves the row as it is: the cancel comes back through on_failed, which writes the label, and
// on_finished, which hides the button.
void on_cancel(GtkButton* /*button*/, gpointer data) {
  auto& row = *static_cast<DownloadRow*>(data);
  if (row.download) webkit_download_cancel(row.download.get());
}

void on_open(GtkButton* /*button*/, gpointer data) {
  const auto& row = *static_cast<DownloadRow*>(data);
  // Checked again: the file may have been replaced since it finished.
  if (!shell::may_open_download(media_type_of(row.destination))) return;
  launch_uri(row, row.destination);
}

void on_show_in_folder(GtkButton* /*button*/, gpointer data) {
  const auto& row = *static_cast<DownloadRow*>(data);
  launch_uri(row, std::filesystem::path(row.destination).parent_path().string());
}

void on_dismiss(GtkButton* /*button*/, gpointer data) {
  auto& row = *static_cast<DownloadRow*>(data);
  if (!row.done && row.download) {
    // Disconnected first, so that the cancel cannot reach on_failed or on_finished with a row that
    // is about to go.
    g_signal_handlers_disconnect_by_data(row.download.get(), &row);
    webkit_download_cancel(row.download.get());
  }
  remove_row(row);
}

GtkWidget* text_button(std::string_view text) {
  const std::string label(text);
  GtkWidget* button = gtk_button_new_with_label(label.c_str());
  // Keeps the button hidden when add_row calls gtk_widget_show_all on the row; each button is
  // shown by itself once it applies.
  gtk_widget_set_no_show_all(button, TRUE);
  return button;
}

void make_room(BrowsingState& state) {
  std::vector<shell::DownloadProgress> progress;
  for (const auto& row : state.downloads) {
    progress.push_back(row->done || row->failed ? shell::DownloadProgress::ended
                                                : shell::DownloadProgress::running);
  }
  // Pointers are collected before anything is removed, since remove_row shifts the indexes: with 0
  // and 2 to go, erasing 0 moves the row at 2 down to 1. The pointers stay good because each row
  // has its own heap allocation.
  std::vector<DownloadRow*> giving_way;
  for (std::size_t index : shell::rows_giving_way(progress)) {
    giving_way.push_back(state.downloads[index].get());
  }
  for (DownloadRow* row : giving_way) remove_row(*row);
}

void add_row(BrowsingState& state, WebKitDownload* download) {
  make_room(state);
  auto row = std::make_unique<DownloadRow>();
  row->state = &state;
  row->download = GObjectRef<WebKitDownload>::adopt(WEBKIT_DOWNLOAD(g_object_ref(download)));
  row->row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  row->label = gtk_label_new(std::string(shell::texts::download_preparing).c_str());
  gtk_label_set_ellipsize(GTK_LABEL(row->label), PANGO_ELLIPSIZE_MIDDLE);
  gtk_label_set_xalign(GTK_LABEL(row->label), 0);
  row->progress = gtk_progress_bar_new();
  gtk_widget_set_size_request(row->progress, 160, -1);
  gtk_widget_set_valign(row->progress, GTK_ALIGN_CENTER);
  row->cancel = text_button(shell::texts::download_cancel_button);
  row->open = text_button(shell::texts::download_open_button);
  row->show_in_folder = text_button(shell::texts::download_show_in_folder_button);
  GtkWidget* dismiss = gtk_button_new_from_icon_name("window-close-symbolic", GTK_ICON_SIZE_BUTTON);
  gtk_button_set_relief(GTK_BUTTON(dismiss), GTK_RELIEF_NONE);
  gtk_widget_set_tooltip_text(dismiss, std::string(shell::texts::download_dismiss_tooltip).c_str());

  GtkBox* box = GTK_BOX(row->row);
  gtk_box_pack_start(box, row->label, TRUE, TRUE, 0);
  gtk_box_pack_start(box, row->progress, FALSE, FALSE, 0);
  gtk_box_pack_start(box, row->cancel, FALSE, FALSE, 0);
  gtk_box_pack_start(box, row->open, FALSE, FALSE, 0);
  gtk_box_pack_start(box, row->show_in_folder, FALSE, FALSE, 0);
  gtk_box_pack_start(box, dismiss, FALSE, FALSE, 0);
  gtk_widget_show_all(row->row);
  gtk_widget_show(row->cancel);

  // Moving the unique_ptr into the vector below does not move the row itself, so the handlers can
  // keep this pointer.
  DownloadRow* data = row.get();
  g_signal_connect(row->cancel, "clicked", G_CALLBACK(on_cancel), data);
  g_signal_connect(row->open, "clicked", G_CALLBACK(on_open), data);
  g_signal_connect(row->show_in_folder, "clicked", G_CALLBACK(on_show_in_folder), data);
  g_signal_connect(dismiss, "clicked", G_CALLBACK(on_dismiss), data);
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), data);
  g_signal_connect(download, "notify::estimated-progress", G_CALLBACK(on_progress), data);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), data);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), data);

  gtk_box_pack_start(GTK_BOX(state.download_bar), row->row, FALSE, FALSE, 0);
  // Needed for each new row, because remove_row hides the bar with the last row, and make_room may
  // just have removed it.
  gtk_widget_show(state.download_bar);
  state.downloads.push_back(std::move(row));
}

void on_download_started(WebKitWebContext* /*context*/, WebKitDownload* download, gpointer data) {
  auto* backend = static_cast<GtkBackend*>(data);
  WebKitWebView* view = webkit_download_get_web_view(download);
  NativeWindow* window =
      view != nullptr ? backend->find_window_by_web_view(GTK_WIDGET(view)) : nullptr;
  if (window == nullptr || !window->browsing) {
    // No window to show it in: the file would land unseen, so it does not land.
    webkit_download_cancel(download);
    return;
  }
  add_row(*window->browsing, download);
}

}  // namespace

// The bar stays hidden until add_row shows it. Registering it as a focus region is what lets Tab
// and F6 find its buttons.
void build_download_bar(BrowsingState& state) {
  GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  gtk_widget_set_name(bar, "ondrava-download-bar");
  g_object_set(bar, "margin", 4, nullptr);
  gtk_widget_set_no_show_all(bar, TRUE);
  gtk_box_pack_end(GTK_BOX(state.window->layout), bar, FALSE, FALSE, 0);
  set_focus_region(*state.window, shell::FocusRegion::download_bar, bar);
  state.download_bar = bar;
}

// Neither cancels the downloads nor destroys the widgets, so both may still emit signals later.
// The handlers therefore have to be gone before clear() frees the rows they point to.
void disconnect_downloads(BrowsingState& state) {
  for (const auto& row : state.downloads) {
    if (row->download) g_signal_handlers_disconnect_by_data(row->download.get(), row.get());
    disconnect_widget_tree(row->row, row.get());
  }
  state.downloads.clear();
}

void install_downloads(GtkBackend& backend, WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), &backend);
}

}  // namespace ondrava::gtk
