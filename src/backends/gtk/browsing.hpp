#pragma once

// The browsing state of one web view: the error page and its retries, the find
// bar and the download bar. Private to this folder; owned by NativeWindow.
// Every signal handler connected here gets a pointer into this state and is
// disconnected when it goes (destroy_browsing_state).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backends/gtk/gobject_ref.hpp"
#include "backends/gtk/gtk_backend.hpp"
#include "shell/browsing/browser_keys.hpp"
#include "shell/browsing/error_page_cycle.hpp"
#include "shell/browsing/page_recovery.hpp"

typedef struct _WebKitDownload WebKitDownload;
typedef struct _GNetworkMonitor GNetworkMonitor;

namespace ondrava::gtk {

struct DownloadRow {
  BrowsingState* state = nullptr;
  GObjectRef<WebKitDownload> download;
  std::string file_name;     // as shown to the user
  std::string destination;   // absolute path of the new file
  GtkWidget* row = nullptr;  // owned by the download bar
  GtkWidget* label = nullptr;
  GtkWidget* progress = nullptr;
  GtkWidget* cancel = nullptr;
  GtkWidget* open = nullptr;
  GtkWidget* show_in_folder = nullptr;
  bool failed = false;
  bool done = false;
};

struct BrowsingState {
  NativeWindow* window = nullptr;

  std::optional<shell::ErrorPageCycle> error_pages;
  unsigned int retry_source = 0;
  GNetworkMonitor* network_monitor = nullptr;  // the process's, not ours
  unsigned long network_handler = 0;

  // The page's process: brought back when it dies, named when it hangs.
  std::optional<shell::PageRecovery> recovery;
  unsigned int notice_timer = 0;
  GtkWidget* notice_bar = nullptr;  // made when first needed

  GtkWidget* find_bar = nullptr;
  GtkWidget* find_entry = nullptr;
  GtkWidget* find_status = nullptr;

  GtkWidget* download_bar = nullptr;
  std::vector<std::unique_ptr<DownloadRow>> downloads;
};

// browsing.cpp
void run_browser_action(BrowsingState& state, shell::BrowserAction action);
void run_browsing_commands(BrowsingState& state, const shell::BrowsingCommands& commands);
// Disconnects every handler with `data` from the widget and its descendants.
void disconnect_widget_tree(GtkWidget* widget, void* data);

// find_bar.cpp
void build_find_bar(BrowsingState& state);
void open_find_bar(BrowsingState& state);
enum class FindDirection { next, previous };
void find_again(BrowsingState& state, FindDirection direction);
void disconnect_find_bar(BrowsingState& state);

// page_recovery.cpp
void install_page_recovery(BrowsingState& state, const std::string& start_url);
void disconnect_page_recovery(BrowsingState& state);

// downloads.cpp
void build_download_bar(BrowsingState& state);
void disconnect_downloads(BrowsingState& state);

}  // namespace ondrava::gtk
