#include "shell/browsing/downloads.hpp"

#include <array>

#include "support/text.hpp"

namespace ondrava::shell {

namespace {

// NAME_MAX of common file systems is 255 bytes, but the engines write a
// download under its name plus a suffix of their own (".wkdownload",
// ".crdownload") until it is complete: a name that fits only without that
// suffix fails with "File name too long" and the file is lost.
constexpr std::size_t in_progress_suffix_room = 16;
constexpr std::size_t max_name_bytes = 255 - in_progress_suffix_room;

bool is_control(unsigned char c) {
  return c < 0x20 || c == 0x7F;
}

// Splits "report.final.csv" into "report.final" and ".csv"; a name whose only
// dot leads has no extension.
std::pair<std::string_view, std::string_view> split_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {name, {}};
  return {name.substr(0, dot), name.substr(dot)};
}

}  // namespace

Result<FilePath> download_folder(const SystemServices& system) {
  if (auto folder = system.user_directory(UserDirectory::downloads)) return *folder;
  if (auto home = system.user_directory(UserDirectory::home)) return *home / "Downloads";
  return fail("there is no download folder and no home folder to make one in");
}

std::string safe_download_name(std::string_view suggested) {
  // Only the last path segment, whichever separator the server used.
  const std::size_t separator = suggested.find_last_of("/\\");
  if (separator != std::string_view::npos) suggested.remove_prefix(separator + 1);

  std::string name;
  name.reserve(suggested.size());
  for (char c : suggested) {
    if (!is_control(static_cast<unsigned char>(c))) name += c;
  }
  // Leading dots would hide the file; trailing dots and spaces are dropped by
  // other systems and confuse the extension.
  const std::size_t first = name.find_first_not_of(". ");
  if (first == std::string::npos) return "download";
  name.erase(0, first);
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  if (name.empty()) return "download";

  if (name.size() > max_name_bytes) {
    auto [stem, extension] = split_extension(name);
    if (extension.size() > 32) extension = {};  // not a real extension
    const std::size_t keep =
        text::utf8_boundary_at_or_before(stem, max_name_bytes - extension.size());
    name = std::string(stem.substr(0, keep)) + std::string(extension);
  }
  return name;
}

std::optional<std::string> free_download_name(std::string_view name,
                                              const std::function<bool(std::string_view)>& exists,
                                              std::size_t max_candidates) {
  if (max_candidates == 0) return std::nullopt;
  if (!exists(name)) return std::string(name);
  const auto [stem, extension] = split_extension(name);
  for (std::size_t number = 2; number <= max_candidates; ++number) {
    const std::string suffix = " (" + std::to_string(number) + ")";
    // The numbered name must fit as well: the stem gives way, not the number.
    const std::size_t room = max_name_bytes - suffix.size() - extension.size();
    const std::size_t keep =
        stem.size() <= room ? stem.size() : text::utf8_boundary_at_or_before(stem, room);
    std::string candidate = std::string(stem.substr(0, keep)) + suffix + std::string(extension);
    if (!exists(candidate)) return candidate;
  }
  return std::nullopt;
}

std::vector<std::size_t> rows_giving_way(std::span<const DownloadProgress> rows) {
  std::vector<std::size_t> removed;
  std::size_t kept = rows.size();
  for (std::size_t i = 0; i < rows.size() && kept + 1 > max_download_rows; ++i) {
    if (rows[i] != DownloadProgress::ended) continue;
    removed.push_back(i);
    --kept;
  }
  return removed;
}

bool may_open_download(std::string_view media_type) {
  static constexpr std::array<std::string_view, 16> runnable{
      "application/x-desktop",
      "application/x-executable",
      "application/x-sharedlib",
      "application/x-pie-executable",
      "application/x-shellscript",
      "application/x-sh",
      "application/x-csh",
      "application/x-perl",
      "application/x-python",
      "application/x-ms-dos-executable",
      "application/x-msdownload",
      "application/x-msi",
      "application/vnd.appimage",
      "application/x-deb",
      "application/vnd.debian.binary-package",
      "application/x-rpm",
  };
  if (media_type.empty()) return false;  // unknown: the folder is the safe place
  for (std::string_view type : runnable) {
    if (media_type == type) return false;
  }
  return true;
}

}  // namespace ondrava::shell
