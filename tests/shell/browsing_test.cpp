#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "shell/browsing/browser_keys.hpp"
#include "shell/browsing/client_certificates.hpp"
#include "shell/browsing/downloads.hpp"
#include "shell/browsing/load_failure.hpp"

namespace ondrava::shell {
namespace {

using std::chrono::seconds;

// ---- Load failures and the error page ----

TEST(ErrorPage, OnlyFailuresTheUserMustHearOfReplaceTheEngineMessage) {
  struct Case {
    LoadFailureKind kind;
    bool shown;
    AutomaticRetry retry;
  };
  const std::vector<Case> cases = {
      {LoadFailureKind::cancelled, false, {}},
      {LoadFailureKind::handled_elsewhere, false, {}},
      {LoadFailureKind::offline, true, AutomaticRetry::on_schedule},
      {LoadFailureKind::name_not_found, true, AutomaticRetry::on_schedule},
      {LoadFailureKind::connection_refused, true, AutomaticRetry::on_schedule},
      {LoadFailureKind::connection_reset, true, AutomaticRetry::on_schedule},
      {LoadFailureKind::timed_out, true, AutomaticRetry::on_schedule},
      {LoadFailureKind::other_network, true, AutomaticRetry::on_schedule},
      {LoadFailureKind::tls, true, AutomaticRetry::on_network_change_only},
  };
  std::set<std::string_view> headings;
  for (const Case& c : cases) {
    const auto plan = error_page_plan(c.kind);
    ASSERT_EQ(plan.has_value(), c.shown) << static_cast<int>(c.kind);
    if (!plan) continue;
    EXPECT_EQ(plan->retry, c.retry) << plan->heading;
    EXPECT_FALSE(plan->explanation.empty());
    headings.insert(plan->heading);
  }
  EXPECT_EQ(headings.size(), 7u) << "each failure says what happened in its own words";
}

TEST(ErrorPage, OnlyWebPagesAreReplacedAndRetried) {
  const std::vector<std::pair<std::string_view, bool>> cases = {
      {"https://app.ondrava.com/login.php", true},
      {"HTTPS://app.ondrava.com/", true},
      {"http://intranet/", true},
      {"mailto:office@example.test", false},
      {"ondrava://localhost/", false},
      {"file:///etc/passwd", false},
      {"https:", false},
      {"", false},
  };
  for (const auto& [url, applies] : cases) EXPECT_EQ(error_page_applies_to(url), applies) << url;
}

TEST(ErrorPage, RetryDelayDoublesAndIsCapped) {
  const std::vector<std::pair<unsigned, seconds>> cases = {
      {0, seconds{1}},   {1, seconds{2}},
      {2, seconds{4}},   {3, seconds{8}},
      {4, seconds{16}},  {5, seconds{30}},
      {6, seconds{30}},  {63, seconds{30}},
      {64, seconds{30}}, {4000000000u, seconds{30}},
  };
  for (const auto& [attempt, delay] : cases) EXPECT_EQ(retry_delay(attempt), delay) << attempt;
}

TEST(ErrorPage, EngineMessageAndAddressAreShownOnlyAsText) {
  const std::string page_template =
      "<h1>{{heading}}</h1><p>{{explanation}}</p><code>{{detail}}</code>"
      "<a title=\"{{address}}\">x</a><span data-seconds=\"{{retry_seconds}}\"></span>{{unknown}}";
  LoadFailure failure{LoadFailureKind::connection_refused,
                      "https://example.test/?q=\"><script>alert(1)</script>",
                      "<img src=x onerror=alert(1)> & 'quoted' {{heading}}"};
  const ErrorPagePlan plan = *error_page_plan(failure.kind);
  const std::string page = render_error_page(page_template, failure, plan, seconds{4});

  EXPECT_EQ(page.find("<script>"), std::string::npos) << page;
  EXPECT_EQ(page.find("<img"), std::string::npos) << page;
  EXPECT_NE(page.find("&lt;img src=x onerror=alert(1)&gt; &amp; &#39;quoted&#39; {{heading}}"),
            std::string::npos)
      << "a value that looks like a placeholder stays text: " << page;
  EXPECT_NE(page.find("title=\"https://example.test/?q=&quot;&gt;&lt;script&gt;"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("data-seconds=\"4\""), std::string::npos);
  EXPECT_NE(page.find("<h1>" + std::string(plan.heading) + "</h1>"), std::string::npos);
  EXPECT_NE(page.find("{{unknown}}"), std::string::npos);
}

TEST(ErrorPage, LongOrBrokenMessagesAreBounded) {
  const std::string template_text = "[{{detail}}]{{retry_seconds}}{{";
  // 600 two-byte characters: the cut must not split one.
  std::string message;
  for (int i = 0; i < 600; ++i) message += "\xC3\xA9";
  message.push_back('\0');
  LoadFailure failure{LoadFailureKind::timed_out, "https://a.test/", message};
  const std::string page =
      render_error_page(template_text, failure, *error_page_plan(failure.kind), std::nullopt);
  const std::size_t close = page.find(']');
  ASSERT_NE(close, std::string::npos);
  EXPECT_EQ(close - 1, 512u);
  EXPECT_EQ(page.substr(close), "]{{") << "no retry leaves the seconds empty; a stray {{ stays";

  failure.engine_message = std::string("a\0b", 3);
  const std::string with_nul =
      render_error_page("{{detail}}", failure, *error_page_plan(failure.kind), std::nullopt);
  EXPECT_EQ(with_nul,
            "a\xEF\xBF\xBD"
            "b");
}

TEST(ErrorPage, StoppedPageOffersReloadAndNeverRetriesByItself) {
  const std::string page_template = "<button>{{action}}</button><p data-s=\"{{retry_seconds}}\">";
  const LoadFailure failure{LoadFailureKind::other_network, "https://a.test/app.php", ""};
  const ErrorPagePlan stopped = stopped_page_plan();
  EXPECT_EQ(stopped.retry, AutomaticRetry::never);
  EXPECT_EQ(render_error_page(page_template, failure, stopped, std::nullopt),
            "<button>Reload</button><p data-s=\"\">");
  EXPECT_EQ(render_error_page(page_template, failure, *error_page_plan(failure.kind), seconds{2}),
            "<button>Try again</button><p data-s=\"2\">");
}

// ---- Browser keys ----

TEST(BrowserKeys, PageKeysFollowTheWindowsProgram) {
  using enum BrowserKey;
  struct Case {
    KeyChord chord;
    PageLoading loading;
    std::optional<BrowserAction> action;
  };
  const std::vector<Case> cases = {
      {{left, alt}, PageLoading::idle, std::nullopt},          // reserved, see below
      {{left, no_modifier}, PageLoading::idle, std::nullopt},  // the caret's key
      {{f5, no_modifier}, PageLoading::idle, BrowserAction::reload},
      {{letter_r, control}, PageLoading::idle, BrowserAction::reload},
      {{f5, control}, PageLoading::idle, BrowserAction::reload_bypassing_cache},
      {{f5, shift}, PageLoading::idle, BrowserAction::reload_bypassing_cache},
      {{letter_r, control | shift}, PageLoading::idle, BrowserAction::reload_bypassing_cache},
      {{letter_r, no_modifier}, PageLoading::idle, std::nullopt},  // typing an "r"
      {{escape, no_modifier}, PageLoading::loading, BrowserAction::stop},
      {{escape, no_modifier}, PageLoading::idle, std::nullopt},  // the page's own Escape
      {{letter_p, control}, PageLoading::idle, BrowserAction::print},
      {{letter_f, control}, PageLoading::idle, BrowserAction::open_find_bar},
      {{f3, no_modifier}, PageLoading::idle, BrowserAction::find_next},
      {{f3, shift}, PageLoading::idle, BrowserAction::find_previous},
      {{enter, no_modifier}, PageLoading::idle, std::nullopt},
      {{other, control}, PageLoading::idle, std::nullopt},  // zoom and developer keys
  };
  for (const Case& c : cases) {
    EXPECT_EQ(page_key_action(c.chord, c.loading), c.action)
        << static_cast<int>(c.chord.key) << " with modifiers " << int{c.chord.modifiers};
  }
}

TEST(BrowserKeys, HistoryKeysAreTakenBeforeThePage) {
  using enum BrowserKey;
  const std::vector<std::pair<KeyChord, std::optional<BrowserAction>>> cases = {
      {{left, alt}, BrowserAction::back},   {{right, alt}, BrowserAction::forward},
      {{left, no_modifier}, std::nullopt},  {{left, alt | control}, std::nullopt},
      {{right, alt | shift}, std::nullopt},  // selecting by word
      {{f5, no_modifier}, std::nullopt},     // offered to the page first
      {{letter_p, control}, std::nullopt},
  };
  for (const auto& [chord, action] : cases) {
    EXPECT_EQ(reserved_key_action(chord), action)
        << static_cast<int>(chord.key) << " with modifiers " << int{chord.modifiers};
  }
}

TEST(BrowserKeys, FindBarKeysAndMouseButtons) {
  using enum BrowserKey;
  EXPECT_EQ(find_bar_key_action({enter, no_modifier}), BrowserAction::find_next);
  EXPECT_EQ(find_bar_key_action({enter, shift}), BrowserAction::find_previous);
  EXPECT_EQ(find_bar_key_action({f3, no_modifier}), BrowserAction::find_next);
  EXPECT_EQ(find_bar_key_action({f3, shift}), BrowserAction::find_previous);
  EXPECT_EQ(find_bar_key_action({escape, no_modifier}), BrowserAction::close_find_bar);
  EXPECT_EQ(find_bar_key_action({letter_r, no_modifier}), std::nullopt);  // typed text

  EXPECT_EQ(mouse_button_action(MouseButton::back), BrowserAction::back);
  EXPECT_EQ(mouse_button_action(MouseButton::forward), BrowserAction::forward);
  for (MouseButton button :
       {MouseButton::primary, MouseButton::middle, MouseButton::secondary, MouseButton::other}) {
    EXPECT_EQ(mouse_button_action(button), std::nullopt) << static_cast<int>(button);
  }
}

// ---- Downloads ----

TEST(Downloads, SuggestedNamesBecomePlainFileNames) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"report.csv", "report.csv"},
      {"../../.bashrc", "bashrc"},
      {"/etc/passwd", "passwd"},
      {"C:\\Windows\\evil.exe", "evil.exe"},
      {"a\x01"
       "b\nc.txt",
       "abc.txt"},
      {"...", "download"},
      {"", "download"},
      {"trailing. . ", "trailing"},
      {"folder/", "download"},
  };
  for (const auto& [suggested, expected] : cases) {
    EXPECT_EQ(safe_download_name(suggested), expected) << suggested;
  }

