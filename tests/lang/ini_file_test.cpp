/*
 * Pins down how INI files are looked up and rewritten, byte for byte. The fixture gives each test
 * a fresh folder; Store puts raw bytes at the path, a TIniFile reads or changes them, and Load
 * fetches the result for comparison. Reading accepts both kinds of line end, while a write puts CR
 * LF on the lines of the whole file. Changes are on disk as soon as the writing call returns,
 * since the tests load the file without closing or flushing the TIniFile.
 */
#include "platform/rtl/ini_file.h"

#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/rtl/code_page.h"

namespace {

class IniFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/ini_file_test-XXXXXX";
    // A fatal failure in SetUp keeps the test body from running without a folder.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    path_ = dir_ + "/test.ini";
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  void Store(const std::string& bytes) {
    // The unnamed stream is closed at the end of this statement, so the bytes are on disk before a
    // TIniFile looks for them. Binary mode keeps the line ends as given.
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  std::string Load() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::string dir_;
  std::string path_;
};

TEST_F(IniFileTest, ReadsByTheProfileRules) {
  // Longer than the 2047 characters that ReadString returns at most, so the cut becomes visible.
  const std::string long_value(3000, 'x');
  std::string wide_value;
  for (int i = 0; i < 2100; ++i) wide_value += "\xE4\xB8\xAD";  // one three-byte character each
  Store("[Font]\r\n"
        "  Size   =  12  \r\n"
        "Name=\"Tahoma\"\r\n"
        "CharSet='GB2312'\r\n"
        "Half=\"open\r\n"
        "Inner=\"a\" and \"b\"\r\n"
        "Mixed=\"a'\r\n"
        "Hex=$1F\r\n"
        "[\tfrmMain ]\n"
        ".Caption\t=\tHello world\n"
        "Label1.Caption=first\n"
        "label1.CAPTION=second\n"
        "no equals sign here\n"
        "Long=" + long_value + "\n"
        "Wide=" + wide_value + "\n"
        "[Font]\n"
        "Size=99\n");
  TIniFile ini(path_);
  struct Case {
    const char* section;
    const char* key;
    std::string expected;
  };
  const Case kCases[] = {
      {"font", "SIZE", "12"},               // case ignored, blanks trimmed
      {"Font", "Name", "Tahoma"},           // one pair of double quotes dropped
      {"Font", "CharSet", "GB2312"},        // single quotes too
      {"Font", "Half", "\"open"},           // an unpaired quote stays
      {"Font", "Inner", "a\" and \"b"},     // the outer pair only
      {"Font", "Mixed", "\"a'"},            // different quotes are no pair
      {"FRMMAIN", ".caption", "Hello world"},  // section name and tabs trimmed
      {"frmMain", "Label1.Caption", "first"},  // the first of two equal keys wins
      {"frmMain", "Missing", "default"},
      {"Nowhere", "Size", "default"},
      {"frmMain", "Long", std::string(2047, 'x')},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.section) + "." + c.key);
    EXPECT_EQ(ini.ReadString(c.section, c.key, "default"), c.expected);
  }
  // The cut counts characters, not bytes, and never splits one.
  const std::string wide = ini.ReadString("frmMain", "Wide", "");
  // 2100 characters were stored, 6300 bytes in all. The cut leaves 2047 characters, which is 6141
  // bytes; counting bytes would have left 2047.
  EXPECT_EQ(wide.size(), 2047u * 3);
  EXPECT_TRUE(IsValidUtf8(wide));

  EXPECT_EQ(ini.ReadInteger("Font", "Size", -1), 12);  // the first section of a name wins
  // A leading $ marks a hexadecimal number: $1F is 31. Text that is no number, such as Tahoma,
  // gives the default just as a missing key does.
  EXPECT_EQ(ini.ReadInteger("Font", "Hex", -1), 31);
  EXPECT_EQ(ini.ReadInteger("Font", "Name", -1), -1);
  EXPECT_EQ(ini.ReadInteger("Font", "Missing", -1), -1);
  // The value 12 counts as true, so a boolean need not be stored as 1.
  EXPECT_TRUE(ini.ReadBool("Font", "Size", false));

  // Keys are listed as they stand in the file, including the second one that differs by case
  // alone. The line without an equals sign is no key and is left out.
  EXPECT_EQ(ini.ReadSection("frmMain"),
            (std::vector<std::string>{".Caption", "Label1.Caption", "label1.CAPTION", "Long", "Wide"}));
  const std::vector<std::string> values = ini.ReadSectionValues("frmMain");
  ASSERT_EQ(values.size(), 5u);
  EXPECT_EQ(values[0], ".Caption=Hello world");
  // Each listed key is looked up by name to get its value, and a lookup finds the first match. The
  // second spelling is therefore paired with "first", not with the "second" on its own line.
  EXPECT_EQ(values[2], "label1.CAPTION=first");
  // The list of sections keeps duplicates too, although lookups in Font use the first.
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Font", "frmMain", "Font"}));
  EXPECT_TRUE(ini.SectionExists("FONT"));
  EXPECT_FALSE(ini.SectionExists("Fonts"));
  EXPECT_TRUE(ini.ValueExists("frmMain", "LONG"));
}

