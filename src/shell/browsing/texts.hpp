#pragma once

// Every text the main window's browsing shows the user: bars, buttons,
// tooltips, labels and the error pages. Backends show them as they are (a
// backend may add its toolkit's mnemonic marker); the words are the shell's,
// so both platforms say the same. Names and addresses put into a text come
// from the network or the disk and are shown as plain text only.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace ondrava::shell::texts {

// The error page (load_failure.hpp).
inline constexpr std::string_view try_again = "Try again";
inline constexpr std::string_view offline_heading = "You are offline";
inline constexpr std::string_view offline_explanation =
    "This computer is not connected to a network. Ondrava Manager opens the page again as soon as "
    "the connection is back.";
inline constexpr std::string_view name_not_found_heading = "The Ondrava server cannot be found";
inline constexpr std::string_view name_not_found_explanation =
    "The server's name could not be looked up. Check the network connection; Ondrava Manager "
    "keeps trying.";
inline constexpr std::string_view refused_heading = "The Ondrava server is not answering";
inline constexpr std::string_view refused_explanation =
    "The server refused the connection. It may be restarting; Ondrava Manager keeps trying.";
inline constexpr std::string_view reset_heading = "The connection was interrupted";
inline constexpr std::string_view reset_explanation =
    "The connection to the server was closed before the page arrived. Ondrava Manager keeps "
    "trying.";
inline constexpr std::string_view timed_out_heading = "The Ondrava server is taking too long";
inline constexpr std::string_view timed_out_explanation =
    "The server did not answer in time. Ondrava Manager keeps trying.";
inline constexpr std::string_view insecure_heading = "The connection is not secure";
inline constexpr std::string_view insecure_explanation =
    "The server's identity could not be verified, so the page was not opened. This can mean that "
    "the network is intercepting the connection or that the computer's date is wrong. Ask your "
    "administrator if it persists.";
inline constexpr std::string_view network_error_heading = "The page could not be opened";
inline constexpr std::string_view network_error_explanation =
    "A network error stopped the page from loading. Ondrava Manager keeps trying.";

// The page shown when a page's process kept dying (page_recovery.hpp).
inline constexpr std::string_view stopped_heading = "This page stopped working";
inline constexpr std::string_view stopped_explanation =
    "The page closed unexpectedly several times within a minute, so Ondrava Manager stopped "
    "opening it again by itself.";

// What a screen reader calls the page while it has no title of its own.
inline constexpr std::string_view untitled_page = "Page";

// The notice of a page that does not respond.
inline constexpr std::string_view not_responding = "This page is not responding";
inline constexpr std::string_view wait_button = "Wait";
inline constexpr std::string_view reload_button = "Reload";

// The offer to restart the web engine once a newer one is installed.
inline constexpr std::string_view engine_update_ready =
    "An update of Ondrava Manager's web engine is ready";
inline constexpr std::string_view restart_button = "Restart";
inline constexpr std::string_view later_button = "Later";

// The permission bar; its question is permission_prompt_text's.
inline constexpr std::string_view permission_allow = "Allow";
inline constexpr std::string_view permission_block = "Block";

// The choice of a client certificate; the title ends with the server's name.
inline constexpr std::string_view choose_client_certificate = "Choose a certificate to sign in to ";
inline constexpr std::string_view client_certificate_use = "Use";
inline constexpr std::string_view client_certificate_cancel = "Continue without";
// A chosen file that gives no certificate: the heading is the first text
// followed by the file's name and the second, the detail one of the reasons
// and then what the user can do.
inline constexpr std::string_view certificate_file_unusable_before = "The certificate in ";
inline constexpr std::string_view certificate_file_unusable_after = " cannot be used";
inline constexpr std::string_view certificate_file_unreadable = "The file cannot be read.";
inline constexpr std::string_view certificate_file_password_protected =
    "Its private key is protected by a password, which Ondrava Manager cannot ask for.";
inline constexpr std::string_view certificate_file_binary =
    "It is not a PEM text file. Ondrava Manager reads the certificate and its private key from "
    "a PEM file, or from a PKCS #12 file (.p12) without a password.";
inline constexpr std::string_view certificate_file_no_certificate = "It holds no certificate.";
inline constexpr std::string_view certificate_file_no_private_key =
    "It holds the certificate but not its private key, which signing in needs.";
inline constexpr std::string_view certificate_file_damaged =
    "Its certificate or private key is damaged.";
inline constexpr std::string_view certificate_file_what_now =
    "Choose another file, or continue without a certificate.";
inline constexpr std::string_view client_certificate_choose_again = "Choose another file";

// Why the engine refused a server's certificate, as the error page's detail.
enum class CertificateProblem {
  unknown_issuer,
  other_site,
  not_valid_yet,
  expired,
  revoked,
  insecure_algorithm,
  not_checked,
};
// "the certificate has expired; the certificate belongs to another site", in
// the order given; a fallback text when none is given.
std::string certificate_problems(std::span<const CertificateProblem> problems);

// The find bar.
inline constexpr std::string_view find_placeholder = "Find in page";
inline constexpr std::string_view find_previous_tooltip = "Previous match (Shift+Enter)";
inline constexpr std::string_view find_next_tooltip = "Next match (Enter)";
inline constexpr std::string_view find_close_tooltip = "Close (Escape)";
// "No matches", "1 match", "7 matches"; "More than <limit> matches" once the
// engine stopped counting at `limit`.
std::string find_matches(std::size_t count, std::size_t limit);

// The download bar.
inline constexpr std::string_view download_preparing = "Preparing the download";
inline constexpr std::string_view download_cancel_button = "Cancel";
inline constexpr std::string_view download_open_button = "Open";
inline constexpr std::string_view download_show_in_folder_button = "Show in folder";
inline constexpr std::string_view download_dismiss_tooltip = "Dismiss";
std::string downloading(std::string_view name);
// `percent` from 0 to 100.
std::string downloading_with_progress(std::string_view name, int percent);
std::string downloaded(std::string_view name);
// An empty name (the download ended before it had one) says "the file".
std::string download_cancelled(std::string_view name);
std::string download_failed(std::string_view name, std::string_view reason);
std::string no_free_download_name(std::string_view folder);
inline constexpr std::string_view unusable_download_folder = "the folder's name is not usable";
// Opening a finished download or its folder failed; an empty reason says that
// no program takes it.
std::string cannot_open(std::string_view path, std::string_view reason);

}  // namespace ondrava::shell::texts
