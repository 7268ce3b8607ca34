/*
 * Checks how a page's permission requests are decided, first on PermissionPrompts and
 * PermissionStore alone, then through a whole Application with a recording backend. In the first
 * part, play() feeds a list of steps to a fresh PermissionPrompts and gathers the decisions and
 * bar changes it returns, which tables of cases compare with what they expect. In the second, the
 * PermissionShell fixture runs the program on a temporary profile directory, so an answer saved by
 * one run can be read by the next. A document must be announced before its requests, since a
 * request naming any document but the current one is refused.
 */
#include "shell/browsing/permission_prompts.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "shell/application.hpp"
#include "shell/testing/recording_backend.hpp"

namespace ondrava::shell {
namespace {

using Kinds = std::vector<PermissionKind>;
constexpr auto allow = PermissionAnswer::allow;
constexpr auto block = PermissionAnswer::block;
constexpr auto notifications = PermissionKind::notifications;
constexpr auto camera = PermissionKind::camera;
constexpr auto microphone = PermissionKind::microphone;
constexpr auto location = PermissionKind::location;

const std::string site = "https://app.example:8443";
const std::string other = "https://ads.example";

// Steps of one window's life.
struct Ask {
  // The defaults describe a same-origin request from document 1, the one play() announces first,
  // so a case spells out a field only to depart from that.
  PermissionRequestId id;
  Kinds kinds;
  std::string origin = site;     // the frame that asks
  std::string top_level = site;  // the document the window shows
  std::uint64_t document = 1;
};
// With an id given, this can stand for a late press, made while an earlier request was still on
// the bar.
struct Press {
  PermissionAnswer answer;
  // The request the bar showed when it was pressed; unset: the one it shows now.
  std::optional<PermissionRequestId> request = std::nullopt;
};
struct Navigate {
  std::uint64_t document;
};
using Step = std::variant<Ask, Press, Navigate>;

// In bar_changes an entry without a value means the bar was hidden, while a step that left the bar
// alone adds no entry at all.
struct Outcome {
  std::vector<PermissionDecision> decisions;
  std::vector<std::optional<std::string>> bar_changes;  // every change, in order
  std::optional<std::string> bar;                       // at the end
  bool store_changed = false;
};

// Builds a new PermissionPrompts over the caller's store, so waiting requests end with the call
// while remembered answers stay in the store for a later one. What the opening
// on_document_changed(1) returns is not recorded.
Outcome play(PermissionStore& store, const std::vector<Step>& steps) {
  PermissionPrompts prompts(store);
  Outcome outcome;
  prompts.on_document_changed(1);
  for (const Step& step : steps) {
    PermissionCommands commands;
    if (const auto* ask = std::get_if<Ask>(&step)) {
      commands =
          prompts.on_request({ask->id, ask->document, ask->origin, ask->top_level, ask->kinds});
    } else if (const auto* press = std::get_if<Press>(&step)) {
      // Without an explicit id the press goes to the request on the bar at this moment. With no
      // bar either, it sends 0, an id that no case gives to a request, so nothing can match it.
      const auto shown = prompts.bar();
      commands =
          prompts.on_bar_answer(press->request.value_or(shown ? shown->request : 0), press->answer);
    } else if (const auto* navigate = std::get_if<Navigate>(&step)) {
      commands = prompts.on_document_changed(navigate->document);
    }
    // Decisions are joined in step order. One step may add several: a single press can settle two
    // requests for the same kind.
    outcome.decisions.insert(outcome.decisions.end(), commands.decisions.begin(),
                             commands.decisions.end());
    // Two levels of optional: the outer one is empty when the step leaves the bar as it is, the
    // inner one is empty when the step hides it. A second request that has to wait gives the
    // first, a press that answers the last request gives the second.
    if (commands.bar) {
      const auto& bar = *commands.bar;
      outcome.bar_changes.push_back(bar ? std::optional(bar->text) : std::nullopt);
    }
    outcome.store_changed = outcome.store_changed || commands.store_changed;
  }
  // Asked of the prompts themselves instead of taken from the last recorded change, so a case also
  // notices if bar() and the reported changes disagree.
  const auto bar = prompts.bar();
  outcome.bar = bar ? std::optional(bar->text) : std::nullopt;
  return outcome;
}

// Has to stay below `site`: globals in one source file are initialised in the order of their
// definitions.
const std::string asks_notifications = site + " wants to show notifications";

TEST(PermissionPrompts, EventSequences) {
  struct Case {
    std::string name;
    std::vector<Step> steps;
    std::vector<PermissionDecision> decisions;
    std::vector<std::optional<std::string>> bar_changes;
    std::optional<std::string> bar_at_end;
  };
  // Example, from "requests wait in order": Ask 1 shows the notifications text, and Ask 2 waits
  // without a bar change. Block settles 1 and the bar goes straight to the location text, with no
  // hidden state recorded between. Allow then settles 2 and hides the bar, which gives three
  // changes and two decisions.
  const std::vector<Case> cases = {
      {"nothing is granted before the user answers",
       {Ask{1, {notifications}}},
       {},
       {asks_notifications},
       asks_notifications},
      {"allow answers the request and hides the bar",
       {Ask{1, {notifications}}, Press{allow}},
       {{1, allow}},
       {asks_notifications, std::nullopt},
       std::nullopt},
      {"block answers the request",
       {Ask{1, {notifications}}, Press{block}},
       {{1, block}},
       {asks_notifications, std::nullopt},
       std::nullopt},
      {"a kind the program does not know is refused without a bar",
       {Ask{1, {}}},
       {{1, block}},
       {},
       std::nullopt},
      {"a frame of another origin is refused without a bar",
       {Ask{1, {notifications}, other, site}},
       {{1, block}},
       {},
       std::nullopt},
      {"an opaque origin is refused without a bar",
       {Ask{1, {notifications}, "null", "null"}},
       {{1, block}},
       {},
       std::nullopt},
      {"an origin with a path is not an origin",
       {Ask{1, {notifications}, site + "/x\tallow", site + "/x\tallow"}},
       {{1, block}},
       {},
       std::nullopt},
      {"a request of a document already replaced is refused",
       {Navigate{2}, Ask{1, {notifications}, site, site, 1}},
       {{1, block}},
       {},
       std::nullopt},
      {"a request the backend cannot place in a document is refused",
       {Ask{1, {notifications}, site, site, 0}},
       {{1, block}},
       {},
       std::nullopt},
      {"a request of a document not yet shown is refused",
       {Ask{1, {notifications}, site, site, 2}},
       {{1, block}},
       {},
       std::nullopt},
      {"an unanswered request is refused when its document goes",
       {Ask{1, {notifications}}, Navigate{2}, Press{allow}},
       {{1, block}},
       {asks_notifications, std::nullopt},
       std::nullopt},
      {"requests wait in order and the bar moves on to the next",
       {Ask{1, {notifications}}, Ask{2, {location}}, Press{block}, Press{allow}},
       {{1, block}, {2, allow}},
       {asks_notifications, site + " wants to know your location", std::nullopt},
       std::nullopt},
      {"one click answers every waiting request for the same",
       {Ask{1, {notifications}}, Ask{2, {location}}, Ask{3, {notifications}}, Press{allow}},
       {{1, allow}, {3, allow}},
       {asks_notifications, site + " wants to know your location"},
       site + " wants to know your location"},
      {"camera and microphone are asked together",
       {Ask{1, {camera, microphone}}, Press{allow}},
       {{1, allow}},
       {site + " wants to use your camera and microphone", std::nullopt},
       std::nullopt},
      {"a press without a bar does nothing", {Press{allow}}, {}, {}, std::nullopt},
      // A double click, or a held Alt+A, answers the bar twice; the second
      // answer names the request the first one took away.
      {"an answer meant for the request before does nothing",
       {Ask{1, {notifications}}, Ask{2, {location}}, Press{allow, 1}, Press{allow, 1}},
       {{1, allow}},
       {asks_notifications, site + " wants to know your location"},
       site + " wants to know your location"},
      {"an answer for a request that never showed does nothing",
       {Ask{1, {notifications}}, Press{allow, 7}},
       {},
       {asks_notifications},
       asks_notifications},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new store for every case: nearly all use the same origin, and an answer remembered from
    // one would settle the next without a bar.
    PermissionStore store;
    const Outcome outcome = play(store, c.steps);
    EXPECT_EQ(outcome.decisions, c.decisions);
    EXPECT_EQ(outcome.bar_changes, c.bar_changes);
    EXPECT_EQ(outcome.bar, c.bar_at_end);
  }
}

// Fills a store through real presses, takes it through its text form, and then checks which later
// requests that text settles without asking.
TEST(PermissionPrompts, AnswersAreRememberedPerOriginAndKind) {
  PermissionStore store;
  const Outcome first =
      play(store, {Ask{1, {notifications}}, Press{allow}, Ask{2, {camera}}, Press{block}});
  EXPECT_TRUE(first.store_changed);
  ASSERT_EQ(store.size(), 2u);

  // The file a later start reads back.
  PermissionStore reread = PermissionStore::parse(store.serialise());
  EXPECT_EQ(reread.find(site, notifications), allow);
  EXPECT_EQ(reread.find(site, camera), block);

  struct Case {
    std::string name;
    Ask ask;
    std::vector<PermissionDecision> decisions;
    bool bar;
  };
  // In the third case camera is stored as blocked and microphone has no answer yet; the one block
  // is enough to refuse both without a bar. The last case differs from `site` by its port alone.
  const std::vector<Case> cases = {
      {"allowed kind, same origin: no bar", Ask{7, {notifications}}, {{7, allow}}, false},
      {"blocked kind, same origin: no bar", Ask{7, {camera}}, {{7, block}}, false},
      {"one kind blocked blocks the request", Ask{7, {camera, microphone}}, {{7, block}}, false},
      {"another kind is asked", Ask{7, {location}}, {}, true},
      {"another origin is asked", Ask{7, {notifications}, other, other}, {}, true},
      {"another port is another origin",
       Ask{7, {notifications}, "https://app.example", "https://app.example"},
       {},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // play() works on the store by reference, so a copy keeps the cases from influencing each
    // other.
    PermissionStore copy = reread;
    const Outcome outcome = play(copy, {c.ask});
    EXPECT_EQ(outcome.decisions, c.decisions);
    EXPECT_EQ(outcome.bar.has_value(), c.bar);
    // No case presses the bar, and neither giving a remembered answer nor leaving a request
    // waiting may mark the store as changed.
    EXPECT_FALSE(outcome.store_changed);
  }
}

TEST(PermissionStore, ReadsWhatItCanOfADamagedFile) {
  const std::string text =
      "https://a.example\tnotifications\tallow\n"
      "https://b.example\tcamera\tmaybe\n"              // unknown answer
      "https://c.example\twebusb\tallow\n"              // unknown kind
      "https://d.example notifications allow\n"         // not tab separated
      "null\tnotifications\tallow\n"                    // opaque origin
      "https://e.example/path\tnotifications\tallow\n"  // not an origin
      "https://f.example\tlocation\tblock\r\n"          // Windows line end
      "https://g.example\tmicrophone\tal";              // cut short
  const PermissionStore store = PermissionStore::parse(text);
  // Of the eight lines two count: a.example, and f.example despite its carriage return. The cut
  // "al" at the end must not pass for "allow". A bad line costs that line alone, as the good
  // f.example after five bad ones shows.
  EXPECT_EQ(store.size(), 2u);
  EXPECT_EQ(store.find("https://a.example", notifications), allow);
  EXPECT_EQ(store.find("https://f.example", location), block);
  EXPECT_EQ(PermissionStore::parse(store.serialise()), store);
}

TEST(PermissionStore, KeepsTheNewestAnswersWhenFull) {
  PermissionStore store;
  // The `<=` is deliberate: it remembers one answer more than fits. With room for three, s0 to s3
  // would be written and s0, the oldest, dropped.
  for (std::size_t at = 0; at <= PermissionStore::max_answers; ++at) {
    store.remember("https://s" + std::to_string(at) + ".example", notifications, allow);
  }
  EXPECT_EQ(store.size(), PermissionStore::max_answers);
  EXPECT_FALSE(store.find("https://s0.example", notifications));
  EXPECT_TRUE(store.find("https://s1.example", notifications));
  const std::string newest =
      "https://s" + std::to_string(PermissionStore::max_answers) + ".example";
  EXPECT_EQ(store.find(newest, notifications), allow);
}

TEST(PermissionPrompts, APageCannotQueueWithoutBound) {
  PermissionStore store;
  PermissionPrompts prompts(store);
  prompts.on_document_changed(1);
  std::size_t refused = 0;
  // The first max_waiting requests are held and return no decision; the five after them are
  // refused at once. Summing the decisions therefore counts the refusals. The requests are alike
  // except for their ids, yet each takes up a place of its own.
  for (PermissionRequestId id = 1; id <= PermissionPrompts::max_waiting + 5; ++id) {
    const auto commands = prompts.on_request({id, 1, site, site, {notifications}});
    refused += commands.decisions.size();
  }
  EXPECT_EQ(refused, 5u);
  // The document going refuses every one still waiting.
  EXPECT_EQ(prompts.on_document_changed(2).decisions.size(), PermissionPrompts::max_waiting);
}

TEST(PermissionPrompts, TheBarNamesTheRequestItAsksAbout) {
  PermissionStore store;
  PermissionPrompts prompts(store);
  prompts.on_document_changed(1);
  const auto first = prompts.on_request({4, 1, site, site, {notifications}});
  // The first test asks whether the bar changed, the second whether it now shows something. Both
  // must hold before the next line dereferences the two levels.
  ASSERT_TRUE(first.bar && *first.bar);
  EXPECT_EQ((*first.bar)->request, 4u);
  // Request 9 waits behind 4. The ids are not consecutive, so a position in the queue or a counter
  // could not be mistaken for the id.
  prompts.on_request({9, 1, site, site, {location}});
  const auto next = prompts.on_bar_answer(4, allow);
  ASSERT_TRUE(next.bar && *next.bar);
  EXPECT_EQ((*next.bar)->request, 9u);
}

TEST(PermissionStore, TheFileCapHoldsAFullStoreOfTheLongestLines) {
  PermissionStore store;
  for (std::size_t at = 0; at < PermissionStore::max_answers; ++at) {
    std::string origin = "https://" + std::to_string(at) + ".";
    // Leaves room for the five characters of ":8443", so each origin comes out at exactly
    // max_origin_length. The number in front keeps the origins distinct; equal ones would share an
    // entry and the store would not fill.
    origin.resize(PermissionStore::max_origin_length - 5, 'o');
    origin += ":8443";
    store.remember(origin, PermissionKind::screen_sharing, block);
  }
  ASSERT_EQ(store.size(), PermissionStore::max_answers);
  std::string text = store.serialise();
  // As an editor with Windows line ends would save it.
  std::string edited;
  // Adds one byte per line, so a full store grows by max_answers bytes. The size cap has to leave
  // room for that, and parsing must drop the extra character again.
  for (char c : text) {
    if (c == '\n') edited += '\r';
    edited += c;
  }
  EXPECT_LE(edited.size(), PermissionStore::max_file_size);
  EXPECT_EQ(PermissionStore::parse(edited), PermissionStore::parse(text));
}

TEST(PermissionPrompts, EveryKindHasItsOwnNameAndText) {
  // Sets drop duplicates, so a size equal to the number of kinds proves that no two share a name
  // or a text. The names are held as views, so what they point to must outlive the loop.
  std::set<std::string_view> names;
  std::set<std::string> texts;
  for (PermissionKind kind : all_permission_kinds) {
    names.insert(permission_kind_name(kind));
    texts.insert(permission_prompt_text("o", {kind}));
    EXPECT_EQ(permission_kind_named(permission_kind_name(kind)), kind);
  }
  EXPECT_EQ(names.size(), all_permission_kinds.size());
  EXPECT_EQ(texts.size(), all_permission_kinds.size());
  // Two kinds in one request share a single "wants to" and are joined by "and".
  EXPECT_EQ(permission_prompt_text(site, {notifications, location}),
            site + " wants to show notifications and know your location");
}

}  // namespace
}  // namespace ondrava::shell

namespace ondrava::shell {
namespace {

// The shell between a backend's requests and the profile's answers file.
class PermissionShell : public ::testing::Test {
 protected:
  // The process id keeps test processes running side by side apart. Tests within one process share
  // the directory, so it is cleared here as well as in TearDown, in case an earlier process with
  // the same id left files behind.
  void SetUp() override {
    profile_ = std::filesystem::temp_directory_path() /
               ("ondrava-permissions-" + std::to_string(::getpid()));
    std::filesystem::remove_all(profile_);
    std::filesystem::create_directories(profile_);
  }
  void TearDown() override { std::filesystem::remove_all(profile_); }