// Neither a missing file nor an empty path raises on reading: strings fall back to the default and
// lists are empty.
TEST_F(IniFileTest, MissingFileOrEmptyPathHasNoSections) {
  for (const std::string& name : {dir_ + "/none.ini", std::string()}) {
    SCOPED_TRACE(name);
    TIniFile ini(name);
    EXPECT_EQ(ini.ReadString("Font", "Name", "dflt"), "dflt");
    EXPECT_TRUE(ini.ReadSections().empty());
    EXPECT_TRUE(ini.ReadSectionValues("Font").empty());
  }
}

TEST_F(IniFileTest, LegacyBytesAreDecodedFromTheLocaleCodePage) {
  // Set before the file is read, because decoding depends on it. The override is shared by the
  // process, so the test ends by passing nullopt to take it back.
  OverrideLocaleCodePages(TLegacyCodePages{936, 936});
  Store("[Font]\r\nName=\xCB\xCE\xCC\xE5\r\n");  // "SimSun" in its Chinese name, code page 936
  EXPECT_EQ(TIniFile(path_).ReadString("Font", "Name", ""), "\xE5\xAE\x8B\xE4\xBD\x93");
  OverrideLocaleCodePages(std::nullopt);
}

// Lines that no call touches keep their text and order, the comment line included. The replaced
// line is written anew as key=value, so the blanks around "2" vanish, while the heading keeps its
// own spelling although the caller used lower case.
TEST_F(IniFileTest, WritesOneKeyAndKeepsTheRest) {
  Store("; kept as it is\n[History Files]\n1=/a.ovx\n  2 = /b.ovx \n\n[Other]\nx=1\n");
  TIniFile ini(path_);
  ini.WriteString("history files", "2", "/c.ovx");  // replaces the line of that key
  // The new key goes directly below "2" and before the blank line, which goes on separating the
  // sections.
  ini.WriteString("History Files", "3", "");        // a new key after the section's last line
  ini.WriteInteger("New", "Count", 8);              // a new section at the end
  EXPECT_EQ(Load(),
            "; kept as it is\r\n[History Files]\r\n1=/a.ovx\r\n2=/c.ovx\r\n3=\r\n\r\n[Other]\r\nx=1\r\n"
            "[New]\r\nCount=8\r\n");
  // An existing key with an empty value is not a missing one, so the default is not used.
  EXPECT_EQ(ini.ReadString("History Files", "3", "dflt"), "");

  ini.DeleteKey("History Files", "1");
  // Takes the heading and its keys. The blank line above belongs to the section before and stays.
  ini.EraseSection("Other");
  EXPECT_EQ(Load(), "; kept as it is\r\n[History Files]\r\n2=/c.ovx\r\n3=\r\n\r\n[New]\r\nCount=8\r\n");
}

TEST_F(IniFileTest, FirstWriteCreatesTheFile) {
  TIniFile ini(path_);
  // The text is written as UTF-8 and the file begins with the heading, without a byte order mark.
  ini.WriteString("History Files", "1", "/books/\xE4\xB8\xAD.ovx");
  EXPECT_EQ(Load(), "[History Files]\r\n1=/books/\xE4\xB8\xAD.ovx\r\n");
}

TEST_F(IniFileTest, RefusedWriteRaisesAndLeavesTheFileWhole) {
  const std::string folder_as_file = dir_ + "/folder";
  ASSERT_EQ(mkdir(folder_as_file.c_str(), 0755), 0);
  // Two ways for a write to fail: the parent folder does not exist, or the path itself is a
  // folder.
  const std::string kCases[] = {dir_ + "/missing/open.ini", folder_as_file};
  for (const std::string& path : kCases) {
    SCOPED_TRACE(path);
    TIniFile ini(path);
    try {
      ini.WriteString("History Files", "1", "x");
      ADD_FAILURE() << "no exception";
    } catch (const EIniFileException& e) {
      EXPECT_EQ(e.Message(), "Unable to write to " + path);
    }
  }
  // No half-written file is left behind.
  int entries = 0;
  // Names that begin with a dot are skipped, which leaves out "." and "..".
  if (DIR* d = opendir(dir_.c_str())) {
    while (dirent* e = readdir(d)) entries += e->d_name[0] != '.';
    closedir(d);
  }
  EXPECT_EQ(entries, 1);  // the folder only
}

// A name without a folder part is resolved against XDG_CONFIG_HOME, not the current folder.
TEST_F(IniFileTest, BareNameLivesInTheConfigurationFolder) {
  const char* old = std::getenv("XDG_CONFIG_HOME");
  // Copied at once, because the pointer from getenv may no longer be valid after setenv.
  const std::string saved = old ? old : "";
  setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
  TIniFile ini("History.ini");
  EXPECT_EQ(ini.FileName(), dir_ + "/History.ini");
  // A variable that was not set before is removed again, since an empty value would be a different
  // state.
  if (old) setenv("XDG_CONFIG_HOME", saved.c_str(), 1); else unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
