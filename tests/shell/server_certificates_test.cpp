/*
 * Plays scripted browsing events into a ServerCertificateErrors object and compares the page it
 * asks for with an expected text. A case lists its steps, run turns each into a call, and the
 * commands returned by a completed navigation are flattened into one string. The object remembers
 * the current navigation and its refusal between calls, so the cases mainly vary the order of the
 * steps. The tests after the table cover a repeated attempt, an absent template and escaping.
 */
#include "shell/browsing/server_certificates.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ondrava::shell {
namespace {

using texts::CertificateProblem;

// A template whose rendering shows what the page says and where it stands.
constexpr std::string_view page_template =
    "{{heading}}|{{detail}}|{{address}}|{{retry_seconds}}|{{action}}";
constexpr std::string_view login = "https://app.test/login.php";
constexpr std::string_view image = "https://cdn.test/logo.png";

enum class Event {
  started,  // text: the navigation's address
  refused,  // text: the request's address
  succeeded,
  failed,
};

struct Step {
  Event event;
  std::string_view text = {};
};

struct Case {
  std::string_view name;
  std::vector<Step> steps;
  // run passes this same list with each refused step of the case.
  std::vector<CertificateProblem> problems;
  // What the last step shows: the page's rendering and address, or "nothing".
  std::string shown;
};

// Nothing is reset here, so a second run on the same object continues from the state the first one
// left.
std::string run(ServerCertificateErrors& errors, const Case& test) {
  std::string shown = "nothing";
  for (const Step& step : test.steps) {
    // Declared inside the loop so that a started or refused step, which assigns nothing to it,
    // leaves it empty.
    BrowsingCommands commands;
    switch (step.event) {
      case Event::started:
        errors.navigation_started(step.text);
        break;
      case Event::refused:
        errors.certificate_refused(step.text, test.problems);
        break;
      case Event::succeeded:
        commands = errors.navigation_completed(NavigationOutcome::succeeded);
        break;
      case Event::failed:
        commands = errors.navigation_completed(NavigationOutcome::failed);
        break;
    }
    // Cleared at each step, so a page followed by another event no longer counts; only the last
    // step decides the result.
    shown = "nothing";
    for (const BrowsingCommand& command : commands) {
      EXPECT_EQ(command.kind, BrowsingCommand::Kind::show_page);
      shown = command.html + " at " + command.url;
    }
  }
  return shown;
}

// The rendering itself ends at "Try again"; run appends " at " and the address. The empty field
// before it is retry_seconds, and &#39; is the problem text's apostrophe after HTML escaping.
const std::string untrusted_page =
    "The connection is not secure|the certificate&#39;s issuer is not trusted|"
    "https://app.test/login.php||Try again at https://app.test/login.php";

TEST(ServerCertificateErrors, OnlyARefusalThatEndedTheTopLevelNavigationShowsTheErrorPage) {
  // A refusal counts only when its address equals the latest started one, ignoring the fragment.
  // After / redirects to /login.php, refusing /login.php shows the page but refusing / does not.
  // The page still shows the full address, so #sign-in stays in it. Success or another start
  // discards the refusal, and several problems are joined with "; " in the order given.
  const std::vector<Case> cases = {
      {"the page's own certificate",
       {{Event::started, login}, {Event::refused, login}, {Event::failed}},
       {CertificateProblem::unknown_issuer},
       untrusted_page},
      {"every problem named, in order",
       {{Event::started, login}, {Event::refused, login}, {Event::failed}},
       {CertificateProblem::other_site, CertificateProblem::expired},
       "The connection is not secure|the certificate belongs to another site; the certificate "
       "has expired|https://app.test/login.php||Try again at https://app.test/login.php"},
      {"no problem named",
       {{Event::started, login}, {Event::refused, login}, {Event::failed}},
       {},
       "The connection is not secure|the certificate was not accepted|"
       "https://app.test/login.php||Try again at https://app.test/login.php"},
      {"the navigation's fragment is not in its request",
       {{Event::started, "https://app.test/login.php#sign-in"},
        {Event::refused, login},
        {Event::failed}},
       {CertificateProblem::unknown_issuer},
       "The connection is not secure|the certificate&#39;s issuer is not trusted|"
       "https://app.test/login.php#sign-in||Try again at https://app.test/login.php#sign-in"},
      {"a redirect's target",
       {{Event::started, "https://app.test/"},
        {Event::started, login},
        {Event::refused, login},
        {Event::failed}},
       {CertificateProblem::unknown_issuer},
       untrusted_page},
      {"a resource of the page",
       {{Event::started, login}, {Event::refused, image}, {Event::failed}},
       {CertificateProblem::unknown_issuer},
       "nothing"},
      {"a resource while no navigation runs",
       {{Event::refused, image}, {Event::failed}},
       {CertificateProblem::unknown_issuer},
       "nothing"},
      {"a navigation that went on to load",
       {{Event::started, login}, {Event::refused, login}, {Event::succeeded}},
       {CertificateProblem::unknown_issuer},
       "nothing"},
      {"replaced by another navigation first",
       {{Event::started, login},
        {Event::refused, login},
        {Event::started, "https://app.test/other.php"},
        {Event::failed}},
       {CertificateProblem::unknown_issuer},
       "nothing"},
      {"a refusal is not kept for the next navigation",
       {{Event::started, login},
        {Event::refused, login},
        {Event::succeeded},
        {Event::started, login},
        {Event::failed}},
       {CertificateProblem::unknown_issuer},
       "nothing"},
      {"the address before the redirect refused",
       {{Event::started, "https://app.test/"},
        {Event::started, login},
        {Event::refused, "https://app.test/"},
        {Event::failed}},
       {CertificateProblem::unknown_issuer},
       "nothing"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // A new object per case keeps a refusal left over from one case out of the next.
    ServerCertificateErrors errors{std::string(page_template)};
    EXPECT_EQ(run(errors, test), test.shown);
  }
}

TEST(ServerCertificateErrors, TheSameAddressTriedAgainShowsThePageAgain) {
  ServerCertificateErrors errors{std::string(page_template)};
  const Case twice{"twice",
                   {{Event::started, login}, {Event::refused, login}, {Event::failed}},
                   {CertificateProblem::unknown_issuer},
                   {}};
  EXPECT_EQ(run(errors, twice), untrusted_page);
  // The error page's own navigation, then its button.
  const Case page{"page", {{Event::started, "data:text/html,page"}, {Event::succeeded}}, {}, {}};
  // Loading the error page is itself a navigation. Its success must not keep the page from being
  // shown when the same address is refused again.
  EXPECT_EQ(run(errors, page), "nothing");
  EXPECT_EQ(run(errors, twice), untrusted_page);
}

TEST(ServerCertificateErrors, WithoutATemplateNoPageIsShown) {
  ServerCertificateErrors errors{""};
  // run yields "nothing" only if the failed step returned no command, so a command carrying a
  // blank page would fail here too.
  EXPECT_EQ(run(errors, {"no page",
                         {{Event::started, login}, {Event::refused, login}, {Event::failed}},
                         {CertificateProblem::unknown_issuer},
                         {}}),
            "nothing");
}

TEST(ServerCertificateErrors, TheAddressIsShownAsText) {
  // With the address as the whole template, the html can be compared exactly.
  ServerCertificateErrors errors{"{{address}}"};
  const std::string hostile = "https://app.test/<script>alert(1)</script>";
  errors.navigation_started(hostile);
  const std::vector<CertificateProblem> problems{CertificateProblem::unknown_issuer};
  errors.certificate_refused(hostile, problems);
  const BrowsingCommands commands = errors.navigation_completed(NavigationOutcome::failed);
  // Fatal, since the next line indexes the first command.
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].html, "https://app.test/&lt;script&gt;alert(1)&lt;/script&gt;");
}

}  // namespace
}  // namespace ondrava::shell