  // One run of the program on the profile: `play` acts while the loop runs.
  void run(const std::function<void(ShellEvents&, WindowId)>& play) {
    auto descriptor = build_app_descriptor();
    ASSERT_TRUE(descriptor);
    descriptor->windows.front().data_directory = FilePath(profile_.string());
    // A new backend for each run starts with empty records. It is a member so that a test can
    // still read the decisions after run() has returned.
    backend_ = std::make_unique<testing::RecordingBackend>();
    // The callback refers to `play` by reference and remains in the backend afterwards, so it may
    // be called only while this function is running.
    backend_->while_running = [&](ShellEvents& events) {
      play(events, backend_->created_windows.front().id);
    };
    // Declared before `application`, and so destroyed after it. The application itself ends with
    // this function, which makes a second run() a restart that knows only what is in the profile.
    testing::FakeSystem system;
    auto application = Application::create_with_defaults();
    ASSERT_TRUE(application);
    ASSERT_TRUE((*application)->start(std::move(*descriptor), *backend_, system));
    ASSERT_TRUE((*application)->run());
  }

  // A missing file gives an empty string, the same as an empty one, because nothing can be read
  // from a stream that did not open.
  std::string answers_file() const {
    std::ifstream file(profile_ / std::string(permission_answers_file));
    std::ostringstream text;
    text << file.rdbuf();
    return std::move(text).str();
  }

