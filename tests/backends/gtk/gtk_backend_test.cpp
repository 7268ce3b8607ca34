// The GTK backend for real: headless parts directly, the window, web view,
// local scheme and bridge relay under a virtual X server (see CMakeLists.txt).

#include "backends/gtk/gtk_backend.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/accelerator.hpp"
#include "shell/platform_backend.hpp"
#include "shell/system.hpp"
#include "x_test_input.hpp"

namespace ondrava::shell {
namespace {

// A file that cannot be opened gives an empty vector, not an error, so a missing icon shows up as
// a failed decode in the test that asked for it.
std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Builds a PNG in memory whose colours encode the pixel's place: red is ten times x, green ten
// times y, blue a constant 7. The pixel at 2, 1 is thus 20, 10, 7, and swapped channels, axes or
// rows show up in the decoded bytes. Keep the sides at 26 or less, since 26 * 10 no longer fits in
// a byte.
std::vector<std::uint8_t> png_bytes(int width, int height, bool alpha) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, width, height);
  guint8* pixels = gdk_pixbuf_get_pixels(pixbuf);
  // Rows may be padded, so the step from row to row has to come from the pixbuf: two RGB pixels
  // fill 6 bytes, but the next row can start later than that.
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const int channels = alpha ? 4 : 3;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      guint8* p = pixels + y * stride + x * channels;
      p[0] = static_cast<guint8>(x * 10);
      p[1] = static_cast<guint8>(y * 10);
      p[2] = 7;
      // Column 0 is fully transparent yet keeps its colour, which a decoder that premultiplies
      // would lose: 0, 10, 7, 0 would come back as four zeros.
      if (alpha) p[3] = static_cast<guint8>(x == 0 ? 0 : 128);
    }
  }
  gchar* buffer = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr);
  g_object_unref(pixbuf);
  // The bytes are copied before g_free, because the buffer belongs to GLib's allocator and the
  // vector cannot take it over.
  std::vector<std::uint8_t> bytes(buffer, buffer + size);
  g_free(buffer);
  return bytes;
}

TEST(GtkBackendImages, DecodesToStraightRgba) {
  auto backend = make_platform_backend();
  {
    SCOPED_TRACE("PNG with alpha");
    const auto decoded = backend->decode_image(png_bytes(3, 2, true));
    ASSERT_TRUE(decoded.has_value()) << decoded.error().description;
    EXPECT_EQ(decoded->width, 3u);
    EXPECT_EQ(decoded->height, 2u);
    // Row by row from the top, four bytes to a pixel. With premultiplied alpha the last pixel
    // would have a red of about 10 instead of 20.
    const std::vector<std::uint8_t> expected = {0, 0,  7, 0, 10, 0,  7, 128, 20, 0,  7, 128,
                                                0, 10, 7, 0, 10, 10, 7, 128, 20, 10, 7, 128};
    EXPECT_EQ(decoded->rgba, expected);
  }
  {
    SCOPED_TRACE("PNG without alpha gets opaque pixels");
    const auto decoded = backend->decode_image(png_bytes(2, 1, false));
    ASSERT_TRUE(decoded.has_value()) << decoded.error().description;
    EXPECT_EQ(decoded->rgba, (std::vector<std::uint8_t>{0, 0, 7, 255, 10, 0, 7, 255}));
  }
  {
    SCOPED_TRACE("ICO");
    const auto decoded = backend->decode_image(
        read_file(std::filesystem::path(ONDRAVA_SOURCE_DIR) / "icons/icon.ico"));
    ASSERT_TRUE(decoded.has_value()) << decoded.error().description;
    EXPECT_GT(decoded->width, 0u);
    // Holds only for tightly packed RGBA without row padding. The first factor is widened so that
    // the whole product is computed in std::size_t.
    EXPECT_EQ(decoded->rgba.size(), std::size_t{decoded->width} * decoded->height * 4);
  }
}

