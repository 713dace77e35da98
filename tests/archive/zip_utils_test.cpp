/*
 * Checks the free helper functions used by the archive code: repair of packed dates, percentages,
 * text and path handling, file and drive queries, and the message pump. Most pure functions are
 * run over tables of cases, with a trace that names the failing row. Tests that create files work
 * in a temporary folder that is removed when the test's scope ends. The message test uses a queue
 * that belongs to no single test, so it empties the queue before posting and drains it again by
 * the end.
 */
#include "archive/zip_utils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/message_queue.h"

namespace {

// Packs a DOS date and time: year since 1980 from bit 25, month from 21, day from 16, hours from
// 11, minutes from 5, and seconds in steps of two. Dos(1980, 1, 1, 0, 0, 0) is 0x00210000. Nothing
// is masked, so a value too large for its field would spill into the next one.
constexpr uint32_t Dos(uint32_t year, uint32_t month, uint32_t day, uint32_t h, uint32_t m, uint32_t s2) {
  return ((year - 1980) << 25) | (month << 21) | (day << 16) | (h << 11) | (m << 5) | s2;
}

class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the final name over the X characters, so the pattern must be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/zip_utils_test.XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

TEST(RepairDosDateTime, ClampsEachFieldAndKeepsTheOthers) {
  // Each field is limited on its own: with all bits set, year 2107 becomes 2099, month 15 becomes
  // 12, hour 31 becomes 23 and minute 63 becomes 59. The day is not checked against the month,
  // which is why 31 February stays.
  struct Case {
    const char* what;
    uint32_t in, out;
  } const kCases[] = {
      {"zero becomes 1 January 1980", 0, Dos(1980, 1, 1, 0, 0, 0)},
      {"all bits set", 0xFFFFFFFFu, Dos(2099, 12, 31, 23, 59, 29)},
      {"valid value unchanged", Dos(2024, 2, 29, 13, 45, 10), Dos(2024, 2, 29, 13, 45, 10)},
      {"month 14 becomes 12", (Dos(2001, 1, 7, 9, 8, 7) & ~(0xFu << 21)) | (14u << 21),
       Dos(2001, 12, 7, 9, 8, 7)},
      {"31 February stays", Dos(2010, 2, 31, 0, 0, 0), Dos(2010, 2, 31, 0, 0, 0)},
      {"seconds field 30", Dos(2010, 5, 5, 5, 5, 0) | 30u, Dos(2010, 5, 5, 5, 5, 29)},
      {"hours 24 and minutes 60", Dos(2010, 5, 5, 0, 0, 1) | (24u << 11) | (60u << 5),
       Dos(2010, 5, 5, 23, 59, 1)},
      {"year field 127", (127u << 25) | (3u << 21) | (4u << 16), Dos(2099, 3, 4, 0, 0, 0)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(RepairDosDateTime(c.in), c.out);
  }
}

TEST(CalcPercent, RoundsHalfToEvenAndCapsAt100) {
  // Halves go to the even neighbour: 1 of 200 is 0.5 and gives 0, 3 of 200 is 1.5 and gives 2, 5
  // of 200 is 2.5 and gives 2. A total of zero or less gives 0. Results are capped at 100 but not
  // at 0, so -1 of 10 gives -10. The rows with INT64_MAX would overflow if done were simply
  // multiplied by 100.
  struct Case {
    int64_t total, done, percent;
  } const kCases[] = {
      {0, 5, 0},      {-10, 5, 0},   {3, 1, 33},   {200, 1, 0},   {200, 3, 2},
      {200, 5, 2},    {10, 20, 100}, {10, 10, 100}, {10, -1, -10}, {8, 1, 12},
      {INT64_MAX, INT64_MAX, 100},   {INT64_MAX, INT64_MAX / 2, 50},
      {1, INT64_MIN, INT64_MIN},     {INT64_MAX, 1, 0}, {3, 2, 67},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.done) + " of " + std::to_string(c.total));
    EXPECT_EQ(CalcPercent(c.total, c.done), c.percent);
  }
}

