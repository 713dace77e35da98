/*
 * Checks the shell helpers for language names, file versions, opening documents and standard
 * folders. The tests steer them through environment variables, hooks and overrides, which belong
 * to the whole process, so a value left behind would reach the tests that follow.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/shell/folders.h"
#include "platform/shell/locale_info.h"
#include "platform/shell/shell_open.h"
#include "platform/shell/version_info.h"

namespace {

// Covers a bare language, a codeset or modifier after the name, and a hyphen as separator. The
// unknown xx_YY falls back to ENU, as C and POSIX do.
TEST(LocaleInfo, AbbreviatesAsThePlatformDoes) {
  struct Case {
    const char* lang;
    const char* name;
  } const kCases[] = {
      {"zh_CN.UTF-8", "CHS"}, {"zh_TW.UTF-8", "CHT"}, {"zh_SG", "ZHI"},    {"zh", "CHS"},
      {"en_US.UTF-8", "ENU"}, {"en_GB", "ENG"},       {"de_DE@euro", "DEU"}, {"pt_BR", "PTB"},
      {"C", "ENU"},           {"POSIX", "ENU"},       {"xx_YY", "ENU"},      {"ru-RU", "RUS"},
  };
  const char* saved = std::getenv("LANG");
  // The value is copied because the pointer from getenv may not survive the setenv calls below.
  std::string saved_lang = saved ? saved : "";
  // Both variables would take precedence over LANG and hide the cases of the table.
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.lang);
    setenv("LANG", c.lang, 1);
    EXPECT_EQ(LocaleAbbrevLanguageName(), c.name);
  }
  setenv("LC_ALL", "zh_CN.UTF-8", 1);  // LC_ALL wins
  setenv("LANG", "en_US.UTF-8", 1);
  EXPECT_EQ(LocaleAbbrevLanguageName(), "CHS");
  unsetenv("LC_ALL");
  if (saved) setenv("LANG", saved_lang.c_str(), 1);
  else unsetenv("LANG");
}

TEST(VersionInfo, ComesFromTheBuildUnlessReplaced) {
  TFileVersion v;
  EXPECT_TRUE(ReadFileVersion(v));
  EXPECT_GE(v.Major, 1);
  // The hook sets only Major. Minor must then read 0 even though v still holds the numbers of the
  // first read.
  SetVersionReader([](TFileVersion& out) {
    out.Major = 2;
    return true;
  });
  EXPECT_TRUE(ReadFileVersion(v));
  EXPECT_EQ(v.Major, 2);
  EXPECT_EQ(v.Minor, 0);  // the reader starts from zeros
  SetVersionReader(nullptr);
}

TEST(ShellOpen, SplitsParametersWithoutAShellAndUsesTheHook) {
  // Quotes group words and are dropped from the result.
  EXPECT_EQ(SplitCommandLine("/A \"page=3\" \"/b/my file.pdf\""),
            (std::vector<std::string>{"/A", "page=3", "/b/my file.pdf"}));
  // Semicolons and $( ) stay plain characters, and runs of spaces yield no empty parameters.
  EXPECT_EQ(SplitCommandLine("  a;rm -rf x  $(y) "), (std::vector<std::string>{"a;rm", "-rf", "x", "$(y)"}));
  EXPECT_TRUE(SplitCommandLine("").empty());
  std::string seen;
  SetShellOpenHook([&seen](const std::string& t, const std::string& p, const std::string& d) {
    seen = t + "|" + p + "|" + d;
    return true;
  });
  EXPECT_TRUE(ShellExecuteOpen("https://example.org/", "", "/opt"));
  EXPECT_EQ(seen, "https://example.org/||/opt");
  // With the hook gone, an empty target must be refused.
  SetShellOpenHook(nullptr);
  EXPECT_FALSE(ShellExecuteOpen("", "", ""));
}

TEST(Folders, ProgramAndUserFolders) {
  EXPECT_EQ(ProgramFile().front(), '/');
  OverrideProgramFile("/opt/reader/bookreader");
  EXPECT_EQ(ProgramFile(), "/opt/reader/bookreader");
  // An empty optional lifts the override, so the real program path shows again.
  OverrideProgramFile(std::nullopt);
  EXPECT_NE(ProgramFile(), "/opt/reader/bookreader");
  setenv("XDG_DATA_HOME", "/tmp/xdg-data-test", 1);
  EXPECT_EQ(UserDataFolder(), "/tmp/xdg-data-test");
  unsetenv("XDG_DATA_HOME");
}

// The temporary folder is the user's own: the runtime folder, else one in the user's cache,
// never the /tmp that every user shares.
TEST(Folders, TempFolderIsPerUser) {
  const char* old_runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string saved = old_runtime ? old_runtime : "";
  const char* old_tmp = std::getenv("TMPDIR");
  const std::string saved_tmp = old_tmp ? old_tmp : "";
  // TMPDIR points at the shared folder on purpose: no expected result below follows it.
  setenv("TMPDIR", "/tmp", 1);
  setenv("XDG_CACHE_HOME", "/home/reader/.cache", 1);
  // An absolute runtime folder is taken without its trailing slash. Unset, empty and relative
  // values all lead to the cache folder.
  const struct {
    const char* runtime;  // nullptr: unset
    std::string expected;
  } kCases[] = {
      {"/run/user/1000/", "/run/user/1000"},
      {nullptr, "/home/reader/.cache/bookreader/tmp"},
      {"", "/home/reader/.cache/bookreader/tmp"},
      {"relative/dir", "/home/reader/.cache/bookreader/tmp"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.runtime ? c.runtime : "(unset)");
    if (c.runtime) setenv("XDG_RUNTIME_DIR", c.runtime, 1); else unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(TempFolder(), c.expected);
  }
  unsetenv("XDG_CACHE_HOME");
  if (old_runtime) setenv("XDG_RUNTIME_DIR", saved.c_str(), 1); else unsetenv("XDG_RUNTIME_DIR");
  if (old_tmp) setenv("TMPDIR", saved_tmp.c_str(), 1); else unsetenv("TMPDIR");
}

}  // namespace
