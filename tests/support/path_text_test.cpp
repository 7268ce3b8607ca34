/*
 * Checks the conversion between UTF-8 and UTF-16, then the POSIX and Windows path types that take
 * and return UTF-8. Well-formed text has to survive in both directions, while malformed text is
 * repaired and so cannot be recovered. Joining and splitting run through one shared template with
 * a table per platform, compared in the generic spelling with forward slashes.
 */
#include "support/path_text.hpp"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "support/file_path.hpp"

namespace ondrava {
namespace {

struct Conversion {
  const char* name;
  std::string utf8;
  std::u16string utf16;
};

// Well-formed text converts both ways unchanged.
TEST(PathText, WellFormedTextRoundTrips) {
  // A hex escape takes in every hex digit that follows, so "Pr\xC3\xA1" is kept apart from "ce".
  // U+1F600 becomes the pair D83D DE00: less 10000 it is F600, whose upper ten bits 3D and lower
  // ten bits 200 are added to D800 and DC00.
  const Conversion cases[] = {
      {"empty", "", u""},
      {"ascii with separators", "C:\\Users\\a/b.png", u"C:\\Users\\a/b.png"},
      {"two-byte",
       "Pr\xC3\xA1"
       "ce",
       u"Pr\u00E1ce"},
      {"three-byte", "\xE6\x97\xA5\xE6\x9C\xAC", u"\u65E5\u672C"},
      {"four-byte becomes a surrogate pair", "a\xF0\x9F\x98\x80z", u"a\U0001F600z"},
      {"highest code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_to_utf16<char16_t>(c.utf8), c.utf16) << c.name;
    EXPECT_EQ(utf16_to_utf8(std::u16string_view(c.utf16)), c.utf8) << c.name;
  }
}

// Malformed input never passes through: each bad unit becomes U+FFFD and the
// text after it is kept.
TEST(PathText, MalformedInputBecomesReplacementCharacters) {
  // One U+FFFD is expected per bad byte, not per sequence: E6 97 at the end gives two. utf8_lossy
  // differs, replacing such a cut sequence once.
  const struct {
    const char* name;
    std::string utf8;
    std::u16string utf16;
  } from_utf8[] = {
      {"stray continuation byte", "a\x80z", u"a\uFFFDz"},
      {"truncated sequence at the end", "a\xE6\x97", u"a\uFFFD\uFFFD"},
      {"truncated sequence before ascii", "\xE6z", u"\uFFFDz"},
      {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"invalid lead byte", "\xFF", u"\uFFFD"},
  };
  for (const auto& c : from_utf8) EXPECT_EQ(utf8_to_utf16<char16_t>(c.utf8), c.utf16) << c.name;

  const struct {
    const char* name;
    std::u16string utf16;
    std::string utf8;
  } from_utf16[] = {
      {"lone high surrogate at the end", u"a\xD800", "a\xEF\xBF\xBD"},
      {"high surrogate before a letter", u"\xD800z", "\xEF\xBF\xBDz"},
      {"lone low surrogate", u"\xDC00z", "\xEF\xBF\xBDz"},
      {"reversed pair", u"\xDC00\xD800", "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : from_utf16) {
    EXPECT_EQ(utf16_to_utf8(std::u16string_view(c.utf16)), c.utf8) << c.name;
  }
}

TEST(FilePath, KeepsItsUtf8Text) {
  const std::string text =
      "/tmp/\xC5\xBElu\xC5\xA5ou\xC4\x8Dk\xC3\xBD/k\xC5\xAF\xC5\x88 \xF0\x9F\x98\x80.png";
  for (const auto& path : {PosixFilePath(text), PosixFilePath::from_native(text)}) {
    EXPECT_EQ(path.utf8(), text);
    EXPECT_EQ(path.filename().utf8(), "k\xC5\xAF\xC5\x88 \xF0\x9F\x98\x80.png");
  }
  const WindowsFilePath wide(text);
  EXPECT_EQ(wide.native().size(), 25u);  // a unit per letter, a surrogate pair for the emoji
  EXPECT_EQ(wide.utf8(), text);
  EXPECT_EQ(wide.filename().utf8(), "k\xC5\xAF\xC5\x88 \xF0\x9F\x98\x80.png");
}

// Joining, parent and file name in both spellings; Windows also accepts '/'.
struct PathCase {
  const char* left;
  const char* right;
  const char* joined;  // generic spelling
  const char* parent;  // of the joined path
  const char* name;    // of the joined path
};

template <typename Path, std::size_t N>
void check_paths(const PathCase (&cases)[N], const char* spelling) {
  for (const auto& c : cases) {
    // Parent and name are taken from the joined path, so an absolute right side shows up in both.
    const Path joined = Path(c.left) / Path(c.right);
    const std::string what = std::string(spelling) + ": " + c.left + " / " + c.right;
    EXPECT_EQ(joined.generic_utf8(), c.joined) << what;
    EXPECT_EQ(joined.parent_path().generic_utf8(), c.parent) << what;
    EXPECT_EQ(joined.filename().generic_utf8(), c.name) << what;
  }
}

TEST(FilePath, JoinsAndSplitsLikeThePlatform) {
  // An absolute right side replaces the left, and the root is its own parent with an empty name. A
  // backslash is an ordinary character here, so b\c is one name.
  const PathCase posix[] = {
      {"/home/u", "Desktop", "/home/u/Desktop", "/home/u", "Desktop"},
      {"/home/u/", "a/b", "/home/u/a/b", "/home/u/a", "b"},
      {"", "rel", "rel", "", "rel"},
      {"/home/u", "/etc/x", "/etc/x", "/etc", "x"},
      {"/", "bin", "/bin", "/", "bin"},
      {"/", "", "/", "/", ""},
      {"a", "b\\c", "a/b\\c", "a", "b\\c"},
  };
  check_paths<PosixFilePath>(posix, "posix");
  EXPECT_EQ(PosixFilePath("x").parent_path().utf8(), "");

  // A right side with a root but no drive keeps the left drive: C:\Users joined with \x is C:/x.
  // After a bare C: no separator is added, because C:x.exe is relative to the drive's current
  // folder and C:\x.exe is not.
  const PathCase windows[] = {
      {"C:\\Users\\u", "AppData", "C:/Users/u/AppData", "C:/Users/u", "AppData"},
      {"C:\\Users\\u\\", "a/b", "C:/Users/u/a/b", "C:/Users/u/a", "b"},
      {"C:\\Users", "D:\\x", "D:/x", "D:/", "x"},
      {"C:\\Users", "\\x", "C:/x", "C:/", "x"},
      {"C:\\", "x.exe", "C:/x.exe", "C:/", "x.exe"},
      {"C:", "x.exe", "C:x.exe", "C:", "x.exe"},
      {"\\\\srv\\share", "f", "//srv/share/f", "//srv/share", "f"},
  };
  check_paths<WindowsFilePath>(windows, "windows");
  EXPECT_EQ(WindowsFilePath("C:\\a").native(), L"C:\\a");
  // The table cannot tell which separator a join writes, since the generic spelling hides it.
  EXPECT_EQ((WindowsFilePath("C:\\a") / WindowsFilePath("b")).native(), L"C:\\a\\b");
}

}  // namespace
}  // namespace ondrava