  std::filesystem::path profile_;
  std::unique_ptr<testing::RecordingBackend> backend_;
};

const std::string page = "https://app.ondrava.com/login.php";
const std::string asked_text = "https://app.ondrava.com wants to show notifications";

// A request from the document `window` shows now.
PagePermissionRequest shown_page_asks(testing::RecordingBackend& backend, WindowId window,
                                      PermissionRequestId id, Kinds kinds,
                                      const std::string& url = page) {
  // The document is looked up at the moment of the call, so after a navigation this yields the new
  // one. The top-level address is fixed to `page`; passing a `url` of another origin makes it a
  // frame's request.
  return {id, backend.documents[window], url, page, std::move(kinds)};
}

TEST_F(PermissionShell, TheAnswerIsKeptInTheProfileAndGivenAgainAfterARestart) {
  run([&](ShellEvents& events, WindowId window) {
    events.on_permission_request(window, shown_page_asks(*backend_, window, 1, {notifications}));
    ASSERT_TRUE(backend_->permission_bars[window]);
    // Refers to the backend's own record, so it is read before the answer below takes the bar
    // away.
    const PermissionBarView& bar = *backend_->permission_bars[window];
    EXPECT_EQ(bar.request, 1u);
    EXPECT_EQ(bar.text, asked_text);
    EXPECT_EQ(bar.allow_text, "Allow");
    EXPECT_EQ(bar.block_text, "Block");
    // Long enough that a click meant for something else cannot answer it.
    EXPECT_GE(bar.input_delay, std::chrono::milliseconds(500));
    EXPECT_TRUE(backend_->permission_decisions.empty());
    events.on_permission_bar_answer(window, 1, allow);
    EXPECT_FALSE(backend_->permission_bars[window]);
  });
  // Each entry reads window, request, answer.
  EXPECT_EQ(backend_->permission_decisions,
            (std::vector<testing::RecordingBackend::Decision>{{1, 1, allow}}));
  // The saved line holds the origin without the page's path, which is why another path is covered
  // in the next run.
  EXPECT_EQ(answers_file(), "https://app.ondrava.com\tnotifications\tallow\n");

  run([&](ShellEvents& events, WindowId window) {
    // Another path of the same origin, after a restart: no bar.
    events.on_permission_request(window, shown_page_asks(*backend_, window, 5, {notifications},
                                                         "https://app.ondrava.com/x"));
    // A frame's request names its own origin: refused.
    events.on_permission_request(
        window, shown_page_asks(*backend_, window, 6, {notifications}, "https://ads.example/f"));
    // Neither asked the user.
    EXPECT_FALSE(backend_->permission_bars.contains(window));
  });
  EXPECT_EQ(backend_->permission_decisions,
            (std::vector<testing::RecordingBackend::Decision>{{1, 5, allow}, {1, 6, block}}));
}

TEST_F(PermissionShell, AnUnansweredRequestIsRefusedWhenTheDocumentGoes) {
  run([&](ShellEvents& events, WindowId window) {
    events.on_permission_request(window, shown_page_asks(*backend_, window, 3, {camera}));
    ASSERT_TRUE(backend_->permission_bars[window]);
    backend_->navigate(window);
    EXPECT_FALSE(backend_->permission_bars[window]);
  });
  EXPECT_EQ(backend_->permission_decisions,
            (std::vector<testing::RecordingBackend::Decision>{{1, 3, block}}));
  // A refusal because the document went is not the user's answer, so nothing is remembered and the
  // page may ask again.
  EXPECT_EQ(answers_file(), "");
}

TEST_F(PermissionShell, ARequestIsJudgedByTheDocumentThatAsked) {
  run([&](ShellEvents& events, WindowId window) {
    // Noted before the navigation. shown_page_asks() would pick up the new document and make the
    // late request look current.
    const DocumentId asked_from = backend_->documents[window];
    backend_->navigate(window);
    // It arrives once the next document shows, which would be named on the bar.
    events.on_permission_request(window, {4, asked_from, page, page, {notifications}});
    EXPECT_FALSE(backend_->permission_bars.contains(window));
  });
  EXPECT_EQ(backend_->permission_decisions,
            (std::vector<testing::RecordingBackend::Decision>{{1, 4, block}}));
}

TEST_F(PermissionShell, OnePressAnswersOnlyTheRequestOnTheBar) {
  run([&](ShellEvents& events, WindowId window) {
    events.on_permission_request(window, shown_page_asks(*backend_, window, 1, {notifications}));
    events.on_permission_request(window, shown_page_asks(*backend_, window, 2, {location}));
    // A double click: both presses were made while the bar showed request 1.
    events.on_permission_bar_answer(window, 1, allow);
    // Names request 1, which the first press already settled, so request 2 stays on the bar
    // unanswered.
    events.on_permission_bar_answer(window, 1, allow);
    ASSERT_TRUE(backend_->permission_bars[window]);
    EXPECT_EQ(backend_->permission_bars[window]->request, 2u);
  });
  EXPECT_EQ(backend_->permission_decisions,
            (std::vector<testing::RecordingBackend::Decision>{{1, 1, allow}}));
  EXPECT_EQ(answers_file(), "https://app.ondrava.com\tnotifications\tallow\n");
}

// 4,096 answers whose origins are as long as an answer's may be.
std::string full_answers_file(const std::string& last_line) {
  std::string text;
  // Starts at 1 and so writes one line fewer than max_answers; last_line completes the count.
  // Being last, it takes effect only if the whole file is read.
  for (std::size_t at = 1; at < PermissionStore::max_answers; ++at) {
    std::string origin = "https://" + std::to_string(at) + ".";
    origin.resize(PermissionStore::max_origin_length, 'o');
    text += origin + "\tscreen-sharing\tblock\n";
  }
  return text + last_line;
}

TEST_F(PermissionShell, AFullFileOfLongOriginsIsReadToTheEnd) {
  const std::string file = full_answers_file("https://app.ondrava.com\tnotifications\tblock\n");
  // Makes sure the file is big enough for the test to mean something: a reader stopping at 1 MiB
  // would miss the last line and show a bar.
  ASSERT_GT(file.size(), std::size_t{1024 * 1024});
  std::ofstream(profile_ / std::string(permission_answers_file)) << file;
  run([&](ShellEvents& events, WindowId window) {
    events.on_permission_request(window, shown_page_asks(*backend_, window, 1, {notifications}));
    EXPECT_FALSE(backend_->permission_bars.contains(window));
  });
  EXPECT_EQ(backend_->permission_decisions,
            (std::vector<testing::RecordingBackend::Decision>{{1, 1, block}}));
}

TEST_F(PermissionShell, AnAnswersFileThatCannotBeReadIsNeverWrittenOver) {
  const std::filesystem::path path = profile_ / std::string(permission_answers_file);
  struct Case {
    std::string name;
    std::function<void()> make;
  };
  const std::vector<Case> cases = {
      {"larger than the program writes, so read only in part",
       [&] {
         // The last line alone is as long as the size cap, so with the answers before it the file
         // is certain to exceed it.
         std::ofstream(path) << full_answers_file(std::string(PermissionStore::max_file_size, '#'));
       }},
      {"a link that leads nowhere it can be read from",
       [&] { std::filesystem::create_symlink(path.filename(), path); }},
      {"a folder", [&] { std::filesystem::create_directory(path); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case put there; the profile directory itself stays in place for all
    // three.
    std::filesystem::remove_all(path);
    c.make();
    // symlink_status() looks at the link itself instead of following it, so a link replaced by a
    // regular file would be noticed after the run.
    const auto kind_before = std::filesystem::symlink_status(path).type();
    const bool file = kind_before == std::filesystem::file_type::regular;
    const std::string before = file ? answers_file() : "";
    run([&](ShellEvents& events, WindowId window) {
      events.on_permission_request(window, shown_page_asks(*backend_, window, 1, {camera}));
      events.on_permission_bar_answer(window, 1, allow);
      // The answer holds for this run.
      events.on_permission_request(window, shown_page_asks(*backend_, window, 2, {camera}));
    });
    // The second allow came without a press: the answer is held in memory although it could not be
    // saved.
    EXPECT_EQ(backend_->permission_decisions,
              (std::vector<testing::RecordingBackend::Decision>{{1, 1, allow}, {1, 2, allow}}));
    EXPECT_EQ(std::filesystem::symlink_status(path).type(), kind_before);
    if (file) {
      EXPECT_EQ(answers_file(), before);
    }
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".new"));
  }
}

TEST_F(PermissionShell, AClickedNotificationBringsItsWindowForward) {
  run([&](ShellEvents& events, WindowId window) {
    events.on_notification_clicked(window);
    // An id the backend never created. The single entry expected below shows that it brings no
    // window forward and does not disturb the first click.
    events.on_notification_clicked(window + 100);  // gone: nothing
  });
  EXPECT_EQ(backend_->presented, (std::vector<WindowId>{1}));
}

}  // namespace
}  // namespace ondrava::shell
