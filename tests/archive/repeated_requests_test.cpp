// One reader serving request after request, as the application serves a book: the archive file
// stays open between requests and buffered bytes are reused, which must never show: every
// answer is the one a reader opening the file afresh would give.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "archive/zip_reader.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"
#include "tests/support/archive_writer.h"

namespace {

using ziptest::ArchiveWriter;
using ziptest::OpenFileCount;
using ziptest::Bytes;
using ziptest::TempFile;

std::string Content(TMemoryStream& stream) {
  return std::string(reinterpret_cast<const char*>(stream.Memory()),
                     static_cast<size_t>(stream.Size()));
}

// Text of a given length whose bytes depend on the seed.
std::string Text(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  std::string out;
  while (out.size() < n) out += "page " + std::to_string(random() % 1000) + " ";
  out.resize(n);
  return out;
}

// What a reader that opens the file afresh gives for the entry: its bytes, or "error".
std::string FreshAnswer(const std::string& path, int32_t index) {
  try {
    TZipReader reader(nullptr);
    reader.SetZipName(path);
    reader.SetOverwriteMode(Always);
    reader.ReadDirectory();
    TMemoryStream out;
    return reader.ExtractEntryToStream(&out, index) == 1 ? Content(out) : "failed";
  } catch (const std::exception&) {
    return "error";
  }
}

std::string Answer(TZipReader& reader, int32_t index) {
  try {
    TMemoryStream out;
    return reader.ExtractEntryToStream(&out, index) == 1 ? Content(out) : "failed";
  } catch (const std::exception&) {
    return "error";
  }
}

// Raw deflate of data with a preset dictionary: its matches may lie before its first byte.
Bytes DeflateAgainst(const std::string& dictionary, const std::string& data) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(dictionary.data()),
                       static_cast<uInt>(dictionary.size()));
  Bytes out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

void WriteWhole(const std::string& path, const Bytes& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  std::fclose(f);
}

Bytes TwoEntries(const std::string& text) {
  ArchiveWriter w;
  w.Add("a.txt", text, 0);
  w.Add("b.txt", text + text, 8);
  return w.Build();
}

std::vector<std::string> g_sized;  // the entries of SizedArchive, in order

// Entry sizes around the file buffer (8 KB) and the work blocks (32 KB), stored and deflated,
// among tiny ones.
Bytes SizedArchive() {
  const size_t kSizes[] = {0,    1,    29,   30,    100,   8150,  8161,  8192, 8193,
                           9000, 16384, 32767, 32768, 32769, 40000, 70000, 3,    5000};
  ArchiveWriter writer;
  int n = 0;
  for (size_t size : kSizes) {
    for (uint16_t method : {0, 8}) {
      for (int tiny = 0; tiny < 3; ++tiny) {
        g_sized.push_back(Text(static_cast<size_t>(10 + tiny * 7), static_cast<uint32_t>(n)));
        writer.Add("t/" + std::to_string(n++) + ".xml", g_sized.back(), tiny % 2 ? 8 : 0);
      }
      g_sized.push_back(Text(size, static_cast<uint32_t>(n)));
      writer.Add("e/" + std::to_string(n++) + ".bin", g_sized.back(), method);
    }
  }
  return writer.Build();
}

// A reader holds only files whose last change lies a few seconds back (a book, not a file being
// written): the archives are made once, and the suite waits until they are that old.
class RepeatedRequests : public ::testing::Test {
 protected:
  static constexpr int kChangeCases = 5;

  static void SetUpTestSuite() {
    sized_ = new TempFile(SizedArchive());
    for (int i = 0; i < kChangeCases; ++i) changing_.push_back(new TempFile(TwoEntries("first version")));
    held_ = new TempFile(TwoEntries("a"));
    other_ = new TempFile(TwoEntries("b"));
    time_t newest = 0;
    for (const TempFile* f : {sized_, held_, other_}) newest = std::max(newest, ChangeTime(f->Path()));
    for (const TempFile* f : changing_) newest = std::max(newest, ChangeTime(f->Path()));
    while (time(nullptr) < newest + 4) usleep(50000);
  }
  static void TearDownTestSuite() {
    delete sized_;
    delete held_;
    delete other_;
    for (TempFile* f : changing_) delete f;
    changing_.clear();
  }
  static time_t ChangeTime(const std::string& path) {
    struct stat info {};
    stat(path.c_str(), &info);
    return info.st_ctim.tv_sec;
  }

