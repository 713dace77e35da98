/*
 * Checks the log file by its exact bytes: a test logs through TLog4DP and reads the file back, in
 * many cases with Messages, which accepts nothing but stamped lines. LogFileName and LogEnabled
 * are globals, so the fixture sets them before a test and resets them after it. It also places the
 * program in the scratch folder, where a bare log name is resolved.
 */
#include "app/debug_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "platform/shell/folders.h"
#include "tests/shell/shell_test_support.h"

namespace {

class DebugLog : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = dir_ / "log.txt";
    OverrideProgramFile(dir_ / "reader");
    LogEnabled = true;
    LogFileName = log_;
  }
  void TearDown() override {
    LogEnabled = false;
    LogFileName.clear();
    OverrideProgramFile(std::nullopt);
  }
  // The file's lines without their time stamps; each must carry one and end in CR LF.
  std::vector<std::string> Messages() {
    std::vector<std::string> out;
    const std::string text = ReadWholeFile(log_);
    static const std::regex kLine("\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}: ([^\\r\\n]*)\\r\\n");
    size_t consumed = 0;
    // Matches must follow one another without a gap, so a line without a stamp or with another
    // line end shows up as stray bytes; the check after the loop covers what follows the last
    // match.
    for (std::sregex_iterator it(text.begin(), text.end(), kLine), end; it != end; ++it) {
      EXPECT_EQ(static_cast<size_t>(it->position()), consumed) << "stray bytes in the log";
      consumed = static_cast<size_t>(it->position() + it->length());
      out.push_back((*it)[1]);
    }
    EXPECT_EQ(consumed, text.size());
    return out;
  }
  TScratchDir dir_;
  std::string log_;
};

TEST_F(DebugLog, OffMeansNoFile) {
  LogEnabled = false;
  TLog4DP::Log("nothing");
  EXPECT_FALSE(std::ifstream(log_).good());
}

TEST_F(DebugLog, FirstLineThenLinesOfEarlierRunsStay) {
  TLog4DP::Log("Loading book.swf...");
  EXPECT_EQ(Messages(), std::vector<std::string>{"Loading book.swf..."});
  TLog4DP::Log("FormKeyDown[27]");
  EXPECT_EQ(Messages(), (std::vector<std::string>{"Loading book.swf...", "FormKeyDown[27]"}));
}

TEST_F(DebugLog, LineBreaksAreNormalised) {
  // The old text has a lone CR, a lone LF and no line end at all; one more logged line turns all
  // three into CR LF.
  WriteWholeFile(log_, "2020-01-01 00:00:00: a\r2020-01-01 00:00:00: b\n2020-01-01 00:00:00: c");
  TLog4DP::Log("d");
  EXPECT_EQ(Messages(), (std::vector<std::string>{"a", "b", "c", "d"}));
  TLog4DP::Log("two\nlines");
  TLog4DP::Log("e");
  const std::string text = ReadWholeFile(log_);
  // Searched directly, because the second half of the message has no time stamp and Messages would
  // reject it.
  EXPECT_NE(text.find(": two\r\nlines\r\n"), std::string::npos);
  static const char kWithNul[] = "2020-01-01 00:00:00: kept\r\n\0ignored\r\n";
  // The length keeps the zero byte inside the text and leaves out the array's own terminator. Old
  // content from the zero byte on is dropped at the next logged line.
  WriteWholeFile(log_, std::string(kWithNul, sizeof kWithNul - 1));
  TLog4DP::Log("after");
  EXPECT_EQ(Messages(), (std::vector<std::string>{"kept", "after"}));
}

TEST_F(DebugLog, BareNameGoesToTheProgramsFolderForGood) {
  LogFileName = "trace.txt";
  TLog4DP::Log("x");
  // The setting itself is rewritten to the full path, not only resolved for this one call.
  EXPECT_EQ(LogFileName, dir_ / "trace.txt");
  EXPECT_NE(ReadWholeFile(dir_ / "trace.txt").find(": x\r\n"), std::string::npos);
  LogFileName = dir_ / "deep/er/log.txt";  // missing folders are made
  TLog4DP::Log("y");
  EXPECT_NE(ReadWholeFile(dir_ / "deep/er/log.txt").find(": y\r\n"), std::string::npos);
}

TEST_F(DebugLog, FailuresAreSwallowed) {
  LogFileName.clear();
  EXPECT_NO_THROW(TLog4DP::Log("no file"));
  LogFileName = log_;
  TLog4DP::Log("first");
  chmod(log_.c_str(), 0444);
  EXPECT_NO_THROW(TLog4DP::Log("lost"));
  EXPECT_EQ(Messages(), std::vector<std::string>{"first"});
  chmod(log_.c_str(), 0644);
  TLog4DP::Log("again");  // logging stays on and tries again
  EXPECT_EQ(Messages(), (std::vector<std::string>{"first", "again"}));
  LogFileName = "/proc/no-such-folder/log.txt";
  EXPECT_NO_THROW(TLog4DP::Log("unwritable"));
  LogFileName = dir_.Path();  // a folder, not a file
  EXPECT_NO_THROW(TLog4DP::Log("folder"));
}

TEST_F(DebugLog, ConcurrentLinesAreNeitherLostNorMixed) {
  constexpr int kThreads = 8;
  constexpr int kLines = 1000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) TLog4DP::Log("thread " + std::to_string(t) + " line " + std::to_string(i));
    });
  }
  for (std::thread& thread : threads) thread.join();
  const std::vector<std::string> lines = Messages();
  // 8 threads with 1000 lines make 8000. The count shows that none is lost, the set that none is
  // doubled, and the pattern in Messages that none is torn.
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
  std::set<std::string> unique(lines.begin(), lines.end());
  EXPECT_EQ(unique.size(), lines.size());
}

}  // namespace
