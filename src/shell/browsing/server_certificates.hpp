#pragma once

// Server certificates the engine could not verify, for engines that ask the
// window what to do with one (WebView2) instead of failing the load. The
// backend refuses every one of them, whatever this machine says: the engine's
// own page for them offers to go on to the site, which on a network that
// intercepts the connection hands the sign-in to whoever intercepts it. What
// is decided here is whether the refusal replaces the window's page with the
// bundle's error page: only when it ended the top-level navigation itself, not
// when it was one of a page's images, scripts or frames.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/browsing/error_page_cycle.hpp"
#include "shell/browsing/texts.hpp"

namespace ondrava::shell {

enum class NavigationOutcome { succeeded, failed };

// One per web view. Threads: the UI thread only.
class ServerCertificateErrors {
 public:
  // `page_template`: the bundle's error page; empty shows none (the refused
  // navigation just ends).
  explicit ServerCertificateErrors(std::string page_template);

  // A top-level navigation to `url` started, or was redirected to `url`.
  void navigation_started(std::string_view url);
  // The engine found the certificate of the server of `url` wanting and the
  // request was refused. `url` is untrusted text.
  void certificate_refused(std::string_view url,
                           std::span<const texts::CertificateProblem> problems);
  // The top-level navigation ended. After a refusal of its own address: the
  // error page, standing for that address, with no automatic retry (waiting
  // cannot fix a certificate); its button loads the address again.
  BrowsingCommands navigation_completed(NavigationOutcome outcome);

 private:
  std::string template_;
  std::string navigating_to_;  // the top-level navigation under way, if any
  std::string refused_url_;    // its certificate was refused
  std::vector<texts::CertificateProblem> problems_;
};

}  // namespace ondrava::shell
