// The edition chosen by the locale: the Chinese language file written to the temporary folder,
// the main window translated with it, and the links of each edition.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <gtest/gtest.h>

#include "app/locale_edition.h"
#include "app/main_form.h"
#include "platform/rtl/code_page.h"
#include "platform/rtl/exceptions.h"
#include "platform/vcl/actions.h"
#include "platform/vcl/menus.h"
#include "tests/app/app_test_env.h"
#include "tests/app/edition_test_env.h"

namespace {

namespace fs = std::filesystem;

// The read is binary, so CR LF pairs reach the comparisons unchanged. A file that cannot be opened
// gives an empty string, which the callers then see as a mismatch.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The stream is a temporary: it is flushed and closed when the statement ends, so the next line
// can already read or replace the file.
void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Lines of a CR LF text; the last one must be closed too.
std::vector<std::string> CrLfLines(const std::string& text, bool* all_closed) {
  std::vector<std::string> lines;
  size_t start = 0;
  *all_closed = true;
  // "a\r\nb\r\n" gives {a, b} with no empty line after the last CR LF, since start then equals the
  // size. "a\r\nb" gives the same two lines but clears all_closed. Empty text gives no lines and
  // counts as closed.
  while (start < text.size()) {
    const size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      *all_closed = false;
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// Keeps the edition's process-wide state apart between tests: each starts and ends in the standard
// edition, with a runtime folder of its own where the language file is expected.
class LocaleEditionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseStandardEdition();
    temp_ = apptest::HomeDir() + "/tmp-" + std::to_string(++count_);
    fs::create_directories(temp_);
    temp_dir_.emplace("XDG_RUNTIME_DIR", temp_);
  }
  void TearDown() override {
    locale_.reset();
    temp_dir_.reset();
    UseStandardEdition();
  }
  void SetLocale(const std::string& locale) {
    // The old guard goes before the new one is made, so two overrides of LC_ALL never overlap.
    locale_.reset();
    locale_.emplace("LC_ALL", locale);
  }
  std::string LanguageFile() const { return temp_ + "/daroderar/cn.lng"; }

  std::string temp_;
  apptest::OpenedTargets opened_;
  std::optional<apptest::ScopedEnv> temp_dir_;
  std::optional<apptest::ScopedEnv> locale_;
  // Static because GoogleTest builds a new fixture object for every test; a plain member would
  // start again at 0 and all tests of one process would share the folder tmp-1.
  static inline int count_ = 0;
};

TEST_F(LocaleEditionTest, OtherLocalesKeepTheStandardEdition) {
  // Copied before any locale is applied. The loop does not reset the edition between locales, so a
  // link changed by one of them also fails the rounds after it.
  const std::string home = HomePageUrl, contact = ContactUrl, credit = CreditLineText;
  for (const char* locale : {"zh_TW.UTF-8", "zh_HK.UTF-8", "en_US.UTF-8", "de_DE.UTF-8", "C"}) {
    SCOPED_TRACE(locale);
    SetLocale(locale);
    auto form = apptest::NewMainWindow();
    form->ApplyLocaleEdition();
    EXPECT_EQ(LanguageFileName, "");
    EXPECT_FALSE(fs::exists(temp_ + "/daroderar"));
    EXPECT_EQ(HomePageUrl, home);
    EXPECT_EQ(ContactUrl, contact);
    EXPECT_EQ(CreditLineText, credit);
    EXPECT_EQ(form->File1->Caption(), "&File");
    EXPECT_EQ(form->actOpen->Caption(), "&Open");
  }
}

TEST_F(LocaleEditionTest, ChineseLocaleWritesTheFileAndTranslatesTheMainWindow) {
  SetLocale("zh_CN.UTF-8");
  // Taken before the edition is applied, because this link, unlike the home and contact pages,
  // must come through unchanged.
  const std::string upload = UploadOnlineHelpUrl;
  auto form = apptest::NewMainWindow();
  form->ApplyLocaleEdition();

  EXPECT_EQ(LanguageFileName, LanguageFile());
  const std::string bytes = ReadBytes(LanguageFile());
  bool closed = false;
  const std::vector<std::string> lines = CrLfLines(bytes, &closed);
  // 4 section headers and 39 keys, the same 43 rows that the table in the DefaultLanguageText test
  // spells out; a key added to the text changes both.
  EXPECT_EQ(lines.size(), 43u);
  EXPECT_TRUE(closed) << "every line, the last one too, ends in CR LF";
  EXPECT_EQ(bytes, DefaultLanguageText() + "\r\n");
  // Code page 936, not UTF-8: the file is read back by the locale's ANSI page.
  EXPECT_FALSE(IsValidUtf8(bytes));
  EXPECT_NE(CodePageToUtf8(bytes, 936).find("File1.Caption"), std::string::npos);

  EXPECT_EQ(form->Caption(), "Vantro Reader");
  // FlashLanguage1 carries the full-screen caption whatever its name suggests, so the pairs here
  // are the reference, not the member names.
  const std::pair<std::string, std::string> kCaptions[] = {
      {form->File1->Caption(), "文件(&F)"},          {form->Recent1->Caption(), "最近打开的文件"},
      {form->Exit1->Caption(), "退出(&X)"},          {form->Options1->Caption(), "选项(&O)"},
      {form->FlashLanguage1->Caption(), "全屏(&F)"}, {form->ExitFullscreen1->Caption(), "退出全屏(&E)"},
      {form->Help1->Caption(), "帮助(&H)"},          {form->Help2->Caption(), "联系我们(&C)"},
      {form->About1->Caption(), "关于(&A)"},         {form->actOpen->Caption(), "打开(&O)"},
      {form->actClose->Caption(), "关闭(&C)"},
  };
  for (const auto& [shown, expected] : kCaptions) EXPECT_EQ(shown, expected);

  EXPECT_NE(HomePageUrl.find("cn."), std::string::npos);
  EXPECT_EQ(ProductPageUrl, HomePageUrl);
  EXPECT_EQ(UploadOnlineHelpUrl, upload);
  // Help2 is the contact item, so one click must open exactly one target, the edition's contact
  // page, which opened_ records.
  form->Help2Click(nullptr);
  ASSERT_EQ(opened_.Targets.size(), 1u);
  EXPECT_EQ(opened_.Targets[0], ContactUrl);
  EXPECT_NE(ContactUrl.find("cn."), std::string::npos);
}

// The file dialog and the message boxes are Qt's own; their buttons follow the edition too.
TEST_F(LocaleEditionTest, QtsOwnTextsFollowTheEdition) {
  // Lambdas, not stored strings: the text depends on the translators installed at the moment of
  // the call, and the test asks again after each change of edition.
  const auto ok = [] { return QCoreApplication::translate("QPlatformTheme", "OK").toStdString(); };
  const auto open = [] { return QCoreApplication::translate("QFileDialog", "&Open").toStdString(); };
  SetLocale("en_US.UTF-8");
  auto form = apptest::NewMainWindow();
  form->ApplyLocaleEdition();
  EXPECT_EQ(ok(), "OK");

  SetLocale("zh_CN.UTF-8");
  // The same window is used again, so this also covers a change of edition within a running
  // program.
  form->ApplyLocaleEdition();
  EXPECT_NE(ok(), "OK");
  EXPECT_NE(open(), "&Open");

  UseStandardEdition();
  EXPECT_EQ(ok(), "OK");
}

TEST_F(LocaleEditionTest, AHandEditedFileIsReplacedAtTheNextStart) {
  SetLocale("zh_CN.UTF-8");
  apptest::NewMainWindow()->ApplyLocaleEdition();
  // A program that kept an existing file would show "Edited" as the File1 caption at the next
  // start, which the second window below stands for.
  WriteBytes(LanguageFile(), "[frmMain]\r\nFile1.Caption=Edited\r\n");
  // A link left at the file's place is replaced, not followed.
  const std::string victim = temp_ + "/victim.txt";
  WriteBytes(victim, "keep me");

  auto form = apptest::NewMainWindow();
  form->ApplyLocaleEdition();
  EXPECT_EQ(ReadBytes(LanguageFile()), DefaultLanguageText() + "\r\n");
  EXPECT_EQ(form->File1->Caption(), "文件(&F)");

  // create_symlink throws when the path exists, so the file just written has to go first.
  fs::remove(LanguageFile());
  fs::create_symlink(victim, LanguageFile());
  apptest::NewMainWindow()->ApplyLocaleEdition();
  // Both checks are needed: the link must be gone from the language file's place, and its old
  // target must still hold its own bytes.
  EXPECT_FALSE(fs::is_symlink(LanguageFile()));
  EXPECT_EQ(ReadBytes(victim), "keep me");
}

// A failed write leaves the show handler as the file layer's error; the links are already the
// edition's and the window keeps its English captions.
TEST_F(LocaleEditionTest, AFolderThatCannotBeTrustedOrMadeIsAnError) {
  SetLocale("zh_CN.UTF-8");
  const std::string elsewhere = temp_ + "/elsewhere";
  fs::create_directories(elsewhere);
  struct Case {
    const char* name;
    std::function<void(const std::string& folder)> prepare;
  };
  const Case kCases[] = {
      {"a link to another folder",
       [&](const std::string& folder) { fs::create_directory_symlink(elsewhere, folder); }},
      {"a folder others can write to",
       [&](const std::string& folder) {
         fs::create_directory(folder);
         // The mode is set in a second step because the umask would strip the write bits for
         // others from a newly created folder.
         chmod(folder.c_str(), 0777);
       }},
      {"a file in the folder's place", [&](const std::string& folder) { WriteBytes(folder, "x"); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    UseStandardEdition();
    const std::string folder = temp_ + "/daroderar";
    // On a symbolic link remove_all deletes the link and not what it points to, so the first case
    // leaves "elsewhere" in place for the later checks.
    fs::remove_all(folder);
    c.prepare(folder);
    auto form = apptest::NewMainWindow();
    EXPECT_THROW(form->ApplyLocaleEdition(), EFCreateError);
    // The file name and links are set before the write that throws, and the captions are
    // translated only after it. These checks pin that order.
    EXPECT_EQ(LanguageFileName, LanguageFile());
    EXPECT_NE(HomePageUrl.find("cn."), std::string::npos);
    EXPECT_EQ(form->File1->Caption(), "&File");
    EXPECT_TRUE(fs::is_empty(elsewhere));
    // Plain remove throws on a folder that is not empty, so for the folder others can write to
    // this also shows that no file was left in it.
    fs::remove(folder);
  }
}

TEST(DefaultLanguageText, HoldsTheSectionsAndKeysInOrderWithChineseCaptions) {
  const std::string text = CodePageToUtf8(DefaultLanguageText(), 936);
  EXPECT_EQ(text.find('?'), std::string::npos) << "every caption has its code page 936 form";
  // The text ends without CR LF because the file gets one added when written; one here as well
  // would leave an empty 44th line.
  EXPECT_NE(DefaultLanguageText().substr(DefaultLanguageText().size() - 2), "\r\n");

  // Key, and the value when it is fixed; "*" marks a Chinese caption, "" an empty value.
  struct Row {
    const char* key;
    const char* value;
  };
  // A null value on a key means any text that is not empty; on a section row it is not looked at.
  // The order of rows is checked too, since row i is compared with line i.
  const Row kRows[] = {
      {"[Font]", nullptr}, {"Name", "Tahoma"}, {"Size", "8"}, {"CharSet", "Default"},
      {"[FrameStartup1]", nullptr}, {"Label18.Caption", "Vantro Reader"},
      {"Label17.Caption", nullptr}, {"Label16.Caption", "*"}, {"Label2.Caption", "*"},
      {"LbOpen.Caption", "*"}, {"lbRtPJ.Caption", "*"}, {"Label1.Caption", "*"},
      {"Label13.Caption", "*"}, {"Label14.Caption", "*"}, {"Label19.Caption", "*"},
      {"Label5.Caption", "*"}, {"Label3.Visible", "false"}, {"Label3.Caption", "*"},
      {"[frmAbout]", nullptr}, {".Caption", "*"}, {"lblURL.Caption", nullptr},
      {"lCopyright.Caption", nullptr}, {"lVersion.Caption", "*"}, {"lblVersion.Caption", nullptr},
      {"lblUnReg.Caption", "*"}, {"Label5.Caption", ""}, {"Label3.Caption", ""},
      {"Label1.Caption", ""}, {"Label2.Caption", ""}, {"bQuit.Caption", "*"},
      {"[frmMain]", nullptr}, {".Caption", "Vantro Reader"}, {"File1.Caption", "*"},
      {"Recent1.Caption", "*"}, {"Exit1.Caption", "*"}, {"Options1.Caption", "*"},
      {"FlashLanguage1.Caption", "*"}, {"ExitFullscreen1.Caption", "*"}, {"Help1.Caption", "*"},
      {"Help2.Caption", "*"}, {"About1.Caption", "*"}, {"actOpen.Caption", "*"},
      {"actClose.Caption", "*"},
  };
  bool closed = false;
  const std::vector<std::string> lines = CrLfLines(text + "\r\n", &closed);
  // Must stop the test on a mismatch, because the loop indexes kRows by line number.
  ASSERT_EQ(lines.size(), std::size(kRows));
  for (size_t i = 0; i < lines.size(); ++i) {
    const Row& row = kRows[i];
    const std::string& line = lines[i];
    SCOPED_TRACE(line);
    if (row.key[0] == '[') {
      EXPECT_EQ(line, row.key);
      continue;
    }
    const size_t equals = line.find('=');
    ASSERT_NE(equals, std::string::npos);
    const std::string key = line.substr(0, equals);
    const std::string value = line.substr(equals + 1);
    // For "File1.Caption \t=..." padding is 13, so the first 13 characters are the key. What
    // follows up to the '=' must be blanks only, with at least one space and one tab among them.
    const size_t padding = key.find_first_of(" \t");
    ASSERT_NE(padding, std::string::npos) << "keys are padded before the '='";
    EXPECT_EQ(key.substr(0, padding), row.key);
    EXPECT_EQ(key.find_first_not_of(" \t", padding), std::string::npos);
    EXPECT_NE(key.find(' ', padding), std::string::npos);
    EXPECT_NE(key.find('\t', padding), std::string::npos);
    // The null case has to come first: building a std::string from a null pointer is undefined.
    if (row.value == nullptr) {
      EXPECT_FALSE(value.empty());
    } else if (std::string(row.value) == "*") {
      EXPECT_FALSE(value.empty());
      EXPECT_NE(value[0], ' ') << "values stand directly after the '='";
      // The text is UTF-8 by now, where each byte of a Chinese character is 0x80 or above; one
      // such byte is enough, as captions like "退出(&X)" also hold ASCII. The cast matters where
      // char is signed.
      EXPECT_TRUE(std::any_of(value.begin(), value.end(),
                              [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
          << "a Chinese caption";
    } else {
      EXPECT_EQ(value, row.value);
    }
  }
}

TEST(GetLocaleString, GivesTheLanguageAbbreviationOfThePosixLocale) {
  const std::pair<const char*, const char*> kCases[] = {
      {"zh_CN.UTF-8", "CHS"}, {"zh_TW.UTF-8", "CHT"}, {"en_US.UTF-8", "ENU"}, {"C", "ENU"}};
  for (const auto& [locale, abbreviation] : kCases) {
    SCOPED_TRACE(locale);
    apptest::ScopedEnv scoped("LC_ALL", locale);
    EXPECT_EQ(GetLocaleString(LOCALE_SABBREVLANGNAME), abbreviation);
  }
  EXPECT_EQ(GetLocaleString(0x1001), "") << "a type this platform does not answer";
}

}  // namespace
