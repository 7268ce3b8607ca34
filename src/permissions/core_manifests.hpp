#pragma once

#include <map>
#include <string>

#include "permissions/permission_table.hpp"

namespace ondrava::permissions {

// The catalogue of the shell's command groups: "core" (whose default set names
// the default set of every group) and "core:<group>" for each of the nine
// groups, each holding an allow and a deny permission per command. Nothing
// reads it at run time; it documents where the table's content comes from.
std::map<std::string, PermissionManifest> build_core_manifests();

}  // namespace ondrava::permissions