  // While writing, the engines keep the file under the name plus their own
  // suffix; both must fit the file system's 255 bytes.
  constexpr std::size_t name_max = 255;
  constexpr std::size_t engine_suffix = std::string_view(".crdownload").size();
  const std::string long_name = std::string(300, 'x') + ".pdf";
  const std::string cut = safe_download_name(long_name);
  EXPECT_LE(cut.size() + engine_suffix, name_max);
  EXPECT_GT(cut.size(), 200u) << "cut no shorter than it must be";
  EXPECT_TRUE(cut.ends_with(".pdf"));
  std::string accented;
  for (int i = 0; i < 200; ++i) accented += "\xC3\xA9";  // 400 bytes
  const std::string cut_accented = safe_download_name(accented);
  EXPECT_LE(cut_accented.size() + engine_suffix, name_max);
  EXPECT_EQ(cut_accented.size() % 2, 0u) << "no half character is left";
}

TEST(Downloads, ASecondDownloadOfTheSameNameNeverOverwrites) {
  std::set<std::string, std::less<>> folder;
  auto exists = [&](std::string_view name) { return folder.contains(name); };
  std::vector<std::string> names;
  for (int i = 0; i < 4; ++i) {
    auto name = free_download_name("report.csv", exists);
    ASSERT_TRUE(name);
    EXPECT_TRUE(folder.insert(*name).second) << "a name was handed out twice: " << *name;
    names.push_back(*name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"report.csv", "report (2).csv", "report (3).csv",
                                             "report (4).csv"}));

  folder = {"README", "archive.tar.gz"};
  EXPECT_EQ(free_download_name("README", exists), "README (2)");
  EXPECT_EQ(free_download_name("archive.tar.gz", exists), "archive.tar (2).gz");

  // Every candidate taken: no name rather than an existing one.
  auto always = [](std::string_view) { return true; };
  EXPECT_EQ(free_download_name("x.txt", always, 50), std::nullopt);

  // A numbered name of a maximal name still fits, with the engine's suffix.
  const std::string longest = safe_download_name(std::string(300, 'y') + ".pdf");
  folder = {longest};
  const auto numbered = free_download_name(longest, exists);
  ASSERT_TRUE(numbered);
  EXPECT_EQ(numbered->size(), longest.size());
  EXPECT_LE(numbered->size() + std::string_view(".crdownload").size(), 255u);
  EXPECT_TRUE(numbered->ends_with(" (2).pdf"));
}

