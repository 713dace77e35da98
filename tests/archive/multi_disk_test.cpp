/*
 * Checks how the archive reader finds, names and opens the disks of a multi-disk zip. Most tests
 * build the same four-entry archive, cut it at offsets known once it is built, write the pieces to
 * a temporary folder and hand the reader the last one. ReadDirectory then has to reach the other
 * disks by part name for a split set, or by asking for the disk for a spanned one, before entries
 * are extracted and compared with their source data. Handlers set on the reader record what it
 * asked for, so the tests check the requests as well as the bytes. The corpus tests do the same
 * with sets made by other tools and are skipped when that folder is absent.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/buffered_stream.h"
#include "archive/disk_switching.h"
#include "archive/zip_exceptions.h"
#include "archive/zip_reader.h"
#include "archive/zip_utils.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/message_box.h"
#include "platform/rtl/streams.h"
#include "tests/support/archive_writer.h"

namespace {

namespace fs = std::filesystem;
using ziptest::ArchiveWriter;
using ziptest::Bytes;
using ziptest::CutIntoDisks;
using ziptest::TempFolder;
using ziptest::WriteFile;

// The reader's disk layer, reachable from the tests.
class DiskReader : public TZipReader {
 public:
  // The reader is created without an owner, so the test's own scope decides when it is destroyed.
  DiskReader() : TZipReader(nullptr) {}
  using TZipReader::CheckDiskLabel;
  using TZipReader::DefaultSplitPartName;
  using TZipReader::OpenDisk;
};

// Numbered lines: every block of an entry differs from the others, so a block read from the
// wrong disk or place shows.
std::string NumberedLines(size_t n, int seed) {
  std::string out;
  for (int line = 0; out.size() < n; ++line)
    out += "entry " + std::to_string(seed) + ", line " + std::to_string(line) + "\n";
  // The loop stops after the line that reaches n, so the text is cut back to exactly n bytes and
  // may end in the middle of a line.
  out.resize(n);
  return out;
}

// Stored entries larger than one 32 KB block, deflated ones, and a small one in a folder.
ArchiveWriter FourEntries() {
  // The order of the Add calls fixes the entry numbers 0 to 3 that the tests use with At, Local,
  // Data and Central. Method 8 is deflate; the entries added without a method are stored.
  ArchiveWriter w;
  w.Add("a.bin", NumberedLines(50000, 1));
  w.Add("b.txt", NumberedLines(120000, 2), 8);
  w.Add("c/d.bin", NumberedLines(300, 3));
  w.Add("e.txt", NumberedLines(1000, 4), 8);
  return w;
}

// Entry i extracted on its own into a plain memory stream (decoded straight into its bytes),
// or through the output window into a stream of another kind.
class WindowedStream : public TMemoryStream {};

std::string Content(TMemoryStream& stream) {
  // The length is passed along with the pointer, so zero bytes in the content are kept and do not
  // end the string.
  return std::string(reinterpret_cast<const char*>(stream.Memory()),
                     static_cast<size_t>(stream.Size()));
}

std::string Extract(TZipReader& reader, int32_t i, bool windowed) {
  // Both branches hold the same kind of buffer. Only the dynamic type differs, and that is what
  // makes the reader take one output path or the other.
  std::unique_ptr<TMemoryStream> out =
      windowed ? std::make_unique<WindowedStream>() : std::make_unique<TMemoryStream>();
  // A wrong count is recorded without stopping, so the caller still gets the bytes and can show
  // how they differ.
  EXPECT_EQ(reader.ExtractEntryToStream(out.get(), i), 1) << reader.EntryPath(i);
  return Content(*out);
}

// Records every part the reader names, and names it as it would.
struct PartLog {
  std::vector<std::string> lines;
  void Attach(DiskReader& reader) {
    // The handler keeps the address of this log and of the reader, so neither may be moved or go
    // away while the reader can still name a part.
    reader.OnFileNameForSplitPart = [this, &reader](TObject* sender, std::string& name,
                                                    int32_t n, TSplitPartType kind) {
      // The default name is filled in first. Without this call the handler would leave only the
      // stem in name, and the reader would look for a file without a part extension.
      reader.DefaultSplitPartName(sender, name, n, kind);
      // Indexed by the enum value, so the order must stay first, middle, last. Part 2 of three is
      // logged as "2 middle".
      const char* kinds[] = {" first", " middle", " last"};
      lines.push_back(std::to_string(n) + kinds[kind]);
    };
  }
};

// Each case gives two cuts and so three disks. With two naming schemes and two output paths, every
// case runs four times.
TEST(SplitSet, EveryEntryComesWholeWhereverTheDisksAreCut) {
  struct Case {
    const char* Label;
    // A plain function pointer is enough because the lambdas capture nothing. The cuts are
    // computed late, since the offsets exist only after Build.
    std::vector<uint64_t> (*Cuts)(const ziptest::ArchiveOffsets&);
  };
  const Case kCases[] = {
      {"cuts inside stored data (past one block) and inside deflated data",
       [](const ziptest::ArchiveOffsets& o) {
         // The first cut is 7232 bytes into the second 32768-byte block of a.bin, which leaves
         // 10000 of its 50000 bytes for the next disk. One block therefore has to be put together
         // from two files.
         return std::vector<uint64_t>{o.Data[0] + 40000, o.Data[1] + 1000};
       }},
      {"entries starting on fresh disks, a central record across the last cut",
       [](const ziptest::ArchiveOffsets& o) {
         // The second cut is 20 bytes into the third central record, inside its fixed 46-byte
         // part, so even the record's fixed fields have to be read from two disks.
         return std::vector<uint64_t>{o.Local[1], o.Central[2] + 20};
       }},
      {"directory wholly on a middle disk, the end record alone on the last",
       [](const ziptest::ArchiveOffsets& o) {
         return std::vector<uint64_t>{o.Data[1] + 7, o.End};
       }},
      {"a local header cut just before the data",
       [](const ziptest::ArchiveOffsets& o) {
         // The header of entry 2 ends the first disk and its data opens the second, so the reader
         // has to change disks between reading the header and the first data byte.
         return std::vector<uint64_t>{o.Data[2], o.CentralStart};
       }},
  };
  ArchiveWriter w = FourEntries();
  // Entry paths come back with backslashes, although the archive was given "c/d.bin".
  const std::vector<std::string> paths = {"a.bin", "b.txt", "c\\d.bin", "e.txt"};
  w.Build();
  for (const Case& c : kCases) {
    const std::vector<Bytes> disks = CutIntoDisks(w, c.Cuts(w.Offsets()));
    for (TBlockMode mode : {bmStandard, bmClassic}) {
      for (bool windowed : {false, true}) {
        SCOPED_TRACE(std::string(c.Label) + (mode == bmClassic ? ", .001 names" : ", .z01 names") +
                     (windowed ? ", through the window" : ", straight into memory"));
        TempFolder folder;
        const std::vector<std::string> files = ziptest::WriteSplitSet(folder.File("set"), disks, mode == bmClassic);
        DiskReader reader;
        PartLog log;
        log.Attach(reader);
        // The naming scheme has to be set before ReadDirectory, which already needs to name
        // another part when the directory does not start on the last disk.
        reader.SetBlockMode(mode);
        reader.SetZipName(files.back());
        reader.ReadDirectory();
        ASSERT_EQ(reader.EntryCount(), 4);
        // No kind was set by the test: the reader has worked out from the archive itself that this
        // is a split set.
        EXPECT_EQ(reader.MultiMode(), MultiSplit);
        EXPECT_EQ(reader.NumDisks(), 3);
        // CurrentDisk and ZipName always name the same disk.
        ASSERT_GE(reader.CurrentDisk(), 0);
        // CurrentDisk counts from 0 and so indexes files directly, while part numbers in names and
        // handlers count from 1.
        EXPECT_EQ(reader.ZipName(), files[static_cast<size_t>(reader.CurrentDisk())]);
        int bad_crc = 0;
        reader.OnBadCRC = [&](TObject*, uint32_t, uint32_t, int32_t) { ++bad_crc; };
        for (int32_t i = 0; i < 4; ++i) {
          EXPECT_EQ(reader.EntryPath(i), paths[static_cast<size_t>(i)]);
          EXPECT_EQ(Extract(reader, i, windowed), w.At(static_cast<size_t>(i)).Data)
              << reader.EntryPath(i);
        }
        EXPECT_EQ(bad_crc, 0);
        // Disks are asked for by number, the last as the last part, never one beyond the set.
        for (const std::string& line : log.lines) {
          SCOPED_TRACE(line);
          // stoi reads the leading digits and stops at the space, so "3 last" gives 3.
          const int n = std::stoi(line);
          EXPECT_TRUE(n >= 1 && n <= 3);
          // Checked in both directions: part 3 must be asked for as the last, and no other part
          // may be.
          EXPECT_EQ(line.find("last") != std::string::npos, n == 3);
        }
      }
    }
  }
}

TEST(SplitSet, PartsAreNamedByBlockModeAndKind) {
  struct Case {
    TBlockMode Mode;
    int32_t N;
    TSplitPartType Kind;
    const char* Name;
  };
  // In standard mode the last part is .zip whatever its number, and the others get z with at least
  // two digits, so 2 gives z02 and 100 gives z100. Classic mode ignores the kind and pads to three
  // digits, so 3 gives 003 and 1000 stays 1000.
  const Case kCases[] = {
      {bmStandard, 1, spFirst, "dl/my.set.z01"},   {bmStandard, 2, spMiddle, "dl/my.set.z02"},
      {bmStandard, 99, spMiddle, "dl/my.set.z99"}, {bmStandard, 100, spMiddle, "dl/my.set.z100"},
      {bmStandard, 3, spLast, "dl/my.set.zip"},    {bmClassic, 1, spFirst, "dl/my.set.001"},
      {bmClassic, 3, spLast, "dl/my.set.003"},     {bmClassic, 1000, spMiddle, "dl/my.set.1000"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Name);
    DiskReader reader;
    reader.SetBlockMode(c.Mode);
    // name goes in as the stem and comes out as the full part name. The dot inside the stem shows
    // that the extension is appended and does not replace ".set".
    std::string name = "dl/my.set";
    reader.DefaultSplitPartName(&reader, name, c.N, c.Kind);
    EXPECT_EQ(name, c.Name);
  }
}

TEST(SplitSet, OpenDiskNamesTheLastPartAsLastOnlyInsideAnOperation) {
  TempFolder folder;
  ArchiveWriter w = FourEntries();
  w.Build();
  // The first disk holds the entries and the first 10 bytes of the directory, the second the rest
  // of the directory, and the third only the end record.
  const std::vector<std::string> files =
      ziptest::WriteSplitSet(folder.File("set"),
                    CutIntoDisks(w, {w.Offsets().CentralStart + 10, w.Offsets().End}));
  // A reader that has read no archive before: the directory starts on the first part, and a
  // record cut by its end goes on on the second.
  DiskReader reader;
  PartLog log;
  log.Attach(reader);
  reader.SetZipName(files.back());
  reader.ReadDirectory();
  EXPECT_EQ(reader.EntryCount(), 4);
  // The last part was opened by the name given, so it is not in the log. Part 1 is named for the
  // start of the directory and part 2 for the remainder of the cut record.
  EXPECT_EQ(log.lines, (std::vector<std::string>{"1 first", "2 middle"}));
  log.lines.clear();

  // OpenDisk takes the part number counted from 1, so OpenDisk(1) leaves CurrentDisk at 0.
  reader.OpenDisk(1);
  EXPECT_EQ(reader.ZipName(), files[0]);
  EXPECT_EQ(reader.CurrentDisk(), 0);
  ASSERT_NE(reader.ArchiveFile(), nullptr);
  EXPECT_EQ(reader.ArchiveFile()->Size(), static_cast<int64_t>(fs::file_size(files[0])));
  EXPECT_THROW(reader.OpenDisk(3), EFOpenError);  // not in an operation: named set.z03
  // ExchangeOperation returns the previous state, which is put back afterwards. Inside an
  // operation the same number 3 is named as the last part and so finds set.zip.
  const bool was = reader.ExchangeOperation(true);
  reader.OpenDisk(3);
  reader.ExchangeOperation(was);
  EXPECT_EQ(reader.ZipName(), files[2]);
  EXPECT_EQ(reader.CurrentDisk(), 2);
  // One line for each OpenDisk call above. The failed attempt is logged too, because the name is
  // asked for before the file is opened.
  EXPECT_EQ(log.lines, (std::vector<std::string>{"1 first", "3 middle", "3 last"}));
  // The stem stays that of the name the caller gave.
  EXPECT_EQ(reader.ZipNameNoExt(), folder.File("set"));
}

TEST(SplitSet, PartNamesComeFromTheHandlerWhenOneIsSet) {
  TempFolder folder;
  ArchiveWriter w = FourEntries();
  w.Build();
  // Entry 0 has 100 bytes of data on the first disk and goes on on the second, which also holds
  // the other entries and the whole directory. The third has just the end record.
  const std::vector<Bytes> disks = CutIntoDisks(w, {w.Offsets().Data[0] + 100, w.Offsets().End});
  const std::vector<std::string> names = {folder.File("first.part"), folder.File("second.part"),
                                          folder.File("book.ovx")};
  for (size_t i = 0; i < disks.size(); ++i) WriteFile(names[i], disks[i]);
  DiskReader reader;
  std::vector<std::string> asked;
  reader.OnFileNameForSplitPart = [&](TObject*, std::string& name, int32_t n,
                                      TSplitPartType kind) {
    asked.push_back(name + " " + std::to_string(n) + " " + std::to_string(kind));
    // The names share no stem or numbering, so the set can be read only if the reader uses what
    // the handler returns. Part n is at index n - 1.
    name = names[static_cast<size_t>(n - 1)];
  };
  reader.SetZipName(names[2]);
  reader.ReadDirectory();
  ASSERT_EQ(reader.EntryCount(), 4);
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(Extract(reader, i, false), w.At(i).Data);
  // The handler starts from the stem of the name the caller gave, whatever disk is open: the
  // directory's disk, then entry 0's first disk and the one it runs on to.
  const std::string stem = folder.File("book");
  // Three requests serve all four entries: once entry 0 has moved on to part 2, entries 1 to 3 are
  // on the disk that is already open.
  EXPECT_EQ(asked, (std::vector<std::string>{stem + " 2 1", stem + " 1 0", stem + " 2 1"}));
}

TEST(SplitSet, AMissingPartIsTheFileOpenErrorAndTheReaderGoesOnOnceItIsBack) {
  TempFolder folder;
  ArchiveWriter w = FourEntries();
  w.Build();
  const auto& off = w.Offsets();
  {
    SCOPED_TRACE("an entry's disk is missing");
    // Entries 0 and 1 are on the first disk, 2 and 3 on the second, and the directory is on the
    // third. Removing the first disk therefore leaves the listing and entry 2 readable.
    const std::vector<std::string> files =
        ziptest::WriteSplitSet(folder.File("set"), CutIntoDisks(w, {off.Local[2], off.CentralStart}));
    const Bytes first = ziptest::ReadFileBytes(files[0]);
    fs::remove(files[0]);
    DiskReader reader;
    reader.OnGetNextDisk = [](TObject*, int32_t, std::string&) {
      ADD_FAILURE() << "split parts are opened without asking";
    };
    reader.SetZipName(files.back());
    reader.ReadDirectory();
    ASSERT_EQ(reader.EntryCount(), 4);
    TMemoryStream out;
    // Caught by hand because the message is checked as well: it has to name the part that could
    // not be opened.
    try {
      reader.ExtractEntryToStream(&out, 0);
      ADD_FAILURE() << "no error";
    } catch (const EFOpenError& e) {
      EXPECT_NE(std::string(e.what()).find(files[0]), std::string::npos) << e.what();
    }
    // The exception must not leave the reader marked busy, since the same reader is used for the
    // next extractions.
    EXPECT_FALSE(reader.IsBusy());
    // The entries on the disks that are there still come; then the part is back.
    EXPECT_EQ(Extract(reader, 2, false), w.At(2).Data);
    WriteFile(files[0], first);
    EXPECT_EQ(Extract(reader, 0, false), w.At(0).Data);
  }
  {
    SCOPED_TRACE("the disk the directory starts on is missing");
    // The second cut separates the first central record from the second. The last disk still holds
    // complete records, but without the first one the directory must fail and leave no partial
    // list.
    const std::vector<std::string> files =
        ziptest::WriteSplitSet(folder.File("dir"), CutIntoDisks(w, {off.Local[1], off.Central[1]}));
    fs::remove(files[1]);
    DiskReader reader;
    reader.SetZipName(files.back());
    EXPECT_THROW(reader.ReadDirectory(), EFOpenError);
    EXPECT_EQ(reader.EntryCount(), 0);
  }
}

TEST(SplitSet, DataThatRunsPastTheLastDiskIsCutShortAndNoFurtherDiskIsNamed) {
  TempFolder folder;
  ArchiveWriter w = FourEntries();
  // Entry 3 (stored here) claims a megabyte that the set does not hold.
  w.At(3).Method = 0;
  // Changed before Build, so the false sizes are written into the directory while the data itself
  // keeps its 1000 bytes: 10 before the second cut and 990 on the last disk.
  w.At(3).Central.CompressedSize = 1 << 20;
  w.At(3).Central.UncompressedSize = 1 << 20;
  w.Build();
  const uint64_t cut = w.Offsets().Data[3] + 10;
  std::vector<Bytes> disks = CutIntoDisks(w, {w.Offsets().Local[1], cut});
  // Entry 2's central record (on the last disk) names a disk the set does not have.
  ziptest::PatchLE16(disks.back(), w.Offsets().Central[2] - cut + 34, 7);
  const std::vector<std::string> files = ziptest::WriteSplitSet(folder.File("set"), disks);
  DiskReader reader;
  PartLog log;
  log.Attach(reader);
  reader.SetZipName(files.back());
  reader.ReadDirectory();
  ASSERT_EQ(reader.EntryCount(), 4);
  auto index_of = [&](const std::string& path) {
    for (int32_t i = 0; i < reader.EntryCount(); ++i)
      if (reader.EntryPath(i) == path) return i;
    // An unknown path is recorded as a failure and index 0 is returned, so the calling test can go
    // on with a valid index.
    ADD_FAILURE() << path;
    return 0;
  };
  TMemoryStream out;
  try {
    reader.ExtractEntryToStream(&out, index_of("e.txt"));
    ADD_FAILURE() << "no error";
  } catch (const EFatalUnzipError& e) {
    EXPECT_STREQ(e.what(), "Premature end of file reached");
  }
  // No entry has index -1, so the check below also fails when the handler is not called at all.
  int failed = -1;
  reader.OnBadCRC = [&](TObject*, uint32_t, uint32_t, int32_t index) { failed = index; };
  TMemoryStream other;
  // The two kinds of damage end differently: data that runs out raises an error, while the
  // impossible disk number gives a count of 0 and a bad CRC report for that entry.
  EXPECT_EQ(reader.ExtractEntryToStream(&other, index_of("c\\d.bin")), 0);
  EXPECT_EQ(failed, index_of("c\\d.bin"));
  // Neither the missing megabyte nor disk number 7 may make the reader ask for a part beyond the
  // third.
  for (const std::string& line : log.lines) EXPECT_LE(std::stoi(line), 3) << line;
  // Both failures must leave the reader usable: the undamaged entries, which lie on the first two
  // disks, still come whole.
  EXPECT_EQ(Extract(reader, index_of("a.bin"), false), w.At(0).Data);
  EXPECT_EQ(Extract(reader, index_of("b.txt"), false), w.At(1).Data);
}

TEST(OpenDisk, WithNobodyToAskAMissingFileIsTheFileOpenError) {
  TempFolder folder;
  DiskReader reader;
  reader.SetZipName(folder.File("gone.zip"));
  ASSERT_EQ(reader.MultiMode(), MultiNone);
  EXPECT_THROW(reader.OpenDisk(2), EFOpenError);
  // After the failure no file is open, and the name is still the one the caller set.
  EXPECT_EQ(reader.ArchiveFile(), nullptr);
  EXPECT_EQ(reader.ZipName(), folder.File("gone.zip"));
}

TEST(DiskLabels, TheLabelEndsInTheDiskNumberWithThreeDigits) {
  struct Case {
    const char* Label;
    int32_t N;
    bool Fits;
  };
  // Only the end of the label counts: "SET0012" ends in 012 and fits disk 12, while "SET120" does
  // not. The number is padded to at least three digits, so "BACKUP2" fails for disk 2 and 1000
  // needs all four of its digits.
  const Case kCases[] = {
      {"BACKUP002", 2, true}, {"002", 2, true},     {"BACKUP2", 2, false},
      {"02", 2, false},       {"", 1, false},       {"SET012", 12, true},
      {"SET0012", 12, true},  {"SET120", 12, false}, {"V1000", 1000, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.Label) + " / " + std::to_string(c.N));
    EXPECT_EQ(DiskLabelMatches(c.Label, c.N), c.Fits);
  }
}

TEST(DiskLabels, OnlyASpannedSetChecksTheLabelOfItsFolder) {
  TempFolder folder;
  DiskReader reader;
  reader.SetZipName(folder.File("set.zip"));
  for (TMultiMode mode : {MultiNone, MultiSplit}) {
    // Without a spanned set any folder passes, whatever label its volume has.
    reader.SetMultiMode(mode);
    EXPECT_TRUE(reader.CheckDiskLabel(2));
  }
  reader.SetMultiMode(MultiSpanned);
  // The label of the volume under the temporary folder differs between machines, so the expected
  // value is computed from it and not written down.
  EXPECT_EQ(reader.CheckDiskLabel(2), DiskLabelMatches(GetVolumeLabel(folder.File("set.zip")), 2));
}

// Split sets written by zip tools, read from their last part: every file entry comes whole (its
// CRC checked), and byte for byte as 7-Zip extracts it when that tool is there.
TEST(Corpus, SplitSetsOfZipToolsExtractWhole) {
  const std::optional<std::string> corpus = ziptest::CorpusDir();
  if (!corpus || !fs::is_directory(*corpus + "/split")) GTEST_SKIP() << "no corpus";
  const bool have_tool = std::system("7zz i >/dev/null 2>&1") == 0;
  for (const char* name : {"split_zip_created_by_zip.zip", "split_zip_created_by_zip_zip64.zip",
                           "split_zip_created_by_winrar.zip", "Infozip.nocomp.multi.zip",
                           "WinZip26.nocomp.multi.zip"}) {
    SCOPED_TRACE(name);
    const std::string path = *corpus + "/split/" + name;
    TempFolder tool_out;
    const std::string root = tool_out.File("x");
    // True only when the tool is present and extracted this set without an error. Otherwise the
    // set is still read and its CRCs checked, but there is nothing to compare the bytes with.
    const bool compared =
        have_tool &&
        std::system(("7zz x -y -o'" + root + "' '" + path + "' >/dev/null 2>&1").c_str()) == 0;
    TZipReader reader(nullptr);
    int bad_crc = 0;
    reader.OnBadCRC = [&](TObject*, uint32_t, uint32_t, int32_t) { ++bad_crc; };
    reader.SetZipName(path);
    reader.ReadDirectory();
    EXPECT_EQ(reader.MultiMode(), MultiSplit);
    EXPECT_GT(reader.NumDisks(), 1);
    int files = 0;
    for (int32_t i = 0; i < reader.EntryCount(); ++i) {
      // An entry without a file name, such as a folder, has no content to compare and is not
      // counted.
      if (reader.EntryFileName(i).empty()) continue;
      ++files;
      const std::string data = Extract(reader, i, false);
      if (!compared) continue;
      std::string relative = reader.EntryPath(i);
      // The reader's paths use backslashes, but the tool's output is looked up with forward
      // slashes.
      std::replace(relative.begin(), relative.end(), '\\', '/');
      EXPECT_EQ(data, ziptest::ReadFileBytes(root + "/" + relative)) << relative;
    }
    // Without this a set that listed no files would pass, because the loop would have checked
    // nothing.
    EXPECT_GT(files, 0);
    EXPECT_EQ(bad_crc, 0);
  }
}

TEST(Corpus, APartOtherThanTheLastReadsAsAnArchiveWithoutEntries) {
  const std::optional<std::string> corpus = ziptest::CorpusDir();
  if (!corpus || !fs::is_directory(*corpus + "/split")) GTEST_SKIP() << "no corpus";
  // The .001 is the first piece of an archive cut into equal byte runs.
  for (const char* name : {"split_zip_created_by_zip.z01", "split_zip_created_by_winrar.z02",
                           "apache-maven-2.2.1.zip.001"}) {
    SCOPED_TRACE(name);
    TZipReader reader(nullptr);
    reader.SetZipName(*corpus + "/split/" + name);
    // The name given is not the last part, so there is no usable directory to find. That counts as
    // an empty archive and not as an error.
    EXPECT_NO_THROW(reader.ReadDirectory());
    EXPECT_EQ(reader.EntryCount(), 0);
  }
}

TEST(Corpus, ALastPartWithoutItsFirstListsButCannotExtract) {
  const std::optional<std::string> corpus = ziptest::CorpusDir();
  if (!corpus || !fs::is_directory(*corpus + "/split")) GTEST_SKIP() << "no corpus";
  TZipReader reader(nullptr);
  reader.SetZipName(*corpus + "/split/multidisk.zip");
  reader.ReadDirectory();
  ASSERT_EQ(reader.EntryCount(), 1);
  EXPECT_EQ(reader.EntryPath(0), "testfile.txt");
  TMemoryStream out;
  try {
    reader.ExtractToStream(&out, "testfile.txt");
    ADD_FAILURE() << "no error";
  } catch (const EFOpenError& e) {
    // The listing needs just the last part, so the missing first part shows only on extraction,
    // and the message has to name it.
    EXPECT_NE(std::string(e.what()).find("multidisk.z01"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(reader.IsBusy());
}

// A set spanned over two removable disks that both carry set.zip; the "drive" is one folder,
// and another folder holds the first disk as well.
class SpannedSet : public ::testing::Test {
 protected:
  void SetUp() override {
    ArchiveWriter w = FourEntries();
    w.Build();
    // One cut gives two disks: the first has all the entry data, the second the directory and the
    // end record. Every extraction therefore needs a change of disk.
    disks_ = CutIntoDisks(w, {w.Offsets().CentralStart});
    data0_ = w.At(0).Data;
    drive_ = folder_.File("drive/set.zip");
    other_ = folder_.File("other/set.zip");
    WriteFile(other_, disks_[0]);
  }

  // The last disk in the drive and a reader that has read the directory from it.
  DiskReader& Reload(bool check_labels = false) {
    // Written anew each time, because a test may have put the first disk in the drive during an
    // earlier round.
    WriteFile(drive_, disks_[1]);
    // A new reader also drops the handlers of the previous round, which refer to local variables
    // that no longer exist.
    reader_ = std::make_unique<DiskReader>();
    reader_->SetZipName(drive_);
    reader_->SetMultiMode(MultiSpanned);  // a kind already set stays
    reader_->SetCheckDiskLabels(check_labels);
    reader_->ReadDirectory();
    EXPECT_EQ(reader_->EntryCount(), 4);
    EXPECT_EQ(reader_->MultiMode(), MultiSpanned);
    return *reader_;
  }

  // Extracts entry 0 (on the first disk): true when it came whole, false on EUserCanceled.
  bool ExtractFirst() {
    TMemoryStream out;
    try {
      EXPECT_EQ(reader_->ExtractEntryToStream(&out, 0), 1);
    } catch (const EUserCanceled& e) {
      EXPECT_STREQ(e.what(), "User canceled loading new disk.");
      return false;
    }
    EXPECT_EQ(Content(out), data0_);
    return true;
  }

  TempFolder folder_;
  std::vector<Bytes> disks_;
  std::string data0_, drive_, other_;
  // Declared last and so destroyed first, which closes the reader before the folder holding its
  // archive goes away.
  std::unique_ptr<DiskReader> reader_;
};

TEST_F(SpannedSet, TheHandlerIsAskedUntilItNamesAFileOrGivesUp) {
  struct Case {
    const char* Label;
    std::vector<std::string> Answers;  // "other": the other folder's disk
    bool Extracted;
  };
  const Case kCases[] = {
      {"the disk at another path", {"other"}, true},
      {"missing paths first", {"nowhere", "nowhere/else", "other"}, true},
      {"an empty name cancels", {""}, false},
      {"a missing path, then cancel", {"nowhere", ""}, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Label);
    DiskReader& reader = Reload();
    size_t asked = 0;
    reader.OnGetNextDisk = [&](TObject*, int32_t n, std::string& name) {
      EXPECT_EQ(n, 1);
      EXPECT_EQ(name, drive_);  // the path of the disk last used
      // Past the end of the list the last answer is repeated. An extra request then shows as a
      // wrong count below and not as an exception from at().
      const std::string& answer = c.Answers.at(std::min(asked, c.Answers.size() - 1));
      ++asked;
      name = answer == "other" ? other_ : answer.empty() ? "" : folder_.File(answer);
    };
    EXPECT_EQ(ExtractFirst(), c.Extracted);
    // With "nowhere" and then an empty name, the first request finds no file, the second cancels,
    // and the count is 2. Fewer or more requests both fail.
    EXPECT_EQ(asked, c.Answers.size());
    // After a cancel the reader must still name the disk it had, with path and number unchanged.
    // After a success both have moved to the first disk.
    EXPECT_EQ(reader.ZipName(), c.Extracted ? other_ : drive_);
    EXPECT_EQ(reader.CurrentDisk(), c.Extracted ? 0 : 1);
  }
}

TEST_F(SpannedSet, ADiskWhoseLabelDoesNotFitIsAskedForAgain) {
  DiskReader& reader = Reload(/*check_labels=*/true);
  // The test cannot choose the volume's label, so it works out which of the two outcomes applies
  // on this machine.
  const bool fits = DiskLabelMatches(GetVolumeLabel(other_), 1);
  int asked = 0;
  reader.OnGetNextDisk = [&](TObject*, int32_t, std::string& name) {
    // The right file is offered twice and the third request is cancelled, so a label that never
    // fits ends after three requests instead of going on forever.
    name = ++asked < 3 ? other_ : "";
  };
  EXPECT_EQ(ExtractFirst(), fits);
  EXPECT_EQ(asked, fits ? 1 : 3);
}

TEST_F(SpannedSet, TheDefaultPromptAsksForTheDiskAndOpensTheSamePathAgain) {
  for (bool insert : {true, false}) {
    SCOPED_TRACE(insert ? "the user inserts the disk" : "the user cancels");
    DiskReader& reader = Reload();
    std::vector<std::string> shown;
    reader.OnHandleMessage = [&](TObject*, int32_t id, const std::string& text,
                                 const std::string& caption, uint32_t flags, int32_t& answer) {
      shown.push_back(std::to_string(id) + " " + text + " [" + caption + "] " +
                      std::to_string(flags));
      // The disk has to be in place before the answer is given, since the reader opens the same
      // path again as soon as it gets IDOK.
      if (insert) WriteFile(drive_, disks_[0]);
      answer = insert ? IDOK : IDCANCEL;
    };
    EXPECT_EQ(ExtractFirst(), insert);
    // Exactly one message in both rounds: the inserted disk is accepted at once, and a cancel is
    // not followed by another question.
    EXPECT_EQ(shown,
              (std::vector<std::string>{"184 Please insert disk 1 of the multi-disk set. [] 1"}));
    EXPECT_EQ(reader.ZipName(), drive_);
  }
}

}  // namespace
