/*
 * Picks which installed web engine runtime to load and words the message for when there is none.
 * Version text is parsed into four numbers so that candidates compare by number, not by spelling.
 * The search walks the channels in the given order and returns a copy of the winner, or nothing.
 * The functions share no mutable state.
 */
#include "window/engine_runtime.hpp"

#include <algorithm>
#include <charconv>

namespace ondrava {

std::optional<EngineVersion> parse_engine_version(std::string_view text) {
  if (auto space = text.find(' '); space != std::string_view::npos) text = text.substr(0, space);
  EngineVersion version;
  std::size_t index = 0;
  const char* at = text.data();
  const char* end = text.data() + text.size();
  for (;;) {
    // An empty part stops here, as in "143..3650.58" or text that ends after a dot.
    if (at == end || *at < '0' || *at > '9') return std::nullopt;
    auto [next, error] = std::from_chars(at, end, version.parts[index]);
    // A part too large for 32 bits is refused, not wrapped.
    if (error != std::errc{}) return std::nullopt;
    at = next;
    if (++index == version.parts.size()) break;
    if (at == end || *at != '.') return std::nullopt;
    ++at;
  }
  // A fifth part, as in "1.2.3.4.5", leaves ".5" unread and is refused.
  if (at != end) return std::nullopt;
  return version;
}

std::string engine_version_text(const EngineVersion& version) {
  std::string text;
  for (std::size_t index = 0; index < version.parts.size(); ++index) {
    if (index > 0) text += '.';
    text += std::to_string(version.parts[index]);
  }
  return text;
}

std::string_view engine_channel_product_code(EngineChannel channel) {
  switch (channel) {
    case EngineChannel::stable:
      return "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
    case EngineChannel::beta:
      return "{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}";
    case EngineChannel::dev:
      return "{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}";
    case EngineChannel::canary:
      return "{65C35B14-6C1D-4122-AC46-7148CC9D6497}";
  }
  return {};
}

std::array<EngineChannel, 4> engine_channel_order(std::optional<std::string_view> preference) {
  auto order = engine_channels;
  if (preference && *preference == "1") std::reverse(order.begin(), order.end());
  return order;
}

namespace {

std::optional<EngineVersion> candidate_version(const EngineCandidate& candidate) {
  // A registered version that does not parse rules the candidate out; the folder name is not tried
  // instead.
  if (!candidate.version.empty()) return parse_engine_version(candidate.version);
  std::string_view folder = candidate.folder;
  // Without this, a folder ending in "\143.0.3650.58\" would give an empty last component.
  while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/'))
    folder.remove_suffix(1);
  auto slash = folder.find_last_of("\\/");
  return parse_engine_version(slash == std::string_view::npos ? folder : folder.substr(slash + 1));
}

}  // namespace

std::optional<EngineCandidate> choose_engine_runtime(const std::vector<EngineCandidate>& candidates,
                                                     const std::array<EngineChannel, 4>& order,
                                                     bool per_user_allowed) {
  for (EngineChannel channel : order) {
    // Scope is nested inside channel, so a per-user runtime of an earlier channel beats a
    // per-machine one of a later channel.
    for (EngineInstallScope scope :
         {EngineInstallScope::per_machine, EngineInstallScope::per_user}) {
      if (scope == EngineInstallScope::per_user && !per_user_allowed) continue;
      const EngineCandidate* best = nullptr;
      std::optional<EngineVersion> best_version;
      for (const auto& candidate : candidates) {
        if (candidate.channel != channel || candidate.scope != scope || candidate.folder.empty())
          continue;
        auto version = candidate_version(candidate);
        if (!version || *version < minimum_engine_version) continue;
        // On equal versions the candidate listed first stays. `best_version` is set whenever
        // `best` is, so reading it here is valid.
        if (best == nullptr || *version > *best_version) {
          best = &candidate;
          best_version = version;
        }
      }
      if (best != nullptr) return *best;
    }
  }
  return std::nullopt;
}

std::string missing_engine_dialog_text() {
  const std::string address(engine_download_address);
  return "Could not find the WebView2 Runtime.\n\nMake sure it is installed or download it from <a "
         "href=\"" +
         address + "\">" + address +
         "</a>\n\nYou may have it installed on another user account, but it is not available for "
         "this one.";
}

}  // namespace ondrava