TEST(Downloads, EndedRowsGiveWayOldestFirstRunningOnesNever) {
  using enum DownloadProgress;
  const std::vector<std::pair<std::vector<DownloadProgress>, std::vector<std::size_t>>> cases = {
      {{}, {}},
      {{ended, ended}, {}},          // room for a third
      {{ended, ended, ended}, {0}},  // the oldest goes
      {{ended, running, ended, ended}, {0, 2}},
      {{running, running, ended}, {2}},
      {{running, running, running}, {}},  // nothing may go: the list grows
      {{running, running, running, ended}, {3}},
  };
  for (const auto& [rows, removed] : cases) {
    EXPECT_EQ(rows_giving_way(rows), removed) << rows.size() << " rows";
  }
}

TEST(Downloads, ProgramsAreShownInTheirFolderNotOpened) {
  const std::vector<std::pair<std::string_view, bool>> cases = {
      {"application/pdf", true},
      {"text/csv", true},
      {"image/png", true},
      {"application/x-desktop", false},
      {"application/x-executable", false},
      {"application/x-shellscript", false},
      {"application/x-msdownload", false},
      {"application/vnd.appimage", false},
      {"", false},
  };
  for (const auto& [type, allowed] : cases) EXPECT_EQ(may_open_download(type), allowed) << type;
}

