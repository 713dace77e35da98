// Third-party archives: the end record and every central record of each one is read (under the
// sanitizer build this is the out-of-bounds check), and for the archives that Info-ZIP's zipinfo
// lists without complaint, the entries' names and sizes are compared with its listing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <vector>

#include "archive/end_record.h"
#include "archive/zip_header.h"
#include "platform/rtl/code_page.h"
#include "tests/support/archive_writer.h"
#include "tests/support/tool_runner.h"

namespace {

struct Listed {
  std::string name;
  uint64_t uncompressed = 0;
  uint64_t compressed = 0;
};

struct ReadEntry {
  std::string name;  // "/" between folders
  uint64_t uncompressed = 0;
  uint64_t compressed = 0;
  bool comparable_name = false;
};

std::vector<std::string> CorpusFiles(const std::string& dir) {
  std::vector<std::string> files;
  for (const auto& item : std::filesystem::recursive_directory_iterator(dir)) {
    if (!item.is_regular_file()) continue;
    const std::string name = item.path().filename().string();
    if (name == "MANIFEST.tsv" || name == "README.md") continue;
    files.push_back(item.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

bool IsPrintableAscii(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

// Reads the end record and then the central records one after another, as far as they go.
std::vector<ReadEntry> ReadCentralDirectory(TStream* stream, bool* found_end) {
  std::vector<ReadEntry> entries;
  TEndCentral end;
  *found_end = end.FindEndRecord(stream);
  if (!*found_end) return entries;
  const int64_t size = stream->Size();
  const uint64_t offset = end.GetCentralOffset();
  if (offset >= static_cast<uint64_t>(size)) return entries;
  const uint64_t most = std::min<uint64_t>(end.GetTotalEntries(), size / 46 + 1);
  stream->SetPosition(static_cast<int64_t>(offset));
  for (uint64_t i = 0; i < most; ++i) {
    TZipHeaderInfo h;
    h.OEMConvert = oemAlways;
    TStream* s = stream;
    if (!h.ReadCentralHeader(s, nullptr)) break;
    stream->SetPosition(stream->Position() + h.CentralExtraLength + h.FileCommentLength);
    ReadEntry e;
    e.name = h.Path();
    std::replace(e.name.begin(), e.name.end(), '\\', '/');
    e.uncompressed = h.GetUncompressedSize();
    e.compressed = h.GetCompressedSize();
    // zipinfo turns other names into text by rules of its own, and it applies its DOS code-page
    // translation to names from DOS hosts even when they carry the UTF-8 flag; ASCII names,
    // Unicode paths and flagged names from other hosts must agree.
    const bool dos_host = (h.VersionMadeBy >> 8) == 0;
    e.comparable_name = !e.name.empty() &&
                        (IsPrintableAscii(e.name) || h.HasUnicodePathExtra() ||
                         ((h.GeneralFlags & 0x0800) != 0 && !dos_host));
    entries.push_back(e);
  }
  return entries;
}

// zipinfo's listing, or nothing when it warns, fails or is not there.
std::optional<std::vector<Listed>> ZipinfoListing(const std::string& path) {
  std::string out;
  if (!ziptest::RunCommand("LC_ALL=C.UTF-8 unzip -Zl " + ziptest::Quote(path) + " 2>&1", out)) {
    return std::nullopt;
  }
  if (out.find("warning") != std::string::npos || out.find("error") != std::string::npos) {
    return std::nullopt;
  }
  static const std::regex kLine(
      R"(^\S+\s+\d+\.\d+\s+\S+\s+(\d+)\s+\S+\s+(\d+)\s+\S+\s+\S+\s+\d\d:\d\d (.*)$)");
  std::vector<Listed> listed;
  size_t start = 0;
  while (start < out.size()) {
    size_t stop = out.find('\n', start);
    if (stop == std::string::npos) stop = out.size();
    const std::string line = out.substr(start, stop - start);
    std::smatch m;
    if (std::regex_match(line, m, kLine)) {
      std::string name = m[3].str();
      std::replace(name.begin(), name.end(), '\\', '/');  // as our side compares them
      listed.push_back({name, std::stoull(m[1].str()), std::stoull(m[2].str())});
    }
    start = stop + 1;
  }
  return listed;
}

TEST(RecordsCorpusTest, EveryArchiveReadsAndListedOnesMatchZipinfo) {
  const std::optional<std::string> dir = ziptest::CorpusDir();
  if (!dir) GTEST_SKIP() << "the corpus folder is not there";
  const bool have_unzip = std::system("unzip -v >/dev/null 2>&1") == 0;
  OverrideLocaleCodePages(TLegacyCodePages{437, 1252});

  int compared = 0;
  for (const std::string& path : CorpusFiles(*dir)) {
    SCOPED_TRACE(path);
    TMemoryStream stream;
    stream.LoadFromFile(path);
    bool found_end = false;
    const std::vector<ReadEntry> entries = ReadCentralDirectory(&stream, &found_end);
    if (!have_unzip) continue;
    const std::optional<std::vector<Listed>> listed = ZipinfoListing(path);
    if (!listed) continue;
    ++compared;
    EXPECT_TRUE(found_end);
    EXPECT_EQ(entries.size(), listed->size());
    if (entries.size() != listed->size()) continue;
    for (size_t i = 0; i < entries.size(); ++i) {
      SCOPED_TRACE((*listed)[i].name);
      EXPECT_EQ(entries[i].uncompressed, (*listed)[i].uncompressed);
      EXPECT_EQ(entries[i].compressed, (*listed)[i].compressed);
      if (entries[i].comparable_name) {
        EXPECT_EQ(entries[i].name, (*listed)[i].name);
      }
    }
  }
  OverrideLocaleCodePages(std::nullopt);
  if (!have_unzip) GTEST_SKIP() << "unzip is not installed; records were read, not compared";
  EXPECT_GT(compared, 100);  // most of the corpus is listed cleanly
}

}  // namespace
