// One reader serving request after request, as the application serves a book: the archive file
// stays open between requests and buffered bytes are reused, which must never show: every
// answer is the one a reader opening the file afresh would give.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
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
using ziptest::Bytes;
using ziptest::TempFile;

int OpenFileCount() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir) != nullptr) ++count;
    closedir(dir);
  }
  return count;
}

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

void WriteWhole(const std::string& path, const Bytes& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  std::fclose(f);
}

}  // namespace

// Entry sizes around the file buffer (8 KB) and the work blocks (32 KB), stored and deflated,
// among tiny ones, taken one call each in archive order, backwards and shuffled.
TEST(RepeatedRequests, EveryEntryInAnyOrderOneCallEach) {
  const size_t kSizes[] = {0,    1,    29,   30,    100,   8150,  8161,  8192, 8193,
                           9000, 16384, 32767, 32768, 32769, 40000, 70000, 3,    5000};
  ArchiveWriter writer;
  std::vector<std::string> expected;
  int n = 0;
  for (size_t size : kSizes) {
    for (uint16_t method : {0, 8}) {
      for (int tiny = 0; tiny < 3; ++tiny) {
        expected.push_back(Text(static_cast<size_t>(10 + tiny * 7), static_cast<uint32_t>(n)));
        writer.Add("t/" + std::to_string(n++) + ".xml", expected.back(), tiny % 2 ? 8 : 0);
      }
      expected.push_back(Text(size, static_cast<uint32_t>(n)));
      writer.Add("e/" + std::to_string(n++) + ".bin", expected.back(), method);
    }
  }
  TempFile file(writer.Build());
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
TEST(RepeatedRequests, ArchiveChangedBetweenRequestsIsOpenedAnew) {
  auto build = [](const std::string& text) {
    ArchiveWriter w;
    w.Add("a.txt", text, 0);
    w.Add("b.txt", text + text, 8);
    return w.Build();
  };
  const Bytes before = build("first version");
  const Bytes after = build("other version");  // same names and sizes, other bytes
  ASSERT_EQ(before.size(), after.size());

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
  for (const Change& change : kChanges) {
    SCOPED_TRACE(change.name);
    TempFile file(before);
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

// One handle at most between requests, and none once the reader lets the archive go.
TEST(RepeatedRequests, HoldsOneHandleUntilTheArchiveIsLetGo) {
  ArchiveWriter w;
  w.Add("a.txt", "a");
  w.Add("b.txt", "b", 8);
  TempFile file(w.Build());
  TempFile other(w.Build());
  const int before = OpenFileCount();
  {
    TZipReader reader(nullptr);
    reader.SetZipName(file.Path());
    reader.ReadDirectory();
    for (int i = 0; i < 20; ++i) EXPECT_EQ(Answer(reader, i % 2), i % 2 ? "b" : "a");
    EXPECT_EQ(reader.ArchiveFile(), nullptr) << "closed as far as the reader's callers see";
    EXPECT_LE(OpenFileCount(), before + 1);
    reader.SetZipName(other.Path());
    EXPECT_EQ(OpenFileCount(), before) << "another archive named";
    EXPECT_EQ(Answer(reader, 1), "b");
    reader.ClearDirectory();
    EXPECT_EQ(OpenFileCount(), before) << "directory cleared";
    reader.SetZipName(file.Path());
    EXPECT_EQ(Answer(reader, 0), "a");
  }
  EXPECT_EQ(OpenFileCount(), before) << "reader destroyed";
}
