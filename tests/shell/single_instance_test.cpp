// The names a running program is found by on Windows, and which existing
// objects of those names a start may trust.

#include "shell/single_instance.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ondrava::shell {
namespace {

const std::string user = "S-1-5-21-1004336348-1177238915-682003330-1001";
const std::string identifier = "diz.odizuzovivoduz.edazove";
const FilePath profile = "C:\\Users\\Ana\\AppData\\Local\\diz.odizuzovivoduz.edazove";

InstanceRequest request(std::string id, std::optional<FilePath> folder) {
  return InstanceRequest{std::move(id), std::move(folder)};
}

TEST(InstanceNames, CarryTheIdentifierTheUserAndAStableHashOfTheProfile) {
  // The hash is FNV-1a over "c:/users/ana/appdata/local/diz.odizuzovivoduz.edazove",
  // worked out apart from this code; a later build must find the same name.
  EXPECT_EQ(instance_object_name(request(identifier, profile), user),
            identifier + "." + user + ".d907ad0200694301");
  // Without a profile folder the word none stands where the hash would; it cannot equal a hash,
  // which is written as 16 hex digits.
  EXPECT_EQ(instance_object_name(request(identifier, std::nullopt), user),
            identifier + "." + user + ".none");
  // The folder is lowercased before hashing, so "A" gives the hash of "a".
  EXPECT_EQ(profile_name_part(FilePath("A")), "af63dc4c8601ec8c");  // FNV-1a test vector of "a"
}

TEST(InstanceNames, OneNamePerUserAndProfileFolderWhateverItsSpelling) {
  struct Case {
    const char* what;
    InstanceRequest request;
    std::string sid;
    bool same;
  };
  // Letter case, slash direction and a trailing separator must not matter, or the same profile
  // could be opened by two programs that do not find each other. A change of user, folder or
  // identifier must give another name.
  const std::vector<Case> cases = {
      {"the same start again", request(identifier, profile), user, true},
      {"letters in another case",
       request(identifier, FilePath("c:\\users\\ana\\APPDATA\\Local\\DIZ.odizuzovivoduz.edazove")),
       user, true},
      {"forward slashes and a trailing separator",
       request(identifier, FilePath("C:/Users/Ana/AppData/Local/diz.odizuzovivoduz.edazove/")),
       user, true},
      {"another user", request(identifier, profile), user + "2", false},
      {"another profile folder",
       request(identifier, FilePath("C:\\Users\\Ana\\AppData\\Local\\other")), user, false},
      {"no profile folder", request(identifier, std::nullopt), user, false},
      {"another program", request("diz.other", profile), user, false},
  };
  const std::string reference = instance_object_name(request(identifier, profile), user);
  for (const auto& c : cases) {
    EXPECT_EQ(instance_object_name(c.request, c.sid) == reference, c.same) << c.what;
  }
}

TEST(InstanceNames, StayBoundedAndApartForLongTextAndHoldNoNamespace) {
  const std::string long_identifier(1000, 'x');
  const std::string long_sid = "S-1-5-21" + std::string(500, '7');
  // Two-byte characters across every possible cut.
  std::string wide_identifier;
  // This makes 200 bytes; a cut after an odd number of them would strand a 0xc3.
  for (int i = 0; i < 100; ++i) wide_identifier += "\xc3\xa9";
  // The first two rows, and the third and fourth, differ only in a last character behind a long
  // run of equal ones, so plain truncation would give them the same name. In the last row both
  // parts hold a backslash, which in a Windows object name ends a namespace prefix such as Global.
  const std::vector<std::pair<InstanceRequest, std::string>> inputs = {
      {request(long_identifier, profile), user},
      {request(long_identifier + "y", profile), user},
      {request(identifier, profile), long_sid},
      {request(identifier, profile), long_sid + "8"},
      {request(long_identifier, profile), long_sid},
      {request(wide_identifier, profile), user},
      {request("Global\\taken", profile), "S-1\\x"},
  };
  std::vector<std::string> names;
  for (const auto& [input, sid] : inputs) {
    const std::string name = instance_object_name(input, sid);
    SCOPED_TRACE(name);
    EXPECT_LE(name.size(), instance_name_limit);
    EXPECT_EQ(name.find('\\'), std::string::npos);
    // Whole characters only: no cut leaves a lead byte without its follower.
    for (std::size_t at = 0; at < name.size(); ++at) {
      // In these inputs 0xc3 occurs only as the first byte of the two-byte character; the rest is
      // ASCII.
      if (static_cast<unsigned char>(name[at]) == 0xc3) {
        ASSERT_LT(at + 1, name.size());
        EXPECT_EQ(static_cast<unsigned char>(name[at + 1]), 0xa9);
      }
    }
    // A second start can find the first only by computing the name again, so equal input must give
    // equal text.
    EXPECT_EQ(name, instance_object_name(input, sid)) << "not stable";
    names.push_back(name);
  }
  for (std::size_t a = 0; a < names.size(); ++a) {
    // Starting at a + 1 compares each pair once and no name with itself: 7 names give 21
    // comparisons.
    for (std::size_t b = a + 1; b < names.size(); ++b) EXPECT_NE(names[a], names[b]);
  }
}

TEST(InstanceObjects, OnlyThoseTheUserAloneCanHaveMadeAreTrusted) {
  struct Case {
    const char* what;
    ObjectSecurity security;
    std::optional<std::string> reason;  // part of it; absent: trusted
  };
  const std::string other = "S-1-5-21-1004336348-1177238915-682003330-1002";
  // The fields are the owner, whether an access list exists, and whom it lets in. On Windows an
  // empty list admits nobody while a missing one admits everybody, so the first is trusted and the
  // second is not. An entry that is not understood counts against the object. The last row guards
  // against comparing prefixes: its owner ends in 10010, the user in 1001.
  const std::vector<Case> cases = {
      {"the user's own, closed to everyone else", {user, true, {user}}, std::nullopt},
      {"the user's own with an empty access list", {user, true, {}}, std::nullopt},
      {"owned by another account", {other, true, {user}}, "owned by " + other},
      {"owned by a group the user is in", {"S-1-5-32-544", true, {user}}, "owned by S-1-5-32-544"},
      {"no owner", {std::nullopt, true, {user}}, "names no owner"},
      {"no access list", {user, false, {}}, "no access list"},
      {"open to everyone", {user, true, {user, "S-1-1-0"}}, "also lets S-1-1-0 in"},
      {"an entry that is not read", {user, true, {"an entry of kind 9"}}, "an entry of kind 9"},
      {"an owner that differs only in a longer identity", {user + "0", true, {user}}, "owned by"},
  };
  for (const auto& c : cases) {
    const auto reason = distrust_reason(c.security, user);
    // Fatal, because the check below dereferences reason whenever the row expects one.
    ASSERT_EQ(reason.has_value(), c.reason.has_value()) << c.what << ": " << reason.value_or("");
    if (c.reason) {
      EXPECT_NE(reason->find(*c.reason), std::string::npos) << c.what << ": " << *reason;
    }
  }
}

}  // namespace
}  // namespace ondrava::shell