TEST(StringRoutines, MinAndScan) {
  EXPECT_EQ(Min64(INT64_MIN, 0), INT64_MIN);
  const char scan[] = "xyz";
  EXPECT_EQ(ZipStrScan(scan, 'y'), scan + 1);
  EXPECT_EQ(ZipStrScan(scan, 'q'), nullptr);
  // Looking for the zero character finds the terminator, as strchr does, and not null.
  EXPECT_EQ(ZipStrScan(scan, '\0'), scan + 3);
}

TEST(StringRoutines, CompareTextFoldsOnlyAsciiLetters) {
  EXPECT_EQ(ZipCompareText("Book.SWF", "book.swf"), 0);
  EXPECT_LT(ZipCompareText("abc", "abcd"), 0);
  EXPECT_GT(ZipCompareText("b", "A"), 0);
  EXPECT_GT(ZipCompareText("[", "a"), 0);  // folding goes to upper case: 0x5B against 'A' 0x41
  EXPECT_NE(ZipCompareText("\xC3\xA9", "\xC3\x89"), 0);  // é and É differ
  // Lowering does fold letters beyond ASCII, unlike the comparison above, so the two must not be
  // swapped for each other.
  EXPECT_EQ(ZipLowerCase("ABC\xC3\x89"), "abc\xC3\xA9");
  EXPECT_EQ(ZipLowerCase("A\x80Z"), "a\x80z");  // bytes that are no UTF-8 stay
}

TEST(PathRoutines, SplitEntryAndHostPaths) {
  // The folder is the directory with one more backslash, even where the directory already ends in
  // one: "\\x.txt" gives "\\" and then "\\\\". Without a separator both are empty, and a colon
  // does not count as one.
  struct Case {
    const char* path;
    const char* dir;
    const char* folder;
    const char* name;
    const char* ext;
  } const kCases[] = {
      {"dir\\file", "dir", "dir\\", "file", ""},
      {"sub\\dir\\file.txt", "sub\\dir", "sub\\dir\\", "file.txt", ".txt"},
      {"file.swf", "", "", "file.swf", ".swf"},
      {"\\x.txt", "\\", "\\\\", "x.txt", ".txt"},
      {"a\\\\b", "a\\\\", "a\\\\\\", "b", ""},
      {"dir.d\\file", "dir.d", "dir.d\\", "file", ""},
      {"C:x.txt", "", "", "C:x.txt", ".txt"},
      {"/books/a.ovx", "/books", "/books\\", "a.ovx", ".ovx"},
      {"/a", "/", "/\\", "a", ""},
      {"folder\\", "folder", "folder\\", "", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ZipExtractFileDir(c.path), c.dir);
    EXPECT_EQ(ZipExtractFolder(c.path), c.folder);
    EXPECT_EQ(ZipExtractFileName(c.path), c.name);
    EXPECT_EQ(ZipExtractFileExt(c.path), c.ext);
  }
  EXPECT_EQ(ZipChangeFileExt("/b/a.ovx", ".zfc"), "/b/a.zfc");
  // The dot in "/b.d" belongs to the folder, so the new extension is appended instead of replacing
  // anything.
  EXPECT_EQ(ZipChangeFileExt("/b.d/a", ".zfc"), "/b.d/a.zfc");
}

