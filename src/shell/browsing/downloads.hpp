#pragma once

// Naming and opening downloaded files. The name a server suggests is untrusted
// input; the file is always new, never one that was there before.

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/system_services.hpp"
#include "support/file_path.hpp"
#include "support/result.hpp"

namespace ondrava::shell {

// The folder downloads go to: the user's download folder, else "Downloads" in
// the home folder (the name the desktop would give it), created on first use.
// Without either there is none: a shared folder such as the temporary one
// would let another user choose where the files land.
Result<FilePath> download_folder(const SystemServices& system);

// A plain file name made from the server's suggestion: no folder parts, no
// control characters, no leading dots or trailing dots and spaces, short
// enough that the engine's in-progress suffix still fits the file system's
// 255 bytes, with the extension kept. Nothing usable gives "download".
std::string safe_download_name(std::string_view suggested);

// The first of "name.ext", "name (2).ext", "name (3).ext", ... for which
// `exists` says no, trying at most `max_candidates` names; nullopt when all
// are taken. `name` must come from safe_download_name.
std::optional<std::string> free_download_name(std::string_view name,
                                              const std::function<bool(std::string_view)>& exists,
                                              std::size_t max_candidates = 1000);

// Whether "Open" may hand a finished download of this media type to the
// desktop's default application. Types that the desktop would run as a
// program or an installer are only shown in their folder.
bool may_open_download(std::string_view media_type);

// The window's list of downloads keeps this many rows at most, so that a day
// of downloads never squeezes the page out of the window.
inline constexpr std::size_t max_download_rows = 3;

enum class DownloadProgress { running, ended };  // ended: finished, failed or cancelled

// Which rows (by index, oldest first in `rows`) give way before a new download
// is added: the oldest ended ones, until the new one fits. A running download
// always keeps its row, and with it its Cancel button.
std::vector<std::size_t> rows_giving_way(std::span<const DownloadProgress> rows);

}  // namespace ondrava::shell
