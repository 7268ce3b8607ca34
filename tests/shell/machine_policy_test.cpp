/*
 * Checks how a machine policy value becomes an on or off switch. policy_switch does the strict
 * reading and returns an error for what it does not understand; read_policy_switch turns that
 * error into "off" and keeps the message in ignored so that it can be reported.
 */
#include "shell/machine_policy.hpp"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace ondrava::shell {
namespace {

using Kind = PolicyValue::Kind;

// An absent expected value means that the reading must fail, which is different from reading
// false.
struct Case {
  Kind kind;
  std::string text;
  std::optional<bool> expected;  // absent: not understood
};

TEST(MachinePolicy, SwitchValues) {
  // Surrounding white space is ignored, but what remains must be exactly "1" or "0", so "01" and
  // "1 1" fail. The embedded NUL needs the explicit length 2, or the string would end after the
  // "1".
  const Case cases[] = {
      {Kind::number, "1", true},
      {Kind::number, "0", false},
      {Kind::text, "1", true},
      {Kind::text, "0", false},
      {Kind::text, " 1\t", true},
      {Kind::text, "\r\n0 ", false},
      // Numbers other than 0 and 1 may mean something in a later version.
      {Kind::number, "2", std::nullopt},
      {Kind::number, "4294967295", std::nullopt},
      {Kind::text, "", std::nullopt},
      {Kind::text, "   ", std::nullopt},
      {Kind::text, "true", std::nullopt},
      {Kind::text, "yes", std::nullopt},
      {Kind::text, "01", std::nullopt},
      {Kind::text, "1 1", std::nullopt},
      {Kind::text, std::string("1\0", 2), std::nullopt},
      {Kind::other, "REG_BINARY", std::nullopt},
  };
  for (const Case& test_case : cases) {
    auto read = policy_switch(single_sign_on_policy, {test_case.kind, test_case.text});
    if (test_case.expected) {
      ASSERT_TRUE(read) << "'" << test_case.text << "': " << read.error().description;
      EXPECT_EQ(*read, *test_case.expected) << "'" << test_case.text << "'";
    } else {
      // The streamed message is evaluated only if the assertion fails, and then read does hold a
      // value to print.
      ASSERT_FALSE(read) << "'" << test_case.text << "' read as " << *read;
      EXPECT_NE(read.error().description.find("SingleSignOnWithWindowsAccount"), std::string::npos)
          << read.error().description;
    }
  }
}

// Both cases leave the switch off; only ignored tells an unset policy from a mistyped one.
TEST(MachinePolicy, AbsentIsOffAndNotUnderstoodIsOffWithAReport) {
  EXPECT_FALSE(read_policy_switch(single_sign_on_policy, std::nullopt).on);
  EXPECT_FALSE(read_policy_switch(single_sign_on_policy, std::nullopt).ignored);

  const PolicySwitch on = read_policy_switch(single_sign_on_policy, PolicyValue{Kind::number, "1"});
  EXPECT_TRUE(on.on);
  EXPECT_FALSE(on.ignored);

  const PolicySwitch odd =
      read_policy_switch(single_sign_on_policy, PolicyValue{Kind::text, "enabled"});
  EXPECT_FALSE(odd.on);
  ASSERT_TRUE(odd.ignored);
  EXPECT_EQ(*odd.ignored,
            "the machine policy SingleSignOnWithWindowsAccount is \"enabled\", not 1 (on) or 0 "
            "(off); it is ignored");
}

TEST(MachinePolicy, ReportShowsABoundedPrintableValue) {
  // Over 300 characters ending in a terminal escape sequence: the error must contain no escape
  // byte and stay below 160 characters.
  const std::string long_value = std::string(300, 'x') + "\x1b[2J";
  auto read = policy_switch(single_sign_on_policy, {Kind::text, long_value});
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().description.find('\x1b'), std::string::npos);
  EXPECT_LT(read.error().description.size(), 160u);
}

}  // namespace
}  // namespace ondrava::shell