// ---- The choice of a client certificate ----

TEST(ClientCertificatePrompt, NamesTheServerAsPlainBoundedText) {
  struct Case {
    std::string host;
    std::string title;
  };
  const std::vector<Case> cases = {
      {"bank.example", "Choose a certificate to sign in to bank.example"},
      {"", "Choose a certificate to sign in to "},
      // A name that could end the line or fake a second one is cut at the first
      // control character.
      {"a.example\nAllow everything", "Choose a certificate to sign in to a.example"},
      {"b.example\x1b[2J", "Choose a certificate to sign in to b.example"},
      {std::string(300, 'h'), "Choose a certificate to sign in to " + std::string(253, 'h')},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(client_certificate_prompt(c.host), c.title) << c.host;
  }
}

using Kind = ClientCertificateStep::Kind;
using Outcome = ChosenCertificateFile::Outcome;

// What the user does, one step at a time.
enum class Act {
  start,
  choose_usable,  // a certificate with its key
  choose_encrypted,
  choose_again,
  cancel,
};

std::optional<ClientCertificateStep> act(ClientCertificateChoice& choice, Act what) {
  switch (what) {
    case Act::start:
      return choice.start();
    case Act::choose_usable:
      return choice.file_chosen({Outcome::loaded, true, {}, "agent.pem"});
    case Act::choose_encrypted:
      return choice.file_chosen(
          {Outcome::refused, false, "-----BEGIN ENCRYPTED PRIVATE KEY-----\n", "agent.pem"});
    case Act::choose_again:
      return choice.choose_again();
    case Act::cancel:
      return choice.cancelled();
  }
  return std::nullopt;
}