TEST(GtkBackendImages, RefusesWhatItCannotOrShouldNotDecode) {
  auto backend = make_platform_backend();
  // A PNG whose header claims 100000 x 100000 pixels: refused before anything
  // that size is allocated.
  std::vector<std::uint8_t> huge = png_bytes(1, 1, true);
  // 100000 as a big-endian 32-bit number: 1 * 65536 + 134 * 256 + 160. In a PNG the width starts
  // at byte 16, after the 8-byte signature and the length and type of the first chunk, and the
  // height follows at byte 20.
  const std::uint8_t side[] = {0x00, 0x01, 0x86, 0xA0};
  std::copy(std::begin(side), std::end(side), huge.begin() + 16);
  std::copy(std::begin(side), std::end(side), huge.begin() + 20);
  std::vector<std::uint8_t> truncated = png_bytes(4, 4, true);
  truncated.resize(truncated.size() / 2);
  // Empty input, plain text, an oversized header and a file cut in half each have to come back as
  // an error with a text, not as a crash or a partial image.
  const std::vector<std::vector<std::uint8_t>> cases = {
      {}, {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}, huge, truncated};
  for (const auto& bytes : cases) {
    SCOPED_TRACE(bytes.size());
    const auto decoded = backend->decode_image(bytes);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_FALSE(decoded.error().description.empty());
  }
}

TEST(GtkBackendProcess, LocalOriginAndTheSystemFoldersGLibWouldGive) {
  auto backend = make_platform_backend();
  // Both variants of the local scheme lead to the same origin on this backend, which is why the
  // list of origins below has a single entry.
  EXPECT_EQ(backend->local_origin(shell::LocalScheme::http).scheme, "ondrava");
  EXPECT_EQ(backend->local_origin(shell::LocalScheme::http).host, "localhost");
  EXPECT_EQ(backend->local_origin(shell::LocalScheme::https).scheme, "ondrava");
  ASSERT_EQ(backend->local_origins().size(), 1u);
  EXPECT_EQ(backend->local_origins()[0].scheme, "ondrava");
  EXPECT_EQ(backend->local_origins()[0].host, "localhost");

  // The system layer reads the XDG conventions without GLib; it must agree
  // with GLib, which the rest of the desktop uses (variables set in main()).
  using system::UserDirectory;
  // Wrapping GLib's path in an optional lets the comparison also fail when system::user_directory
  // finds nothing.
  auto glib = [](const char* text) { return std::optional<FilePath>(text); };
  EXPECT_EQ(system::user_directory(UserDirectory::cache), glib(g_get_user_cache_dir()));
  EXPECT_EQ(system::user_directory(UserDirectory::config), glib(g_get_user_config_dir()));
  EXPECT_EQ(system::user_directory(UserDirectory::local_data), glib(g_get_user_data_dir()));
  EXPECT_EQ(system::user_directory(UserDirectory::home), glib(g_get_home_dir()));
  EXPECT_EQ(system::user_directory(UserDirectory::temp), glib(g_get_tmp_dir()));
  const std::pair<UserDirectory, GUserDirectory> special[] = {
      {UserDirectory::desktop, G_USER_DIRECTORY_DESKTOP},
      {UserDirectory::documents, G_USER_DIRECTORY_DOCUMENTS},
      {UserDirectory::downloads, G_USER_DIRECTORY_DOWNLOAD},
      {UserDirectory::music, G_USER_DIRECTORY_MUSIC},
      {UserDirectory::pictures, G_USER_DIRECTORY_PICTURES},
      {UserDirectory::videos, G_USER_DIRECTORY_VIDEOS},
      {UserDirectory::public_share, G_USER_DIRECTORY_PUBLIC_SHARE},
      {UserDirectory::templates, G_USER_DIRECTORY_TEMPLATES},
  };
  for (const auto& [ours, theirs] : special) {
    // GLib returns null for a special folder that is not configured, and the system layer then has
    // to return nothing as well. The string stays GLib's, so it is not freed.
    const char* expected = g_get_user_special_dir(theirs);
    SCOPED_TRACE(expected == nullptr ? "(none)" : expected);
    EXPECT_EQ(system::user_directory(ours),
              expected == nullptr ? std::nullopt : std::optional<FilePath>(expected));
  }
}

