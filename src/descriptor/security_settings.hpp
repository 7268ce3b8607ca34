#pragma once

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/file_path.hpp"

namespace ondrava {

// A content security policy: one policy text, or directive name to sources.
using ContentPolicy = std::variant<std::string, std::map<std::string, std::vector<std::string>>>;

struct FileSchemeAllowList {
  std::vector<FilePath> allow;
  friend bool operator==(const FileSchemeAllowList&, const FileSchemeAllowList&) = default;
};
struct FileSchemeAllowDeny {
  std::vector<FilePath> allow;
  std::vector<FilePath> deny;
  friend bool operator==(const FileSchemeAllowDeny&, const FileSchemeAllowDeny&) = default;
};
using FileSchemePaths = std::variant<FileSchemeAllowList, FileSchemeAllowDeny>;

struct DirectBridge {
  friend bool operator==(const DirectBridge&, const DirectBridge&) = default;
};
struct IsolatedBridge {
  FilePath isolation_dir;
  friend bool operator==(const IsolatedBridge&, const IsolatedBridge&) = default;
};
using BridgePattern = std::variant<DirectBridge, IsolatedBridge>;

// Either the flag, or the names of the directives to leave untouched.
using PolicyUntouched = std::variant<bool, std::vector<std::string>>;

// One HTTP header the shell adds to every local content answer.
struct ResponseHeader {
  std::string name;
  std::string value;
  friend bool operator==(const ResponseHeader&, const ResponseHeader&) = default;
};

struct SecuritySettings {
  std::optional<ContentPolicy> content_policy;
  std::optional<ContentPolicy> dev_content_policy;
  bool freeze_prototype = false;
  PolicyUntouched policy_untouched = false;
  bool file_scheme_enabled = false;
  FileSchemePaths file_scheme_paths = FileSchemeAllowList{};
  BridgePattern bridge_pattern = DirectBridge{};
  std::vector<nlohmann::json> inline_capabilities;
  std::optional<std::vector<ResponseHeader>> response_headers;

  friend bool operator==(const SecuritySettings&, const SecuritySettings&) = default;
};

}  // namespace ondrava
