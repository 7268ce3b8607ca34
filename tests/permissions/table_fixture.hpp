#pragma once

#include <utility>

#include <gtest/gtest.h>

#include "permissions/check_call.hpp"

namespace ondrava::permissions::testing {

// The compiled-in table, built once for the whole test program.
inline const PermissionTable& table() {
  static const PermissionTable built = [] {
    auto result = build_permission_table();
    EXPECT_TRUE(result.has_value()) << result.error().description;
    return result ? std::move(*result) : PermissionTable{};
  }();
  return built;
}

}  // namespace ondrava::permissions::testing