TEST(GtkBackendMenus, EveryAcceleratorTheShellAcceptsMapsToAKey) {
  // Three sources make up the list: the named keys, F1 to F24, and the printable ASCII characters
  // from '!' to '~'. The plus sign is among them and gives "Ctrl++", so the parser has to tell the
  // separator from the key.
  std::vector<std::string> keys;
  for (const auto& entry : accelerator_key_names()) keys.emplace_back(entry.name);
  for (int number = 1; number <= 24; ++number) keys.push_back("F" + std::to_string(number));
  for (char c = '!'; c <= '~'; ++c) keys.emplace_back(1, c);
  for (const auto& key : keys) {
    auto parsed = parse_accelerator("Ctrl+" + key);
    ASSERT_TRUE(parsed) << key;
    const guint keyval = gtk::accelerator_keyval(*parsed);
    // GDK uses the void symbol for a name it does not know, so a result other than 0 does not yet
    // prove that a key was found.
    EXPECT_NE(keyval, 0u) << key;
    EXPECT_NE(keyval, static_cast<guint>(GDK_KEY_VoidSymbol)) << key;
  }
  struct Case {
    std::string text;
    guint keyval;
    guint mask;
  };
  // The first row pins down that a letter maps to its lower-case key value even with Shift, which
  // appears only in the mask. Keys without a modifier expect a mask of 0.
  const std::vector<Case> cases = {
      {"CmdOrCtrl+Shift+K", GDK_KEY_k, GDK_CONTROL_MASK | GDK_SHIFT_MASK},
      {"AltGr+E", GDK_KEY_e, GDK_MOD5_MASK},
      {"Alt+PageUp", GDK_KEY_Page_Up, GDK_MOD1_MASK},
      {"Super+Enter", GDK_KEY_Return, GDK_SUPER_MASK},
      {"Esc", GDK_KEY_Escape, 0},
      {"Ctrl++", GDK_KEY_plus, GDK_CONTROL_MASK},
      {"F24", GDK_KEY_F24, 0},
      {"Quote", GDK_KEY_apostrophe, 0},
  };
  for (const auto& c : cases) {
    auto parsed = parse_accelerator(c.text);
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(gtk::accelerator_keyval(*parsed), c.keyval) << c.text;
    EXPECT_EQ(gtk::accelerator_modifier_mask(*parsed), c.mask) << c.text;
  }
}

// Run without a display by its own CTest entry (see CMakeLists.txt).
TEST(GtkBackendNoDisplay, CreatingTheLoopFailsWithAReadableError) {
  const char* display = std::getenv("DISPLAY");
  if (display != nullptr && *display != '\0') GTEST_SKIP() << "a display is open";
  if (std::getenv("WAYLAND_DISPLAY") != nullptr) GTEST_SKIP() << "a display is open";
  auto backend = make_platform_backend();
  const Result<void> created = backend->create_event_loop();
  ASSERT_FALSE(created.has_value());
  EXPECT_EQ(created.error().description,
            "cannot open the display: neither DISPLAY nor WAYLAND_DISPLAY is set");
}

// Searches depth first and returns the root itself if it matches, or null when nothing does.
// Derived types match too. A menu item's submenu is not among its container children, so it is
// looked up separately; without that step, items inside a menu would not be found from the menu
// bar.
GtkWidget* find_widget(GtkWidget* root, GType type) {
  if (G_TYPE_CHECK_INSTANCE_TYPE(root, type)) return root;
  GtkWidget* found = nullptr;
  if (GTK_IS_MENU_ITEM(root)) {
    if (GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(root))) {
      found = find_widget(submenu, type);
    }
  }
  if (found == nullptr && GTK_IS_CONTAINER(root)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(root));
    for (GList* child = children; child != nullptr && found == nullptr; child = child->next) {
      found = find_widget(GTK_WIDGET(child->data), type);
    }
    // Frees only the list; the widgets in it still belong to their container.
    g_list_free(children);
  }
  return found;
}

// Finds the window by its title, because other toplevels such as the drag source are in the list
// too. Those may have no title, hence the null check before the string view is built. Returns null
// once the window is gone.
GtkWidget* the_window() {
  GtkWidget* found = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    const char* title = gtk_window_get_title(GTK_WINDOW(item->data));
    if (title != nullptr && std::string_view(title) == "Backend Test") {
      found = GTK_WIDGET(item->data);
    }
  }
  g_list_free(toplevels);
  return found;
}