  static TempFile* sized_;
  static std::vector<TempFile*> changing_;
  static TempFile* held_;
  static TempFile* other_;
};

TempFile* RepeatedRequests::sized_ = nullptr;
std::vector<TempFile*> RepeatedRequests::changing_;
TempFile* RepeatedRequests::held_ = nullptr;
TempFile* RepeatedRequests::other_ = nullptr;

}  // namespace

// Every entry of the sized archive, taken one call each in archive order, backwards and shuffled.
TEST_F(RepeatedRequests, EveryEntryInAnyOrderOneCallEach) {
  const std::vector<std::string>& expected = g_sized;
  const auto n = static_cast<int32_t>(expected.size());
  const TempFile& file = *sized_;
  TZipReader reader(nullptr);
  reader.SetZipName(file.Path());
  reader.SetOverwriteMode(Always);
  reader.ReadDirectory();
  ASSERT_EQ(reader.EntryCount(), n);

  std::vector<int32_t> order(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) order[static_cast<size_t>(i)] = i;
  std::vector<std::vector<int32_t>> orders{order, {order.rbegin(), order.rend()}, order};
  std::shuffle(orders[2].begin(), orders[2].end(), std::mt19937(7));
  for (size_t k = 0; k < orders.size(); ++k) {
    for (int32_t i : orders[k]) {
      SCOPED_TRACE("order " + std::to_string(k) + ", entry " + reader.EntryPath(i));
      TMemoryStream out;
      ASSERT_EQ(reader.ExtractEntryToStream(&out, i), 1);
      EXPECT_EQ(Content(out), expected[static_cast<size_t>(i)]);
    }
  }
}