TEST(FileForwarders, ReportFailuresAsThePlatformDoes) {
  TempDir tmp;
  const std::string file = tmp.Path() + "/f.bin";
  const std::string nested = tmp.Path() + "/x/y/z";
  EXPECT_FALSE(ZipFileExists(file));
  EXPECT_EQ(ZipFileOpen(file, 0), -1);
  EXPECT_EQ(ZipFileGetAttr(file), -1);
  EXPECT_EQ(ZipFileAge(file), -1);
  EXPECT_FALSE(ZipDeleteFile(file));
  // An empty path raises an exception, while the calls above report failure through their return
  // value.
  EXPECT_THROW(ZipForceDirectories(""), EInOutError);

  EXPECT_TRUE(ZipForceDirectories(nested));
  EXPECT_TRUE(ZipDirectoryExists(nested));
  EXPECT_TRUE(DirExists(nested));
  EXPECT_FALSE(ZipFileExists(nested));  // a folder is no file
  EXPECT_EQ(ZipFileAge(nested), -1);

  FILE* f = std::fopen(file.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_TRUE(ZipFileExists(file));
  EXPECT_FALSE(DirExists(file));
  int handle = ZipFileOpen(file, 0);
  EXPECT_GE(handle, 0);
  close(handle);
  EXPECT_NE(ZipFileAge(file), -1);
  // The age of a real file is already a valid packed date, so the repair must leave it unchanged.
  EXPECT_EQ(RepairDosDateTime(static_cast<uint32_t>(ZipFileAge(file))),
            static_cast<uint32_t>(ZipFileAge(file)));

  EXPECT_EQ(ZipFileSetAttr(file, 1), 0);
  EXPECT_EQ(ZipFileGetAttr(file) & 1, 1);
  EXPECT_EQ(ZipFileSetAttr(file, 0), 0);
  EXPECT_EQ(ZipFileGetAttr(file) & 1, 0);
  EXPECT_TRUE(ZipDeleteFile(file));
  EXPECT_FALSE(ZipFileExists(file));
}

TEST(DirExists, LeavesTheCurrentFolderAlone) {
  TempDir tmp;
  char before[PATH_MAX];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  EXPECT_TRUE(DirExists(tmp.Path()));
  EXPECT_FALSE(DirExists(""));
  EXPECT_FALSE(DirExists(tmp.Path() + "/missing"));
  // The check must not work by changing into the folder and staying there.
  EXPECT_EQ(CurrentFolder(0), before);
}

TEST(DriveQueries, AnswerFalseOrEmptyForWhatCannotBeAsked) {
  EXPECT_FALSE(IsRemovableDrive("/nonexistent/root/"));
  EXPECT_FALSE(IsRemovableDrive(""));
  EXPECT_FALSE(IsRemovableDrive("/proc"));  // no block device behind it
  EXPECT_EQ(GetVolumeLabel("/nonexistent/root/"), "");
  EXPECT_EQ(GetVolumeLabel("/proc"), "");
  // The label of the root depends on the machine, so only its length can be checked.
  EXPECT_LE(GetVolumeLabel("/").size(), 13u);
}

TEST(ProcessPendingMessages, StopsAtQuitAndReposts) {
  ClearMessageQueue();
  std::vector<uint32_t> seen;
  auto target = [&seen](const TMsg& m) { seen.push_back(m.Message); };
  // The quit is posted between two ordinary messages. The pump delivers the first, stops at the
  // quit with true, and posts it again at the end of the queue, behind the message it did not
  // reach.
  PostMessage(target, WM_USER + 1);
  PostQuitMessage(7);
  PostMessage(target, WM_USER + 3);

  EXPECT_TRUE(ProcessPendingMessages());
  EXPECT_EQ(seen, std::vector<uint32_t>{WM_USER + 1});
  // The third message waits, and the quit stands behind it for the application's loop.
  TMsg msg;
  // PeekMessage only takes the message out and does not call its target, so the order can be read
  // off here. The exit code 7 must survive the reposting.
  ASSERT_TRUE(PeekMessage(msg, PM_REMOVE));
  EXPECT_EQ(msg.Message, WM_USER + 3);
  ASSERT_TRUE(PeekMessage(msg, PM_REMOVE));
  EXPECT_EQ(msg.Message, WM_QUIT);
  EXPECT_EQ(msg.WParam, 7u);
  EXPECT_FALSE(PeekMessage(msg, PM_REMOVE));
  EXPECT_FALSE(ProcessPendingMessages());
}

}  // namespace