// The rest needs a display. Under CI a missing one is a failure: a skipped
// window test must not pass for a tested one.
class GtkBackendLoop : public ::testing::Test {
 protected:
  // Both a fatal failure and a skip in SetUp keep the test body from running, so the tests below
  // may rely on a display. An empty DISPLAY counts as none, and any non-empty CI value counts as
  // CI.
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (display != nullptr && *display != '\0') return;
    const char* ci = std::getenv("CI");
    if (ci != nullptr && *ci != '\0') FAIL() << "no display under CI (DISPLAY is not set)";
    GTEST_SKIP() << "no display";
  }
};

// The top-level page reports what it sees; the embedded frame (a data: URL,
// so of another origin) tries to post too and tells the page whether it had
// an ipc object at all.
constexpr std::string_view test_page = R"HTML(<!doctype html>
<html><body style="background:#001238">
<script>
  // Whatever a page can hook to watch messages on their way: listeners on
  // every node of the usual path, the fields an event constructor reads.
  var watched = 0;
  [window, document].forEach(function (target) {
    target.addEventListener('ondrava-ipc-message', function () { watched++; }, true);
  });
  ['detail', 'bubbles', 'cancelable', 'composed'].forEach(function (name) {
    Object.defineProperty(Object.prototype, name, { get: function () { watched++; } });
  });
  window.addEventListener('message', function (event) {
    if (event.data && event.data.frameIpc !== undefined) {
      ipc.postMessage('frame-has-ipc:' + event.data.frameIpc);
      ipc.postMessage('watched:' + watched);
      ipc.postMessage('done');
    }
  });
  ['dragenter', 'dragover', 'drop'].forEach(function (name) {
    document.addEventListener(name, function () { ipc.postMessage('page-saw-' + name); });
  });
  ipc.postMessage('top:frozen=' + Object.isFrozen(window.ipc));
  try { window.ipc = null; } catch (e) {}
  try { window.webkit.messageHandlers.ipc.postMessage('top-direct'); } catch (e) {}
  ipc.postMessage('top:still-there=' + (typeof window.ipc.postMessage));
</script>
<iframe src="data:text/html,%3Cscript%3Eipc.postMessage('from-frame');try{window.webkit.messageHandlers.ipc.postMessage('frame-direct')}catch(e){}parent.postMessage({frameIpc:typeof window.ipc},'*')%3C/script%3E"></iframe>
</body></html>)HTML";

// Drives the whole run from its callbacks, each step starting the next. The loop's start creates
// the window, whose page is served by on_local_request. The page's "done" message sets off the
// window checks and the drag; the drop closes the page; the loss of the web view leads to the
// window being destroyed, and that quits the loop. If a link breaks, only the timers end the run.
// Results are collected in the public fields and compared after the loop.
class RecordingEvents final : public ShellEvents {
 public:
  explicit RecordingEvents(Backend& backend) : backend_(backend) {}

  Result<void> on_loop_started() override {
    const ScreenFacts screen = backend_.screen_facts();
    EXPECT_FALSE(screen.monitors.empty());
    if (!screen.monitors.empty()) {
      // Ties the test to a virtual screen of 1366 x 768 at the origin. The fixed coordinates of
      // the drag below have to lie within it.
      EXPECT_EQ(screen.monitors[0].bounds, (PhysicalRect{0, 0, 1366, 768}));
    }
    WindowSpec window_spec;
    window_spec.label = "main";
    window_spec.attributes.title = "Backend Test";
    window_spec.attributes.content_size = {640, 480};
    window_spec.attributes.min_width = 320;
    // With 640 x 480 of content the window reaches to about 650, 500, which leaves the drag source
    // at 900, 600 uncovered.
    window_spec.attributes.outer_position = LogicalPosition{10, 20};
    window_spec.webview.start_url = "ondrava://localhost/index.html";
    window_spec.webview.private_session = true;
    window_spec.webview.local_origin = backend_.local_origin(shell::LocalScheme::http);
    // The script goes into all frames, so the embedded frame has an ipc object as well. That makes
    // the test meaningful: the frame can call it, and its message must still not arrive.
    window_spec.webview.scripts.push_back({backend_.ipc_script(), ScriptFrames::all_frames});
    // Static, as the executable's own icons are: the window keeps pointing at it.
    static const std::vector<std::uint8_t> icon(16 * 16 * 4, 200);
    window_spec.icon = IconImage{icon, 16, 16};
    return backend_.create_window(1, window_spec);
  }

