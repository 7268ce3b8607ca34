// Writes the bundle's pages as the program shows them, for the accessibility
// check in a browser: the holding page, and the error page filled for a
// failure that is retried on a timer, a certificate problem and a page whose
// process kept dying.
//   bundle_pages_render <output folder>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>

#include "shell/browsing/load_failure.hpp"

namespace {

using ondrava::shell::LoadFailure;
using ondrava::shell::LoadFailureKind;

// Binary mode keeps the page's bytes unchanged on their way to the output. Nullopt means the file
// could not be opened; an empty file gives an empty string and still counts as found.
std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  // A failed open needs no check of its own, because the stream stays failed through the write.
  // The flush comes before the result is read so that an error on buffered bytes counts too.
  return static_cast<bool>(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: bundle_pages_render <output folder>\n";
    return 2;
  }
  const std::filesystem::path bundle = ONDRAVA_BUNDLED_CONTENT_DIR;
  const std::filesystem::path out = argv[1];
  const std::optional<std::string> holding = read_file(bundle / "index.html");
  const std::optional<std::string> error_page = read_file(bundle / "error.html");
  // Both pages must be read before the first write, so a missing one leaves the output folder
  // untouched.
  if (!holding || !error_page) {
    std::cerr << "bundle_pages_render: the bundle's pages are not in " << bundle << "\n";
    return 1;
  }

  const std::string address = "https://app.ondrava.com/login.php";
  const LoadFailure refused{LoadFailureKind::connection_refused, address,
                            "Could not connect: Connection refused"};
  const LoadFailure certificate{LoadFailureKind::tls, address, "Unacceptable TLS certificate"};
  const LoadFailure crashed{LoadFailureKind::other_network, address, "The page's process ended"};
  using ondrava::shell::error_page_plan;
  using ondrava::shell::render_error_page;
  // The chain stops at the first write that fails, leaving earlier files in place and later ones
  // unwritten. Both kinds handed to error_page_plan must have a plan, since the result is
  // dereferenced at once; the stopped page takes its plan from elsewhere. Only the refused
  // connection gets a delay, 4 seconds.
  const bool written =
      write_file(out / "holding.html", *holding) &&
      write_file(out / "error-retrying.html",
                 render_error_page(*error_page, refused,
                                   *error_page_plan(LoadFailureKind::connection_refused),
                                   std::chrono::seconds{4})) &&
      write_file(out / "error-certificate.html",
                 render_error_page(*error_page, certificate, *error_page_plan(LoadFailureKind::tls),
                                   std::nullopt)) &&
      write_file(out / "stopped.html",
                 render_error_page(*error_page, crashed, ondrava::shell::stopped_page_plan(),
                                   std::nullopt));
  if (!written) {
    std::cerr << "bundle_pages_render: cannot write into " << out << "\n";
    return 1;
  }
  return 0;
}
