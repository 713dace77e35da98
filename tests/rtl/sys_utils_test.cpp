/*
 * Checks number parsing, string routines, date conversions, file calls and path splitting, largely
 * by tables of inputs and expected results. The date and file tests compare packed DOS stamps
 * built by Dos. Such a stamp covers a limited span of years, so dates outside it are expected to
 * land on its first or last value instead of failing. The file tests work in a temporary folder of
 * their own.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include "platform/rtl/date_time.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/files.h"
#include "platform/rtl/str_utils.h"

namespace {

// Packs a date with the years since 1980 on top and the seconds in steps of two: 2 January 2001,
// 03:04:06 has year 21 and seconds 3 and gives 0x2A221883. An odd second is rounded down, and
// years before 1980 do not fit.
constexpr uint32_t Dos(uint32_t year, uint32_t month, uint32_t day, uint32_t h, uint32_t m, uint32_t s) {
  return ((year - 1980) << 25) | (month << 21) | (day << 16) | (h << 11) | (m << 5) | (s / 2);
}

TEST(Strings, IntegersParseStrictlyWithinRange) {
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  } const kCases[] = {
      {"800", true, 800},        {" -12 ", true, -12},   {"+7", true, 7},
      {"$1F", true, 31},         {"0x10", true, 16},     {"2147483647", true, INT32_MAX},
      {"-2147483648", true, INT32_MIN},                  {"2147483648", false, 0},
      {"", false, 0},            {"12a", false, 0},      {"1.5", false, 0},
      {"-", false, 0},           {"99999999999999999999999", false, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    int32_t value = 0;
    EXPECT_EQ(TryStrToInt(c.text, value), c.ok);
    if (c.ok) {
      EXPECT_EQ(value, c.value);
    }
    EXPECT_EQ(StrToIntDef(c.text, -99), c.ok ? c.value : -99);
  }
  try {
    StrToInt("abc");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'abc' is not a valid integer value");
  }
}

TEST(Strings, CaseFolding) {
  EXPECT_EQ(CompareText("ABC", "abc"), 0);
  EXPECT_LT(CompareText("ab", "abc"), 0);
  EXPECT_EQ(UpperCase("a\xC3\xA9z"), "A\xC3\xA9Z");  // only A to Z
  EXPECT_EQ(AnsiUpperCase("a\xC3\xA9z"), "A\xC3\x89Z");
  EXPECT_EQ(AnsiLowerCase("\xD0\x9F\xD0\xA0"), "\xD0\xBF\xD1\x80");  // ПР -> пр
  EXPECT_EQ(AnsiCompareText("\xC3\x89", "\xC3\xA9"), 0);
  EXPECT_TRUE(ContainsText("abc-D.ovx", "-d"));
  // Here the prefix comes first and the text second, the reverse of ContainsText.
  EXPECT_TRUE(StartsText("-S", "-s/books/a.ovx"));
  EXPECT_EQ(Trim("  x y \t"), "x y");
  EXPECT_EQ(StringReplaceAll("./a/./b", "./", ""), "a/b");
  EXPECT_EQ(Format("%s (%d)", "List index out of bounds", -1), "List index out of bounds (-1)");
}

TEST(DateTime, DosStampsConvertAndClamp) {
  // 2 January 2001, 03:04:06 is 36893 days and a fraction.
  TDateTime t = FileDateToDateTime(Dos(2001, 1, 2, 3, 4, 6));
  // The time is 11046 of 86400 seconds, about 0.12785 of a day; the tolerance of 1e-9 day is below
  // a tenth of a millisecond.
  EXPECT_NEAR(t, 36893 + (3 * 3600 + 4 * 60 + 6) / 86400.0, 1e-9);
  EXPECT_EQ(DateTimeToFileDate(t), Dos(2001, 1, 2, 3, 4, 6));
  struct Case {
    const char* what;
    uint32_t in;
    uint32_t out;  // after a round trip through TDateTime
  } const kCases[] = {
      {"31 February lands on the month's last day", Dos(2001, 2, 31, 0, 0, 0), Dos(2001, 2, 28, 0, 0, 0)},
      {"leap day", Dos(2000, 2, 29, 12, 0, 0), Dos(2000, 2, 29, 12, 0, 0)},
      {"all bits set", 0xFFFFFFFFu, Dos(2099, 12, 31, 23, 59, 58)},
      {"zero", 0, Dos(1980, 1, 1, 0, 0, 0)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // All bits set would read as month 15, hour 31 and minute 63 in the year 2107, and comes back
    // as the last stamp of 2099. Zero has month 0 and day 0 and becomes 1 January 1980.
    EXPECT_EQ(DateTimeToFileDate(FileDateToDateTime(c.in)), c.out);
  }
  EXPECT_EQ(DateTimeToFileDate(EncodeDateTime({1970, 6, 1})), kMinDosDateTime);
  EXPECT_EQ(DateTimeToFileDate(EncodeDateTime({2150, 6, 1})), kMaxDosDateTime);
  // These values exceed every integer type, so they have to be clamped before any conversion to
  // whole days.
  EXPECT_EQ(DateTimeToFileDate(1e300), kMaxDosDateTime);
  EXPECT_EQ(DateTimeToFileDate(-1e300), kMinDosDateTime);
}

TEST(DateTime, LocalUnixTimesRoundTrip) {
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  const time_t summer = 1719835200;  // 1 July 2024 12:00 UTC, 14:00 in Berlin
  EXPECT_EQ(UnixToDosDateTime(summer), Dos(2024, 7, 1, 14, 0, 0));
  EXPECT_EQ(DosDateTimeToUnix(Dos(2024, 7, 1, 14, 0, 0)), summer);
  EXPECT_EQ(UnixToDosDateTime(0), kMinDosDateTime);
  EXPECT_EQ(UnixToDosDateTime(static_cast<time_t>(1) << 40), kMaxDosDateTime);
  unsetenv("TZ");
  tzset();
}

TEST(DateTime, FormatsThePatternsTheProgramUses) {
  TDateTime t = EncodeDateTime({2026, 3, 9, 7, 5, 4, 12});
  // mm is the month after yyyy and the minutes after hh; nn below is minutes too.
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:mm:ss", t), "2026-03-09 07:05:04");
  EXPECT_EQ(FormatDateTime("d/m/yy h:n:s.zzz", t), "9/3/26 7:5:4.012");
  EXPECT_EQ(FormatDateTime("'at' hh\"h\"nn", t), "at 07h05");
  // This is the day before day zero, 30 December 1899, so the value is negative; the hour must
  // still read 6 and the day must not slip.
  TDateTimeParts p = DecodeDateTime(EncodeDateTime({1899, 12, 29, 6, 0, 0}));
  EXPECT_EQ(p.Day, 29);
  EXPECT_EQ(p.Hour, 6);
}

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/sys_utils_test.XXXXXX";
    // mkdtemp writes the chosen name into its argument, so the pattern has to be a writable array.
    dir_ = mkdtemp(pattern);
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string dir_;
};

TEST_F(FilesTest, FolderAndFileQueries) {
  const std::string deep = dir_ + "/a/b/c/";
  EXPECT_TRUE(ForceDirectories(deep));
  EXPECT_TRUE(DirectoryExists(deep));
  EXPECT_TRUE(ForceDirectories(deep));  // already there
  const std::string file = dir_ + "/a/f.txt";
  int h = FileCreate(file);
  ASSERT_GE(h, 0);
  ASSERT_EQ(write(h, "abc", 3), 3);
  // Set after the write, which would replace the stamp with the current time.
  EXPECT_EQ(FileSetDate(h, Dos(2001, 1, 2, 3, 4, 6)), 0);
  EXPECT_EQ(static_cast<uint32_t>(FileGetDate(h)), Dos(2001, 1, 2, 3, 4, 6));
  FileClose(h);
  EXPECT_EQ(static_cast<uint32_t>(FileAge(file)), Dos(2001, 1, 2, 3, 4, 6));
  EXPECT_EQ(FileSizeOf(file), 3);
  EXPECT_FALSE(ForceDirectories(file + "/sub"));  // a file stands in the way
  EXPECT_FALSE(DeleteFile(dir_ + "/a"));          // folders are not files
  EXPECT_EQ(FileGetAttr(dir_ + "/a") & faDirectory, faDirectory);
  EXPECT_TRUE(RenameFile(file, file + ".bak"));
  EXPECT_FALSE(FileExists(file));
  EXPECT_EQ(FileOpen(dir_ + "/a", 0), -1);        // a folder does not open as a file
}

TEST(Paths, HostPathsSplitAtSlashesOnly) {
  struct Case {
    const char* path;
    const char* dir;
    const char* file_path;
    const char* name;
    const char* ext;
  } const kCases[] = {
      {"/books/a.ovx", "/books", "/books/", "a.ovx", ".ovx"},
      {"/a", "/", "/", "a", ""},
      {"a.b/c", "a.b", "a.b/", "c", ""},
      {"name", "", "", "name", ""},
      {"C:\\x.txt", "", "", "C:\\x.txt", ".txt"},
      {"/x/.hidden", "/x", "/x/", ".hidden", ".hidden"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    // A dot in a folder name is no extension, as in a.b/c, while a leading dot makes the whole
    // name .hidden the extension. The folder of /a stays / instead of becoming empty.
    EXPECT_EQ(ExtractFileDir(c.path), c.dir);
    EXPECT_EQ(ExtractFilePath(c.path), c.file_path);
    EXPECT_EQ(ExtractFileName(c.path), c.name);
    EXPECT_EQ(ExtractFileExt(c.path), c.ext);
  }
  EXPECT_EQ(ChangeFileExt("/a.b/c", ".zfc"), "/a.b/c.zfc");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/tmp"), "/tmp/");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/tmp/"), "/tmp");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/"), "/");
  EXPECT_EQ(ExpandFileName("/a/./b/../c"), "/a/c");
  // At the root .. has nowhere to go and is dropped.
  EXPECT_EQ(ExpandFileName("/../x"), "/x");
}

}  // namespace