  void on_document_changed(WindowId window, DocumentId document) override {
    EXPECT_EQ(window, 1u);
    documents.push_back(document);
  }

  void on_ipc_message(WindowId window, const IpcMessage& message) override {
    EXPECT_EQ(window, 1u);
    EXPECT_TRUE(message.from_top_level_document);
    // Each message comes from the document committed last, known by then.
    EXPECT_FALSE(documents.empty());
    // EXPECT_ does not stop the function, so the empty case needs its own value here; calling
    // back() on an empty vector would be undefined.
    EXPECT_EQ(message.document, documents.empty() ? 0 : documents.back());
    top_level_urls.push_back(message.document_url);
    messages.push_back(message.body);
    if (message.body == "done") {
      const auto state = backend_.window_state(1);
      EXPECT_TRUE(state.has_value());
      if (state) {
        EXPECT_EQ(state->title, "Backend Test");
        EXPECT_EQ(state->inner.width, 640);
      }
      // Runs to its end before the drag starts, as it adds a menu bar and takes it away again,
      // which would move the web view under the pointer. An ASSERT_ that fails in there returns
      // only from that helper, so the drag still starts and the run still finishes.
      check_running_window();
      start_file_drag();
    }
  }

  LocalResponse on_local_request(WindowId window, std::string_view url) override {
    EXPECT_EQ(window, 1u);
    requested_urls.emplace_back(url);
    LocalResponse response;
    // "null" is the origin that a data: URL frame sends, so this header admits requests from the
    // embedded frame.
    response.headers = {{"Content-Type", "text/html"}, {"Access-Control-Allow-Origin", "null"}};
    response.body.assign(test_page.begin(), test_page.end());
    return response;
  }

  void on_file_drop(WindowId window, const FileDropEvent& event) override {
    EXPECT_EQ(window, 1u);
    drops.push_back(event);
    // The enter and over phases are only recorded; closing the page on one of them would cut the
    // drag short.
    if (event.phase == DropPhase::drop) close_page();
  }

  // A real drag under the X server's test extension: press on a drag source
  // window, move onto the web view, release.
  void start_file_drag() {
    drag_source_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_move(GTK_WINDOW(drag_source_), 900, 600);
    gtk_window_set_default_size(GTK_WINDOW(drag_source_), 60, 60);
    // Starts with an empty target list; the next call adds the URI targets, without which there
    // would be nothing to offer a drop site.
    gtk_drag_source_set(drag_source_, GDK_BUTTON1_MASK, nullptr, 0, GDK_ACTION_COPY);
    gtk_drag_source_add_uri_targets(drag_source_);
    g_signal_connect(drag_source_, "drag-data-get", G_CALLBACK(give_drag_data), nullptr);
    gtk_widget_show(drag_source_);
    // One step per 150 ms. The button is released on the 14th tick, after about 2.1 seconds, well
    // before the limit of 8 seconds set below.
    g_timeout_add(150, drag_step, this);
    // A drop that never comes fails the test but still ends it.
    g_timeout_add_seconds(8, drop_overdue, this);
  }

  static void give_drag_data(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint,
                             gpointer) {
    // The first entry checks that %20 is decoded to a space, the second that a URI which is not a
    // file is left out of the reported paths. GTK needs the null at the end to find the end of the
    // array.
    const gchar* uris[] = {"file:///tmp/ondrava%20drop.txt", "https://example.invalid/not-a-file",
                           nullptr};
    gtk_selection_data_set_uris(data, const_cast<gchar**>(uris));
  }