TEST(ClientCertificateChoice, AnUnusableFileSaysWhyAndLetsTheUserChooseAgainOrGoOnWithout) {
  struct Case {
    std::string what;
    // Each act and the step it gives; nullopt for none.
    std::vector<std::pair<Act, std::optional<Kind>>> acts;
    bool finished;
  };
  const std::vector<Case> cases = {
      {"a usable file",
       {{Act::start, Kind::show_chooser}, {Act::choose_usable, Kind::use_certificate}},
       true},
      {"cancelled at the chooser",
       {{Act::start, Kind::show_chooser}, {Act::cancel, Kind::go_on_without}},
       true},
      {"an unusable file, then a usable one",
       {{Act::start, Kind::show_chooser},
        {Act::choose_encrypted, Kind::show_problem},
        {Act::choose_again, Kind::show_chooser},
        {Act::choose_encrypted, Kind::show_problem},
        {Act::choose_again, Kind::show_chooser},
        {Act::choose_usable, Kind::use_certificate}},
       true},
      {"an unusable file, then continue without",
       {{Act::start, Kind::show_chooser},
        {Act::choose_encrypted, Kind::show_problem},
        {Act::cancel, Kind::go_on_without}},
       true},
      {"the problem is still up",
       {{Act::start, Kind::show_chooser}, {Act::choose_encrypted, Kind::show_problem}},
       false},
      // Clicks that do not fit what is shown give nothing, and nothing is
      // answered twice.
      {"before the start",
       {{Act::choose_usable, std::nullopt},
        {Act::choose_again, std::nullopt},
        {Act::cancel, std::nullopt},
        {Act::start, Kind::show_chooser}},
       false},
      {"late clicks",
       {{Act::start, Kind::show_chooser},
        {Act::start, std::nullopt},
        {Act::choose_again, std::nullopt},
        {Act::choose_encrypted, Kind::show_problem},
        {Act::choose_usable, std::nullopt},
        {Act::choose_again, Kind::show_chooser},
        {Act::choose_usable, Kind::use_certificate},
        {Act::cancel, std::nullopt},
        {Act::choose_again, std::nullopt},
        {Act::choose_usable, std::nullopt}},
       true},
      {"after going on without",
       {{Act::start, Kind::show_chooser},
        {Act::cancel, Kind::go_on_without},
        {Act::cancel, std::nullopt},
        {Act::choose_usable, std::nullopt},
        {Act::start, std::nullopt}},
       true},
  };
  for (const Case& c : cases) {
    ClientCertificateChoice choice("bank.example");
    for (std::size_t index = 0; index < c.acts.size(); ++index) {
      const auto [what, expected] = c.acts[index];
      const auto step = act(choice, what);
      ASSERT_EQ(step.has_value(), expected.has_value()) << c.what << ", act " << index;
      if (!step) continue;
      EXPECT_EQ(step->kind, *expected) << c.what << ", act " << index;
      if (step->kind == Kind::show_chooser) {
        EXPECT_EQ(step->text, "Choose a certificate to sign in to bank.example") << c.what;
      }
    }
    EXPECT_EQ(choice.finished(), c.finished) << c.what;
  }
}

