/*
 * Checks the program's path helpers, its version text, the splitting of a command line and the way
 * documents are handed to other programs. Global overrides replace the program's own path, the
 * version reader, the registry store and the final open call, so the tests can state exact results
 * and start no program. Overrides are lifted again after use, since later tests in the process
 * would see them.
 */
#include "app/app_paths.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/shell/folders.h"
#include "platform/shell/registry.h"
#include "platform/shell/shell_open.h"
#include "platform/shell/version_info.h"
#include "tests/shell/shell_test_support.h"

namespace {

TEST(AppPaths, PathRoutinesOnPosixPaths) {
  EXPECT_EQ(AddTrailingBackslash("/books"), "/books/");
  EXPECT_EQ(AddTrailingBackslash("/books/"), "/books/");
  EXPECT_EQ(AddTrailingBackslash(""), "");
  EXPECT_EQ(AddTrailingBackslash("/books\\"), "/books\\/");  // "\" does not count here
  struct Case {
    const char* path;
    const char* name;
  } const kCases[] = {
      {"/b/notes.2024.ovx", "notes.2024"}, {"/b/.ovx", ""},       {"/b/", ""},
      {"book.ovx", "book"},                {"/b/README", "README"}, {"C:book.ovx", "C:book"},
      {"/a.d/file", "file"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    // The name is cut at its last dot, so notes.2024.ovx keeps notes.2024, and a dot in a folder
    // name does not count.
    EXPECT_EQ(ExtractFileNameNoExt(c.path), c.name);
  }
  OverrideProgramFile("/opt/prog/reader");
  EXPECT_EQ(GetModulePath(), "/opt/prog/reader");
  EXPECT_EQ(AppFilePath("log.txt"), "/opt/prog/log.txt");
  // An empty name gives the folder itself with its slash.
  EXPECT_EQ(AppFilePath(""), "/opt/prog/");
  OverrideProgramFile(std::nullopt);
  EXPECT_EQ(GetTempDirectory().back(), '/');
  EXPECT_FALSE(GetCommonAppDataDir().empty());
  EXPECT_NE(GetCommonAppDataDir().back(), '/');
}

TEST(AppPaths, VersionText) {
  struct Case {
    const char* what;
    std::function<bool(TFileVersion&)> reader;
    const char* text;
  } const kCases[] = {
      {"release", [](TFileVersion& v) { v = {2, 5, 7, 300, false}; return true; }, "2.5.7 "},
      {"pre-release", [](TFileVersion& v) { v = {2, 5, 7, 300, true}; return true; }, "2.5.7 Beta"},
      {"no version", [](TFileVersion&) { return false; }, "0.0.0 "},
      {"failing read", [](TFileVersion&) -> bool { throw std::runtime_error("bad resource"); }, "INVALID"},
      {"largest numbers", [](TFileVersion& v) { v = {65535, 65535, 65535, 65535, false}; return true; },
       "65535.65535.65535 "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    SetVersionReader(c.reader);
    // The fourth number does not appear. A release ends in a blank where a pre-release has its
    // word, and an exception from the reader becomes the text INVALID instead of reaching the
    // caller.
    EXPECT_EQ(GetVersionString(), c.text);
  }
  SetVersionReader(nullptr);
  uint16_t major, minor, release, build;
  bool beta;
  GetBuildInfo(major, minor, release, build, beta);
  EXPECT_EQ(GetVersionString(), std::to_string(major) + "." + std::to_string(minor) + "." +
                                    std::to_string(release) + " " + (beta ? "Beta" : ""));
}

TEST(AppPaths, HasPrefixAndFirstParam) {
  EXPECT_TRUE(HasPrefix("AcroRd32", "acro", true));
  EXPECT_FALSE(HasPrefix("AcroRd32", "acro", false));
  EXPECT_TRUE(HasPrefix("x", "", false));
  EXPECT_FALSE(HasPrefix("ac", "acro", true));
  struct Case {
    const char* line;
    const char* arg;
    const char* rest;
  } const kCases[] = {
      {"\"C:\\Program Files\\Viewer\\viewer.exe\" /p \"%1\"", "C:\\Program Files\\Viewer\\viewer.exe", " /p \"%1\""},
      {"   \"\" viewer.exe /x", "viewer.exe", " /x"},
      {"\t\"\"\"\"plain", "plain", ""},
      {"a\"b c\"d e", "ab cd", " e"},
      {"\"unclosed rest of line", "unclosed rest of line", ""},
      {"", "", ""},
      {"   ", "", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    std::string rest = "untouched";
    // Quotes group blanks and are dropped, even inside a word: a"b c"d gives ab cd. Empty quoted
    // pairs before the first word are skipped, the rest keeps its leading blank, and rest is
    // overwritten even when nothing follows.
    EXPECT_EQ(ExtractFirstParam(c.line, rest), c.arg);
    EXPECT_EQ(rest, c.rest);
  }
}

class ShellRoutines : public ::testing::Test {
 protected:
  void SetUp() override {
    SetRegistryStoreFile(dir_ / "registry.reg");
    OverrideProgramFile("/opt/prog/reader");
    // Records target, parameters and folder joined by | instead of starting anything; true reports
    // success.
    SetShellOpenHook([this](const std::string& t, const std::string& p, const std::string& d) {
      opened_.push_back(t + "|" + p + "|" + d);
      return true;
    });
  }
  void TearDown() override {
    SetShellOpenHook(nullptr);
    OverrideProgramFile(std::nullopt);
    SetRegistryStoreFile("");
  }
  void Register(const std::string& key, const std::string& value) {
    TRegistry registry;
    registry.SetRootKey(HKEY_CLASSES_ROOT);
    // A failed ASSERT leaves only this helper, not the calling test.
    ASSERT_TRUE(registry.OpenKey(key, true));
    registry.WriteString("", value);
  }
  TScratchDir dir_;
  std::vector<std::string> opened_;
};

TEST_F(ShellRoutines, ShellOpenWorksInTheProgramsFolder) {
  ShellOpen("https://example.org/", "");
  EXPECT_EQ(opened_, std::vector<std::string>{"https://example.org/||/opt/prog"});
}

TEST_F(ShellRoutines, AssociatedExeFollowsClassAndCurVer) {
  EXPECT_EQ(GetAssociatedExe("pdf"), "");
  Register(".pdf", "  AcroExch.Document  ");
  Register("AcroExch.Document\\CurVer", "AcroExch.Document.7");
  Register("AcroExch.Document.7\\shell\\open\\command", " \"/opt/Adobe/AcroRd32\" \"%1\" ");
  // The lookup goes from .pdf to its class with the blanks trimmed, on through CurVer to
  // AcroExch.Document.7, and takes the first word of that class's open command.
  EXPECT_EQ(GetAssociatedExe("pdf"), "/opt/Adobe/AcroRd32");
  EXPECT_EQ(GetAssociatedExe(".pdf"), "/opt/Adobe/AcroRd32");
  Register(".txt", "");
  Register(".txt\\shell\\open\\command", "/usr/bin/editor %1");  // an empty class is the extension
  EXPECT_EQ(GetAssociatedExe("txt"), "/usr/bin/editor");
}

TEST_F(ShellRoutines, DocumentAtPageAsksTheViewerItKnows) {
  OpenDocumentAtPage("/b/guide.pdf", 0);  // page 0 never reads the store
  EXPECT_EQ(opened_.back(), "/b/guide.pdf||/opt/prog");
  OpenDocumentAtPage("/b/guide.pdf", 4);  // no viewer registered
  EXPECT_EQ(opened_.back(), "/b/guide.pdf||/opt/prog");
  Register(".pdf", "Acro");
  Register("Acro\\shell\\open\\command", "\"/opt/a/AcroRd32.exe\" \"%1\"");
  OpenDocumentAtPage("/b/guide.pdf", 4);
  // The argument form depends on the program found: this one takes the page before the file, the
  // next one takes the file first and then -n with the page.
  EXPECT_EQ(opened_.back(), "/opt/a/AcroRd32.exe|/A \"page=4\" \"/b/guide.pdf\"|/opt/prog");
  // Overwriting the command must take effect at once, so the lookup may not keep the earlier
  // answer.
  Register("Acro\\shell\\open\\command", "/opt/f/FoxitReader %1");
  OpenDocumentAtPage("/b/guide.pdf", 12);
  EXPECT_EQ(opened_.back(), "/opt/f/FoxitReader|\"/b/guide.pdf\" -n 12|/opt/prog");
}

}  // namespace