  // Does nothing after a drop, since that has already set page_closed_. Otherwise it records the
  // failure and closes the page itself, so that the usual chain of callbacks still ends the loop.
  static gboolean drop_overdue(gpointer data) {
    auto* self = static_cast<RecordingEvents*>(data);
    if (!self->page_closed_) {
      ADD_FAILURE() << "no drop was reported";
      self->close_page();
    }
    return G_SOURCE_REMOVE;
  }

  // Sends one pointer event per timer tick, so that the main loop can handle each before the next.
  // Step 0 moves onto the source, step 1 presses, steps 2 to 9 travel, steps 10 to 12 hover over
  // the web view and step 13 releases and stops the timer.
  static gboolean drag_step(gpointer data) {
    auto* self = static_cast<RecordingEvents*>(data);
    const int step = self->drag_step_++;
    if (step == 0) {
      // The middle of the 60 x 60 source window at 900, 600.
      fake_pointer_motion(930, 630);
    } else if (step == 1) {
      fake_button_1(true);
    } else if (step < 10) {
      // Through the drag threshold and onto the web view (window at 10,20).
      fake_pointer_motion(930 - step * 80, 630 - step * 50);
    } else if (step < 13) {
      // The x value changes with each step, 210, 211 and 212, because a pointer that stays in
      // place produces no motion. This gives the over events that the test expects between enter
      // and drop.
      fake_pointer_motion(200 + step, 200);
    } else {
      // The drop happens where the last motion left the pointer, at 212, 200.
      fake_button_1(false);
      return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
  }

  // Can be reached from the drop and from the overdue timer, so the flag lets only the first call
  // through. The drag source exists only once start_file_drag has run, hence the null check.
  void close_page() {
    if (page_closed_) return;
    page_closed_ = true;
    if (drag_source_ != nullptr) gtk_widget_destroy(drag_source_);
    drag_source_ = nullptr;
    // The page closes itself: the web view goes, the window stays.
    backend_.evaluate_script(1, "window.close()");
  }
  void on_menu_activated(WindowId window, std::uint64_t item) override {
    EXPECT_EQ(window, 1u);
    activated_items.push_back(item);
  }

  // The window as GTK holds it, while the page runs.
  void check_running_window() {
    // Found through GTK, not through the backend, so the checks look at the real widgets. It has
    // to run while the page is open, because the web view is searched for too.
    GtkWidget* window = the_window();
    ASSERT_NE(window, nullptr);
    EXPECT_NE(gtk_window_get_icon(GTK_WINDOW(window)), nullptr);

    // Zoom stays at 100 %: keys do nothing and a change is undone.
    auto* view = WEBKIT_WEB_VIEW(find_widget(window, WEBKIT_TYPE_WEB_VIEW));
    ASSERT_NE(view, nullptr);
    gtk_test_widget_send_key(GTK_WIDGET(view), GDK_KEY_plus, GDK_CONTROL_MASK);
    EXPECT_EQ(webkit_web_view_get_zoom_level(view), 1.0);
    // No loop iteration lies between setting and reading the level, so the backend has to undo the
    // change while the set call is still running.
    webkit_web_view_set_zoom_level(view, 2.0);
    EXPECT_EQ(webkit_web_view_get_zoom_level(view), 1.0);

    // A window menu: its items report their ids.
    MenuItemView quit{MenuItemView::Kind::item,          7,  "Quit", true, false,
                      *parse_accelerator("CmdOrCtrl+Q"), {}, {}};
    MenuItemView check{MenuItemView::Kind::check, 8, "Check", true, true, {}, {}, {}};
    MenuItemView separator{MenuItemView::Kind::separator, 0, "", true, false, {}, {}, {}};
    MenuItemView file{MenuItemView::Kind::submenu, 0, "File", true, false, {}, {},
                      {quit, check, separator}};
    // The root has no label and is not shown as an entry; its children form the bar, here just
    // File with three entries.
    MenuItemView root{MenuItemView::Kind::submenu, 0, "", true, false, {}, {}, {file}};
    ASSERT_TRUE(backend_.set_window_menu(1, root).has_value());
    GtkWidget* bar = find_widget(window, GTK_TYPE_MENU_BAR);
    ASSERT_NE(bar, nullptr);
    // This item sits in File's submenu and is reached only because find_widget looks into
    // submenus.
    GtkWidget* check_item = find_widget(bar, GTK_TYPE_CHECK_MENU_ITEM);
    ASSERT_NE(check_item, nullptr);
    EXPECT_TRUE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(check_item)));
    // Activating the item from code stands in for a click; its id, 8, has to be in activated_items
    // before this function ends.
    gtk_menu_item_activate(GTK_MENU_ITEM(check_item));
    ASSERT_TRUE(backend_.set_window_menu(1, std::nullopt).has_value());
    EXPECT_EQ(find_widget(window, GTK_TYPE_MENU_BAR), nullptr);
    // Exactly one report is allowed. GTK also activates a check item when code changes its state,
    // so building the menu with Check already ticked must not count as a click, nor must removing
    // the menu.
    EXPECT_EQ(activated_items, (std::vector<std::uint64_t>{8}));
  }

  void on_webview_destroyed(WindowId window) override {
    EXPECT_EQ(window, 1u);
    web_view_destroyed = true;
    // The window has to outlive its web view: it must still be found here, but with no web view
    // inside.
    EXPECT_EQ(find_widget(the_window(), WEBKIT_TYPE_WEB_VIEW), nullptr);
    // Now the user closes the window.
    g_idle_add(
        [](gpointer widget) -> gboolean {
          // Runs from an idle callback, so the window is not torn down while the backend is still
          // inside the notification about its web view.
          gtk_widget_destroy(GTK_WIDGET(widget));
          return G_SOURCE_REMOVE;
        },
        the_window());
  }

  void on_window_destroyed(WindowId window) override {
    EXPECT_EQ(window, 1u);
    window_destroyed = true;
    // Status 0 marks the regular end; the test's own time limit uses 99.
    backend_.quit(0);
  }
  // Calls to these four leave no trace, so the test neither expects nor rejects them.
  void on_start_handed_over() override {}
  void on_permission_request(WindowId, const PagePermissionRequest&) override {}
  void on_permission_bar_answer(WindowId, PermissionRequestId, PermissionAnswer) override {}
  void on_notification_clicked(WindowId) override {}

  // Filled in the order of the callbacks. The test compares that order too, not just the contents.
  std::vector<std::string> messages;
  std::vector<DocumentId> documents;
  std::vector<std::string> top_level_urls;
  std::vector<std::string> requested_urls;
  std::vector<std::uint64_t> activated_items;
  std::vector<FileDropEvent> drops;
  bool web_view_destroyed = false;
  bool window_destroyed = false;

 private:
  Backend& backend_;
  GtkWidget* drag_source_ = nullptr;
  // Counts the timer ticks of the drag and so selects the next pointer event.
  int drag_step_ = 0;
  bool page_closed_ = false;
};