TEST(ClientCertificateChoice, TheProblemNamesTheFileAndSaysWhy) {
  const std::string what_now = " Choose another file, or continue without a certificate.";
  struct Case {
    Outcome outcome;
    bool has_private_key;
    std::string head;
    std::string name;
    std::string heading;
    std::string detail;
  };
  const std::vector<Case> cases = {
      {Outcome::loaded,
       false,
       {},
       "desk.pem",
       "The certificate in desk.pem cannot be used",
       "It holds the certificate but not its private key, which signing in needs." + what_now},
      {Outcome::unreadable,
       false,
       {},
       "desk.pem",
       "The certificate in desk.pem cannot be used",
       "The file cannot be read." + what_now},
      {Outcome::password_refused,
       false,
       {},
       "desk.p12",
       "The certificate in desk.p12 cannot be used",
       "Its private key is protected by a password, which Ondrava Manager cannot ask for." +
           what_now},
      {Outcome::refused, false, "\x30\x82\x01\x0a\x02\x82", "desk.der",
       "The certificate in desk.der cannot be used",
       "It is not a PEM text file. Ondrava Manager reads the certificate and its private key "
       "from a PEM file, or from a PKCS #12 file (.p12) without a password." +
           what_now},
      {Outcome::refused, false, "just a note\n", "notes.txt",
       "The certificate in notes.txt cannot be used", "It holds no certificate." + what_now},
      // The name comes from the disk: one line, and no longer than a name can be.
      {Outcome::unreadable,
       false,
       {},
       "a\nFake line.pem",
       "The certificate in a?Fake line.pem cannot be used",
       "The file cannot be read." + what_now},
      {Outcome::unreadable,
       false,
       {},
       std::string(254, 'n') + "\xC3\xA9.pem",
       "The certificate in " + std::string(254, 'n') + " cannot be used",
       "The file cannot be read." + what_now},
  };
  for (const Case& c : cases) {
    ClientCertificateChoice choice("bank.example");
    ASSERT_TRUE(choice.start());
    const auto step = choice.file_chosen({c.outcome, c.has_private_key, c.head, c.name});
    ASSERT_TRUE(step) << c.name;
    EXPECT_EQ(step->kind, Kind::show_problem) << c.name;
    EXPECT_EQ(step->text, c.heading);
    EXPECT_EQ(step->detail, c.detail) << c.name;
  }
}

TEST(ClientCertificateChoice, ARefusedFileIsToldApartByItsFirstBytes) {
  const std::string certificate =
      "-----BEGIN CERTIFICATE-----\nMIIBfzCCASWgAwIBAgIUZ\n-----END CERTIFICATE-----\n";
  struct Case {
    std::string what;
    std::string head;
    CertificateFileProblem problem;
  };
  const std::vector<Case> cases = {
      {"an encrypted PKCS #8 key",
       certificate + "-----BEGIN ENCRYPTED PRIVATE KEY-----\nMIHsMFcGCSqG\n",
       CertificateFileProblem::password_protected},
      {"an encrypted key of the older form",
       certificate +
           "-----BEGIN EC PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: AES-256-CBC,0D5F\n",
       CertificateFileProblem::password_protected},
      {"a certificate the library could not read", certificate, CertificateFileProblem::damaged},
      {"DER", std::string("\x30\x82\x01\x7f\x30\x82\x01\x25\xa0\x03", 10),
       CertificateFileProblem::binary},
      {"a NUL in text", std::string("-----BEGIN\0", 11), CertificateFileProblem::binary},
      {"a key alone", "-----BEGIN PRIVATE KEY-----\nMIGHAgEA\n-----END PRIVATE KEY-----\n",
       CertificateFileProblem::no_certificate},
      {"text", "user: agent-desk-7\r\n\tnothing else\n", CertificateFileProblem::no_certificate},
      {"an empty file", "", CertificateFileProblem::no_certificate},
      // Only the first bytes are looked at.
      {"a marker past the head",
       std::string(certificate_file_head_size, 'x') + "-----BEGIN ENCRYPTED PRIVATE KEY-----",
       CertificateFileProblem::no_certificate},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(refused_certificate_file_problem(c.head), c.problem) << c.what;
  }
}

}  // namespace
}  // namespace ondrava::shell