// The archive changes between two requests in each way a book file can: what is served after the
// change comes from the file as it is now.
TEST_F(RepeatedRequests, ArchiveChangedBetweenRequestsIsOpenedAnew) {
  const Bytes after = TwoEntries("other version");  // same names and sizes, other bytes
  ASSERT_EQ(TwoEntries("first version").size(), after.size());

  struct Change {
    const char* name;
    std::function<void(const std::string&)> apply;
  };
  // The old times put back, so that only the file's identity or its change time tells.
  auto keep_times = [](const std::string& path, const std::function<void()>& change) {
    struct stat old {};
    ASSERT_EQ(stat(path.c_str(), &old), 0);
    change();
    const timespec times[2] = {old.st_atim, old.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  };
  const Change kChanges[] = {
      {"replaced by another file with the old times",
       [&](const std::string& path) {
         keep_times(path, [&] {
           WriteWhole(path + ".new", after);
           ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
         });
       }},
      {"rewritten in place with the old times",
       [&](const std::string& path) {
         keep_times(path, [&] {
           const int fd = open(path.c_str(), O_WRONLY);
           ASSERT_GE(fd, 0);
           ASSERT_EQ(pwrite(fd, after.data(), after.size(), 0), static_cast<ssize_t>(after.size()));
           close(fd);
         });
       }},
      {"grown", [&](const std::string& path) { WriteWhole(path, after + "trailing"); }},
      {"cut short", [&](const std::string& path) { WriteWhole(path, after.substr(0, 40)); }},
      {"removed", [&](const std::string& path) { std::remove(path.c_str()); }},
  };
  static_assert(sizeof kChanges / sizeof *kChanges == kChangeCases);
  for (int k = 0; k < kChangeCases; ++k) {
    const Change& change = kChanges[k];
    SCOPED_TRACE(change.name);
    const TempFile& file = *changing_[static_cast<size_t>(k)];
    TZipReader reader(nullptr);
    reader.SetZipName(file.Path());
    reader.SetOverwriteMode(Always);
    reader.ReadDirectory();
    ASSERT_EQ(Answer(reader, 0), "first version");
    ASSERT_EQ(Answer(reader, 1), "first versionfirst version");
    change.apply(file.Path());
    for (int32_t i = 0; i < 2; ++i) {
      const std::string answer = Answer(reader, i);
      const std::string fresh = FreshAnswer(file.Path(), i);
      // Bytes of the old file never come back. With its old time and size the file passes for
      // the directory read before, so the new bytes then fail that directory's check.
      EXPECT_EQ(answer.find("first"), std::string::npos) << answer;
      if (fresh == "error") {
        EXPECT_EQ(answer, "error");
      } else if (answer != "failed") {
        EXPECT_EQ(answer, fresh);
      }
    }
  }
}

// One handle at most between requests, and none once the reader lets the archive go; none at
// all for a file that was just written.
TEST_F(RepeatedRequests, HoldsOneHandleUntilTheArchiveIsLetGo) {
  const TempFile& file = *held_;
  const TempFile& other = *other_;
  const int before = OpenFileCount();
  {
    TZipReader reader(nullptr);
    reader.SetZipName(file.Path());
    reader.ReadDirectory();
    for (int i = 0; i < 20; ++i) EXPECT_EQ(Answer(reader, i % 2), i % 2 ? "aa" : "a");
    EXPECT_EQ(reader.ArchiveFile(), nullptr) << "closed as far as the reader's callers see";
    EXPECT_EQ(OpenFileCount(), before + 1);
    reader.SetZipName(other.Path());
    EXPECT_EQ(OpenFileCount(), before) << "another archive named";
    EXPECT_EQ(Answer(reader, 1), "bb");
    reader.ClearDirectory();
    EXPECT_EQ(OpenFileCount(), before) << "directory cleared";
    reader.SetZipName(file.Path());
    EXPECT_EQ(Answer(reader, 0), "a");
    EXPECT_EQ(OpenFileCount(), before + 1);
  }
  EXPECT_EQ(OpenFileCount(), before) << "reader destroyed";

  TempFile fresh(TwoEntries("new"));
  TZipReader reader(nullptr);
  reader.SetZipName(fresh.Path());
  EXPECT_EQ(Answer(reader, 0), "new");
  EXPECT_EQ(OpenFileCount(), before) << "a file written just now is closed after each request";
}

// The inflate state a reader keeps from entry to entry: an entry whose data breaks off or is
// damaged midway leaves nothing behind for the next one, nor may an entry reach back into the
// bytes of the one before.
TEST(RepeatedRequestsInflate, DamagedEntriesLeaveNothingForTheNext) {
  const std::string text = Text(50000, 3);
  const Bytes deflated = ziptest::DeflateRaw(text);
  Bytes garbled = deflated;
  for (size_t i = deflated.size() / 2; i < deflated.size() / 2 + 64; ++i) garbled[i] = '\xff';
  // Data that repeats the end of whole.txt by reaching back into it: compressed against that
  // end as a preset dictionary, it decodes only where the previous entry's window survives.
  const std::string tail = text.substr(text.size() - 2000);
  const std::string echo = tail.substr(500, 1000);
  const Bytes reaches_back = DeflateAgainst(tail, echo);
  ArchiveWriter w;
  w.Add("whole.txt", text, 8);
  ziptest::Entry& cut = w.Add("cut.txt", text, 8);
  cut.Payload = deflated.substr(0, deflated.size() / 3);
  w.Add("garbled.txt", text, 8).Payload = garbled;
  w.Add("back.txt", echo, 8).Payload = reaches_back;
  w.Add("short.txt", "tiny", 8);
  TempFile file(w.Build());
  TZipReader reader(nullptr);
  reader.SetZipName(file.Path());
  reader.SetOverwriteMode(Always);
  reader.ReadDirectory();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    EXPECT_EQ(Answer(reader, 0), text);
    for (int32_t damaged = 1; damaged <= 3; ++damaged) {
      const std::string answer = Answer(reader, damaged);
      EXPECT_TRUE(answer == "failed" || answer == "error") << reader.EntryPath(damaged);
      EXPECT_EQ(Answer(reader, 4), "tiny") << "after " << reader.EntryPath(damaged);
      EXPECT_EQ(Answer(reader, 0), text) << "after " << reader.EntryPath(damaged);
    }
  }
}