TEST_F(GtkBackendLoop, RunsAWindowWithItsPageUntilItIsClosed) {
  auto backend = make_platform_backend();
  // Has to succeed before timers are added and the loop is run; without it there is no connection
  // to the display.
  ASSERT_TRUE(backend->create_event_loop().has_value());
  RecordingEvents events(*backend);
  // A hung engine ends the test instead of the time-out.
  g_timeout_add_seconds(
      60,
      [](gpointer data) -> gboolean {
        // A status other than 0 makes the comparison after the loop fail, so a run that was cut
        // off is not taken for a good one.
        static_cast<Backend*>(data)->quit(99);
        return G_SOURCE_REMOVE;
      },
      backend.get());
  const Result<int> status = backend->run_event_loop(events);
  ASSERT_TRUE(status.has_value()) << status.error().description;
  EXPECT_EQ(*status, 0);
  // The list is exact, so what is absent matters as much as what is there. "top-direct",
  // "from-frame" and "frame-direct" were posted but must not arrive: the first and last bypass the
  // ipc object, the middle one comes from the embedded frame. "watched:0" shows that the page's
  // listeners and property getters saw no message pass.
  EXPECT_EQ(events.messages,
            (std::vector<std::string>{"top:frozen=true", "top:still-there=function",
                                      "frame-has-ipc:object", "watched:0", "done"}));
  // Only the top-level page counts as a document; loading the embedded frame or closing the page
  // must not add another.
  EXPECT_EQ(events.documents, std::vector<DocumentId>{1});
  for (const std::string& url : events.top_level_urls) {
    EXPECT_EQ(url, "ondrava://localhost/index.html");
  }
  // Only the presence of a request is checked, as the engine decides how many it makes.
  EXPECT_FALSE(events.requested_urls.empty());
  // The dragged file reached the shell: entered, moved over, dropped, with no
  // leave before the drop; the page above saw none of it (no page-saw-*).
  ASSERT_GE(events.drops.size(), 3u);
  const std::vector<FilePath> dropped = {"/tmp/ondrava drop.txt"};
  // The paths have to be known on entry, already decoded and without the https entry, not only at
  // the drop.
  EXPECT_EQ(events.drops.front().phase, DropPhase::enter);
  EXPECT_EQ(events.drops.front().paths, dropped);
  EXPECT_EQ(events.drops.back().phase, DropPhase::drop);
  EXPECT_EQ(events.drops.back().paths, dropped);
  // Covers what lies between the first and last event; with three events that is index 1 alone.
  // Writing i + 1 on the left avoids subtracting from an unsigned size. Over events carry no
  // paths, unlike enter and drop.
  for (std::size_t i = 1; i + 1 < events.drops.size(); ++i) {
    EXPECT_EQ(events.drops[i].phase, DropPhase::over);
    EXPECT_TRUE(events.drops[i].paths.empty());
  }
  // The release at 212, 200 lies to the right of and below the window's corner at 10, 20, so both
  // values are positive whether they are measured from the screen or the window.
  EXPECT_GT(events.drops.back().x, 0);
  EXPECT_GT(events.drops.back().y, 0);
  EXPECT_TRUE(events.web_view_destroyed);
  EXPECT_TRUE(events.window_destroyed);
}

