// The ceiling on what one request unpacks: a decompression bomb in a book is stopped as soon as
// its output passes the ceiling, answered with nothing and logged, and the book stays open.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "app/debug_log.h"
#include "app/history_files.h"
#include "app/main_form.h"
#include "app/request_ceiling.h"
#include "archive/zip_reader.h"
#include "tests/app/app_test_env.h"
#include "tests/app/fake_player.h"

namespace {

constexpr int64_t kCeiling = 1 << 20;

bool Contains(const std::vector<std::string>& lines, const std::string& text) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
    return line.find(text) != std::string::npos;
  });
}

// Counts what reaches the memory stream under the ceiling.
class CountingStream : public TMemoryStream {
 public:
  int32_t Write(const void* buffer, int32_t count) override {
    ++writes;
    return TMemoryStream::Write(buffer, count);
  }
  int writes = 0;
};

// A stream without memory of its own, as the player's streams may be.
class PlainStream : public TStream {
 public:
  int32_t Read(void* buffer, int32_t count) override { return inner.Read(buffer, count); }
  int32_t Write(const void* buffer, int32_t count) override { return inner.Write(buffer, count); }
  int64_t Seek(int64_t offset, int origin) override { return inner.Seek(offset, origin); }
  void SetSize(int64_t size) override { inner.SetSize(size); }
  TMemoryStream inner;
};

TEST(CeilingStream, GrowsUpToTheCeilingAndEmptiesItsTargetBeyond) {
  struct Case {
    const char* what;
    int64_t presize;  // SetSize first, when not 0
    int64_t write;    // then this many bytes written from position 0
    bool refused;
  } const kCases[] = {
      {"writes up to the ceiling", 0, kCeiling, false},
      {"one byte past it", 0, kCeiling + 1, true},
      {"sized to the ceiling, then filled", kCeiling, kCeiling, false},
      {"sized past it", kCeiling + 1, 0, true},
  };
  for (bool memory_target : {true, false}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(c.what) + (memory_target ? ", memory stream" : ", plain stream"));
      TMemoryStream memory;
      PlainStream plain;
      TStream* target = memory_target ? static_cast<TStream*>(&memory) : &plain;
      TCeilingStream capped(target, kCeiling);
      const std::string block(32 << 10, 'z');
      bool thrown = false;
      try {
        if (c.presize != 0) capped.SetSize(c.presize);
        capped.SetPosition(0);
        for (int64_t left = c.write; left > 0;) {
          const int32_t n = static_cast<int32_t>(std::min<int64_t>(left, block.size()));
          ASSERT_EQ(capped.Write(block.data(), n), n);
          left -= n;
        }
      } catch (const EEntryTooLarge&) {
        thrown = true;
      }
      EXPECT_EQ(thrown, c.refused);
      EXPECT_EQ(capped.Refused(), c.refused);
      EXPECT_EQ(target->Size(), c.refused ? 0 : std::max(c.presize, c.write));
      if (c.refused) {
        EXPECT_EQ(target->Position(), 0);
      }
    }
  }
}

TEST(CeilingStream, TheDefaultIsHalfAGigabyteAndAtMostAQuarterOfTheMemory) {
  SetRequestCeiling(0);
  const int64_t memory = static_cast<int64_t>(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE);
  EXPECT_LE(RequestCeiling(), int64_t{512} << 20);
  EXPECT_LE(RequestCeiling(), memory / 4);
  EXPECT_GE(RequestCeiling(), std::min<int64_t>(int64_t{512} << 20, memory / 4) - 4096);
}

// The reader's extraction into a stream under the ceiling stops at the first write that passes
// it. The entry declares more than the reader sizes a stream for up front, so the stop comes in
// the middle of the decoding.
TEST(CeilingStream, StopsTheReaderAtTheFirstBlockPastTheCeiling) {
  const int64_t ceiling = (int64_t{64} << 20) + 100;
  ziptest::ArchiveWriter writer;
  writer.Add("bomb.bin", std::string(80 << 20, '\0'), 8);
  ziptest::TempFile zip(writer.Build());
  TZipReader reader(nullptr);
  reader.SetZipName(zip.Path());
  reader.ReadDirectory();
  CountingStream out;
  TCeilingStream capped(&out, ceiling);
  EXPECT_THROW(reader.ExtractEntryToStream(&capped, 0), EEntryTooLarge);
  EXPECT_TRUE(capped.Refused());
  EXPECT_EQ(out.Size(), 0);
  // Blocks of the 32 KB output window: every one that fitted reached the stream, and the
  // decoding ended at the first that did not.
  EXPECT_EQ(out.writes, static_cast<int>(ceiling / (32 << 10)));
  EXPECT_FALSE(reader.IsBusy());
}

class RequestCeilingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FakePlayer() = FakePlayerRecord();
    apptest::TakeBoxes();
    apptest::StartLog();
    SetRequestCeiling(kCeiling);
    form_ = apptest::NewMainWindow();
  }
  void TearDown() override { SetRequestCeiling(0); }

  std::string Request(const std::u16string& url) {
    TMemoryStream stream;
    form_->FlashPlayerControl1->OnLoadExternalResource(form_->FlashPlayerControl1, url, &stream);
    return stream.ToString();
  }

  std::unique_ptr<TfrmMain> form_;
};

const std::string kBombLog = "[Refused]bomb.bin|8388608 bytes, over the request ceiling of 1048576 bytes";

TEST_F(RequestCeilingTest, ABombIsAnsweredWithNothingOnEveryRoadAndTheBookStaysOpen) {
  const std::string at_ceiling(kCeiling, 'p');
  auto book = apptest::MakeBook({{"book.swf", "FWS"},
                                 {"files/book.bin", "bin"},
                                 {"bomb.bin", std::string(8 << 20, '\0')},
                                 {"full.bin", at_ceiling}});
  ASSERT_TRUE(form_->OpenBook(book->Path()));

  EXPECT_EQ(Request(u"bomb.bin"), "");
  std::unique_ptr<TStream> async;
  form_->FlashPlayerControl1->OnLoadExternalResourceAsync(nullptr, u"bomb.bin", async);
  ASSERT_NE(async, nullptr);
  EXPECT_EQ(async->Size(), 0);
  TMemoryStream outside;
  bool handled = false;
  FakePlayer().GlobalHandler(u"bomb.bin", &outside, handled);
  EXPECT_TRUE(handled);
  EXPECT_EQ(outside.Size(), 0);
  // A reader busy elsewhere: the second reader is held to the ceiling as well.
  form_->Unzipper()->SetIsBusy(true);
  EXPECT_EQ(Request(u"bomb.bin"), "");
  form_->Unzipper()->SetIsBusy(false);

  const std::vector<std::string> lines = apptest::LogLines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find(kBombLog) != std::string::npos; }),
            4);
  EXPECT_FALSE(Contains(lines, "[Error]bomb.bin"));
  // The book is still open and serves what fits, up to the ceiling itself.
  EXPECT_EQ(Request(u"files/book.bin"), "bin");
  EXPECT_TRUE(Request(u"full.bin") == at_ceiling);
  EXPECT_EQ(FakePlayer().Played, std::vector<std::string>{"FWS"});
}

// A movie over the ceiling fails the open as a damaged book does: the error, nothing open, and
// the book stays out of the recent list.
TEST_F(RequestCeilingTest, AMovieOverTheCeilingFailsTheOpen) {
  auto first = apptest::MakeBook({{"book.swf", "FWS-first"}, {"files/book.bin", "bin"}});
  ASSERT_TRUE(form_->OpenBook(first->Path()));
  auto bomb = apptest::MakeBook({{"book.swf", std::string(8 << 20, '\0')},
                                 {"files/book.bin", "bin2"}});
  try {
    form_->OpenBook(bomb->Path());
    ADD_FAILURE() << "the open went through";
  } catch (const Exception& error) {
    EXPECT_EQ(error.Message(), "Cannot play file \"" + bomb->Path() +
                                   "\". Its movie \"book.swf\" cannot be read (8388608 bytes, over the "
                                   "request ceiling of 1048576 bytes)");
  }
  EXPECT_TRUE(apptest::TakeBoxes().empty());
  // The first book's movie was dropped, and no other movie handed over.
  EXPECT_EQ(FakePlayer().Played, std::vector<std::string>{"FWS-first"});
  EXPECT_EQ(FakePlayer().Loaded, std::vector<std::u16string>{u" "});
  EXPECT_TRUE(Contains(apptest::LogLines(),
                       "[Refused]book.swf|8388608 bytes, over the request ceiling of 1048576 bytes"));
  EXPECT_EQ(form_->Unzipper(), nullptr);
  const TStringList& recent = form_->Historyprojects->HistoryList();
  ASSERT_GE(recent.Count(), 1);
  EXPECT_EQ(recent[0], first->Path());
  for (int i = 0; i < recent.Count(); ++i) EXPECT_NE(recent[i], bomb->Path());
}

}  // namespace
