// Every entry of the third-party archives: what Debian's unzip and 7zz both extract with a good
// CRC, and the same, must come out of the reader byte for byte the same; everything else must
// fail cleanly. The two tools disagree on damaged archives (unzip trusts a local header that
// contradicts the directory, 7zz refuses it); an entry counts as good only when they agree.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archive/sorted_zip.h"
#include "archive/zip_exceptions.h"
#include "archive/zip_reader.h"
#include "platform/rtl/streams.h"
#include "tests/support/archive_writer.h"
#include "tests/support/tool_runner.h"

namespace {

namespace fs = std::filesystem;
using ziptest::HaveTool;
using ziptest::Quote;
using ziptest::RunCommand;

// Names unzip can be asked for one by one: plain ASCII, no pattern characters, not repeated.
std::map<std::string, int> PlainNames(const std::string& archive) {
  std::string listing;
  std::map<std::string, int> names;
  if (!RunCommand("unzip -Z1 " + Quote(archive) + " 2>/dev/null", listing)) return names;
  size_t start = 0;
  while (start < listing.size()) {
    size_t end = listing.find('\n', start);
    if (end == std::string::npos) end = listing.size();
    const std::string name = listing.substr(start, end - start);
    start = end + 1;
    const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
      return c > ' ' && c < 0x7F && c != '*' && c != '?' && c != '[' && c != ']' && c != '\\';
    });
    if (plain) ++names[name];
  }
  return names;
}

std::string Backslashed(std::string name) {
  std::replace(name.begin(), name.end(), '/', '\\');
  return name;
}

// Counts what is written and keeps nothing: for archives that claim far more than they hold.
class TCountingStream : public TStream {
 public:
  int32_t Read(void*, int32_t) override { return 0; }
  int32_t Write(const void*, int32_t count) override {
    position_ += count;
    size_ = std::max(size_, position_);
    total_ += count;
    return count;
  }
  int64_t Seek(int64_t offset, int origin) override {
    if (origin == soBeginning) position_ = offset;
    if (origin == soCurrent) position_ += offset;
    if (origin == soEnd) position_ = size_ + offset;
    return position_;
  }
  void SetSize(int64_t size) override { size_ = size; }
  int64_t Total() const { return total_; }

 private:
  int64_t position_ = 0;
  int64_t size_ = 0;
  int64_t total_ = 0;
};

TEST(ExtractCorpus, AgreesWithUnzipAndFailsCleanly) {
  const auto dir = ziptest::CorpusDir();
  if (!dir || !fs::is_directory(*dir)) GTEST_SKIP() << "no corpus folder";
  if (!HaveTool("unzip")) GTEST_SKIP() << "unzip is not installed";
  const bool have_7zz = HaveTool("7zz");

  std::vector<std::string> archives;
  for (const auto& item : fs::recursive_directory_iterator(*dir))
    if (item.is_regular_file() && item.path().extension() != ".tsv" &&
        item.path().extension() != ".md")
      archives.push_back(item.path().string());
  std::sort(archives.begin(), archives.end());

  int compared = 0;
  for (const std::string& archive : archives) {
    SCOPED_TRACE(archive);
    const bool bomb = archive.find("zbsm.zip") != std::string::npos;
    TZipReader reader(nullptr);
    reader.SetZipName(archive);
    reader.OnHandleMessage = [](TObject*, int32_t, const std::string&, const std::string&,
                                uint32_t, int32_t& answer) { answer = 1; };
    try {
      reader.ReadDirectory();
    } catch (const Exception&) {
      continue;  // refused as a whole: clean
    }
    const std::map<std::string, int> names = bomb ? std::map<std::string, int>() : PlainNames(archive);
    std::map<std::string, int> paths;
    for (int32_t i = 0; i < reader.EntryCount(); ++i) ++paths[reader.EntryPath(i)];

    const auto start = std::chrono::steady_clock::now();
    int64_t produced = 0;
    for (int32_t i = 0; i < reader.EntryCount(); ++i) {
      const TZipHeaderInfo* entry = reader.SortedEntries()->Entry(i);
      const std::string path = reader.EntryPath(i);
      const uint16_t method = entry->CompressionMethod;
      const bool ours = (method == 0 || method == 8) && !entry->IsEncrypted();
      int32_t written = 0;
      std::string bytes;
      if (bomb) {
        TCountingStream sink;
        try {
          written = reader.ExtractEntryToStream(&sink, i);
        } catch (const Exception&) {
        }
        produced += sink.Total();
        continue;
      }
      TMemoryStream out;
      try {
        written = reader.ExtractEntryToStream(&out, i);
      } catch (const Exception&) {
        written = -1;  // failed cleanly
      }
      bytes = out.ToString();
      if (!ours || entry->FileName().empty()) continue;

      // The same entry, asked of unzip by its name.
      std::string name;
      for (const auto& [candidate, count] : names)
        if (count == 1 && Backslashed(candidate) == path && paths[path] == 1) name = candidate;
      if (name.empty()) continue;
      std::string expected, second;
      if (!RunCommand("unzip -p -qq " + Quote(archive) + " " + Quote(name) + " 2>/dev/null",
                      expected))
        continue;  // unzip did not extract it with a good CRC
      if (have_7zz && (!RunCommand("7zz e -so " + Quote(archive) + " " + Quote(name) +
                                       " 2>/dev/null",
                                   second) ||
                       second != expected))
        continue;  // 7zz refused it or read it otherwise
      SCOPED_TRACE(path);
      EXPECT_EQ(written, 1);
      EXPECT_TRUE(bytes == expected) << "sizes " << bytes.size() << " / " << expected.size();
      ++compared;
    }
    if (bomb) {
      // The archive claims some 546 GB through entries that share their data: those are
      // refused, and what is left is bounded by what the file really holds.
      EXPECT_LT(produced, int64_t{3} << 30);
      std::printf("%s: %lld bytes produced\n", archive.c_str(), static_cast<long long>(produced));
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(120));
    }
  }
  EXPECT_GT(compared, 100);
  std::printf("compared %d entries with unzip and 7zz\n", compared);
}

}  // namespace