// Refuses in the first callback and does nothing in the others, so no window is created and quit
// is not called.
class FailingStart final : public ShellEvents {
 public:
  Result<void> on_loop_started() override { return fail("start refused"); }
  void on_document_changed(WindowId, DocumentId) override {}
  void on_ipc_message(WindowId, const IpcMessage&) override {}
  LocalResponse on_local_request(WindowId, std::string_view) override { return {}; }
  void on_file_drop(WindowId, const FileDropEvent&) override {}
  void on_menu_activated(WindowId, std::uint64_t) override {}
  void on_webview_destroyed(WindowId) override {}
  void on_window_destroyed(WindowId) override {}
  void on_start_handed_over() override {}
  void on_permission_request(WindowId, const PagePermissionRequest&) override {}
  void on_permission_bar_answer(WindowId, PermissionRequestId, PermissionAnswer) override {}
  void on_notification_clicked(WindowId) override {}
};

// As nothing here calls quit, the backend itself has to end the loop when the start fails. The
// error has to come out of run_event_loop with its text unchanged.
TEST_F(GtkBackendLoop, AFailedStartEndsTheLoopWithItsError) {
  auto backend = make_platform_backend();
  ASSERT_TRUE(backend->create_event_loop().has_value());
  FailingStart events;
  const Result<int> status = backend->run_event_loop(events);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().description, "start refused");
}

}  // namespace
}  // namespace ondrava::shell

// The environment is prepared here because it has to be in place before a test makes the first
// GLib call; setting it in a test would depend on the order of the tests. The last argument, 1,
// replaces values from the user's session, so the results do not depend on them.
int main(int argc, char** argv) {
  // GLib reads these once, on first use.
  ::setenv("XDG_CACHE_HOME", "/tmp/ondrava-test-xdg/cache", 1);
  ::setenv("XDG_CONFIG_HOME", "/tmp/ondrava-test-xdg/config", 1);
  ::setenv("XDG_DATA_HOME", "/tmp/ondrava-test-xdg/data", 1);
  ::setenv("XDG_BIN_HOME", "/tmp/ondrava-test-xdg/bin", 1);
  std::error_code ignored;
  // The overload with an error code does not throw, so a directory that cannot be created does not
  // stop the tests from starting.
  std::filesystem::create_directories("/tmp/ondrava-test-xdg/cache", ignored);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
