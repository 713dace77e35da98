// Reading directories: archives sound and damaged, files that are no archives, the directory
// file, the rebuild from local headers and its merge, sort modes, pause and cancel.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/end_record.h"
#include "archive/sorted_zip.h"
#include "archive/zip_header.h"
#include "archive/zip_reader.h"
#include "platform/rtl/message_queue.h"
#include "platform/rtl/streams.h"
#include "tests/support/archive_writer.h"
#include "tests/support/tool_runner.h"

using ziptest::ArchiveWriter;
using ziptest::Bytes;
using ziptest::TempFile;

namespace {

// Names come through EntryPath, which follows the sorted view, so comparing the result with a list
// checks the order of the entries as well as their names.
std::vector<std::string> Paths(const TZipReader& reader) {
  std::vector<std::string> paths;
  for (int32_t i = 0; i < reader.EntryCount(); ++i) paths.push_back(reader.EntryPath(i));
  return paths;
}

// Reads with a fresh reader at its default settings. An archive without an end record therefore
// gives an empty list here, since the rebuild from local headers would need izAssumeBad.
std::vector<std::string> ReadPaths(const Bytes& bytes, const std::string& suffix = ".zip") {
  TempFile file(bytes, suffix);
  TZipReader reader(nullptr);
  reader.SetZipName(file.Path());
  reader.ReadDirectory();
  return Paths(reader);
}

// Three stored entries; the end record and central directory follow as the writer puts them.
ArchiveWriter ThreeEntries() {
  ArchiveWriter w;
  w.Add("docs/a.txt", "alpha");
  w.Add("docs/b.txt", "bravo bravo");
  // Method 8 is deflate in the zip format, so the tests built on this archive meet a compressed
  // entry beside two added with the default method.
  w.Add("c.bin", std::string(300, 'c'), 8);
  return w;
}

// The names are written with "/" and reported with "\", so these are the reader's forms of the
// names above, in the order in which they were added.
const std::vector<std::string> kThreePaths = {"docs\\a.txt", "docs\\b.txt", "c.bin"};

// Sets the access and the modification time to the same value. ASSERT_EQ returns from this
// function only, so a test goes on after a failure here, though it is marked as failed.
void SetFileTime(const std::string& path, time_t seconds, long nanoseconds) {
  struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The pump hook is global, and the hooks in these tests capture locals by reference. Clearing it
// in the destructor keeps it from outliving them even when a test leaves by an exception or a
// failed ASSERT. Scopes do not nest: the destructor sets no hook rather than the previous one.
class PumpHookScope {
 public:
  explicit PumpHookScope(TPumpHook hook) { SetPumpHook(std::move(hook)); }
  ~PumpHookScope() { SetPumpHook(nullptr); }
};

}  // namespace

TEST(ReadDirectory, SoundArchiveListsEntriesInArchiveOrder) {
  ArchiveWriter w = ThreeEntries();
  TempFile file(w.Build());
  TZipReader reader(nullptr);
  reader.SetZipName(file.Path());
  reader.ReadDirectory();
  EXPECT_EQ(Paths(reader), kThreePaths);
  EXPECT_EQ(reader.EntryFileName(0), "a.txt");
  EXPECT_FALSE(reader.ImproperArchive());
  EXPECT_EQ(reader.ZipName(), file.Path());
  // An archive in a single file counts as one disk; the two-part set in the SplitArchive test
  // gives 2.
  EXPECT_EQ(reader.NumDisks(), 1);
  EXPECT_EQ(reader.MultiMode(), MultiNone);
  EXPECT_EQ(reader.ArchiveFile(), nullptr) << "closed at the end without KeepZipOpen";
  EXPECT_FALSE(reader.IsBusy());
  EXPECT_FALSE(reader.OperationActive());
}

TEST(ReadDirectory, FilesThatAreNoArchivesReadAsEmpty) {
  // The sizes sit around the limits of the end record, which takes at least 22 bytes: 21 bytes
  // cannot hold one. With the longest comment it takes 22 + 65535 = 65557 bytes, so 70000 zeros
  // are more than any search from the end has to cover.
  const Bytes kCases[] = {"", "P", std::string(21, 'x'), "This is a plain text file.\n",
                          std::string(70000, '\0')};
  for (const Bytes& bytes : kCases) {
    SCOPED_TRACE(bytes.size());
    TempFile file(bytes);
    TZipReader reader(nullptr);
    reader.SetZipName(file.Path());
    EXPECT_NO_THROW(reader.ReadDirectory());
    EXPECT_EQ(reader.EntryCount(), 0);
    // In the default mode a file without an end record is no failure: the name stays set and only
    // the list is empty. The failures in the next test clear the name instead.
    EXPECT_EQ(reader.ZipName(), file.Path());
    EXPECT_EQ(reader.ArchiveFile(), nullptr);
  }
}

TEST(ReadDirectory, FailuresEmptyTheNameAndRestoreTheFlags) {
  TempFile text("no archive here");
  struct Case {
    const char* Label;
    std::string Path;
    TIncompleteZipMode Mode;
    bool KeepOpen;
  };
  // Mode also tells which exception a case must raise, as the catch blocks below check:
  // izAssumeMulti stands for EFOpenError here, because the missing file fails on opening, before
  // its contents could matter. The two other cases ask to keep the file open, to show that a
  // failure closes it all the same.
  const Case kCases[] = {
      {"missing file", text.Path() + ".missing", izAssumeMulti, false},
      {"not a zip, izAssumeNotAZip", text.Path(), izAssumeNotAZip, true},
      {"not a zip, izAssumeBad", text.Path(), izAssumeBad, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Label);
    TZipReader reader(nullptr);
    reader.SetZipName(c.Path);
    reader.SetIncompleteZipMode(c.Mode);
    reader.SetKeepZipOpen(c.KeepOpen);
    reader.SetIsBusy(true);  // a caller's claim survives the failure
    try {
      reader.ReadDirectory();
      ADD_FAILURE() << "no exception";
    } catch (const EFOpenError&) {
      EXPECT_EQ(c.Mode, izAssumeMulti);
    } catch (const ENotAZipFile& e) {
      EXPECT_EQ(c.Mode, izAssumeNotAZip);
      EXPECT_EQ(e.Message(), "Not a valid zip file!");
    } catch (const EBadZipFile& e) {
      EXPECT_EQ(c.Mode, izAssumeBad);
      EXPECT_EQ(e.Message(), "Not a valid zip file!");
    }
    EXPECT_EQ(reader.ZipName(), "");
    EXPECT_EQ(reader.EntryCount(), 0);
    EXPECT_EQ(reader.ArchiveFile(), nullptr);
    EXPECT_TRUE(reader.IsBusy());
    // The claim made through SetIsBusy is the caller's and stays, while the mark of the running
    // operation belongs to the read and has to be gone, or the next operation on this reader would
    // be refused.
    EXPECT_FALSE(reader.OperationActive());
  }
}

TEST(ReadDirectory, IncompleteArchiveAsksTheHandlerOnEveryPass) {
  ArchiveWriter w = ThreeEntries();
  // Only the end record is left out. The local headers are intact, so the rebuild can find all
  // three entries once the handler allows it.
  w.End().WriteEnd = false;
  TempFile file(w.Build());
  TZipReader reader(nullptr);
  reader.SetZipName(file.Path());
  std::vector<TIncompleteZipMode> asked;
  reader.OnInCompleteZip = [&](TObject* sender, TIncompleteZipMode& mode) {
    EXPECT_EQ(sender, &reader);
    // The mode is recorded before the answer overwrites it, so asked holds what the reader passed
    // in. The first two calls see a size of 1 and 2 and answer izAssumeMulti; the third sees 3 and
    // answers izAssumeBad, yet its recorded value is still izAssumeMulti.
    asked.push_back(mode);
    // Twice "still a disk set", then give up on it and rebuild.
    mode = asked.size() < 3 ? izAssumeMulti : izAssumeBad;
  };
  reader.ReadDirectory();
  EXPECT_EQ(asked, (std::vector<TIncompleteZipMode>{izAssumeMulti, izAssumeMulti, izAssumeMulti}));
  EXPECT_EQ(Paths(reader), kThreePaths);
  EXPECT_TRUE(reader.ImproperArchive());
  EXPECT_EQ(reader.IncompleteZipMode(), izAssumeBad) << "the answer stays for later reads";
}

TEST(ReadDirectory, IncompleteArchiveWithoutHandlerEndsQuietly) {
  ArchiveWriter w = ThreeEntries();
  w.End().WriteEnd = false;
  TempFile file(w.Build());
  TZipReader reader(nullptr);
  reader.SetZipName(file.Path());
  reader.SetKeepZipOpen(true);
  EXPECT_NO_THROW(reader.ReadDirectory());
  EXPECT_EQ(reader.EntryCount(), 0);
  // With nobody to ask, the reader stays with izAssumeMulti, under which a missing end record may
  // just mean that another part is needed. So it gives up without an exception and without
  // clearing the name.
  EXPECT_EQ(reader.ZipName(), file.Path());
  EXPECT_EQ(reader.ArchiveFile(), nullptr) << "closed even with KeepZipOpen";
}

TEST(ReadDirectory, EntryOrderFollowsLocalHeadersNotTheCentralDirectory) {
  ArchiveWriter w = ThreeEntries();
  Bytes zip = w.Build();
  // Write the central records in reverse: swap the record blocks around.
  const auto& off = w.Offsets();
  std::vector<Bytes> records;
  for (size_t i = 0; i < 3; ++i) {
    // A record runs up to the start of the next one, and the last up to the end of the central
    // directory, so variable parts such as names and comments move along with their record.
    const uint64_t end = i + 1 < 3 ? off.Central[i + 1] : off.CentralStart + off.CentralSize;
    records.push_back(zip.substr(off.Central[i], end - off.Central[i]));
  }
  const Bytes reversed = records[2] + records[1] + records[0];
  // The reversed block is exactly as long as the one it replaces, so the directory's offset and
  // size in the end record still hold and no rebuild is provoked.
  zip.replace(off.CentralStart, reversed.size(), reversed);
  EXPECT_EQ(ReadPaths(zip), kThreePaths);
}

TEST(ReadDirectory, KeepsTheDirectoryWhileTheFileIsUnchanged) {
  ArchiveWriter w = ThreeEntries();
  TempFile file(w.Build());
  TZipReader reader(nullptr);
  reader.SetZipName(file.Path());
  reader.ReadDirectory();
  // A mark in memory only: it goes when the directory is read anew.
  reader.SetEntryComment(0, "mark");
  reader.ReadDirectory();
  EXPECT_EQ(reader.SortedEntries()->Entry(0)->FileComment(), "mark")
      << "current directory is not read again";

  // Same size, same whole second, another nanosecond: still a change.
  struct stat info {};
  ASSERT_EQ(stat(file.Path().c_str(), &info), 0);
  // The modulo keeps the value below one second, as utimensat demands: 999999500 + 1000 becomes
  // 500. That time is earlier than the old one, but it differs, and a difference is all the test
  // needs.
  SetFileTime(file.Path(), info.st_mtim.tv_sec, (info.st_mtim.tv_nsec + 1000) % 1000000000);
  reader.ReadDirectory();
  // The mark was never written to the file, so an empty comment proves that the entries were read
  // anew.
  EXPECT_EQ(reader.SortedEntries()->Entry(0)->FileComment(), "");
  EXPECT_EQ(Paths(reader), kThreePaths);
}

TEST(ReadDirectory, ChangedFileOfTheSameTimeIsReadAgain) {
  ArchiveWriter small;
  small.Add("one.txt", "1");
  ArchiveWriter big = ThreeEntries();
  TempFile file(small.Build());
  TZipReader reader(nullptr);
  reader.SetZipName(file.Path());
  reader.ReadDirectory();
  ASSERT_EQ(reader.EntryCount(), 1);
  struct stat info {};
  ASSERT_EQ(stat(file.Path().c_str(), &info), 0);
  {
    // The block closes the stream before SetFileTime runs. Data flushed later would give the file
    // a new modification time and spoil the test.
    std::ofstream out(file.Path(), std::ios::binary | std::ios::trunc);
    const Bytes bytes = big.Build();
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  // With the old time put back, the modification time no longer shows the change. The file's
  // length does, since three entries have replaced one.
  SetFileTime(file.Path(), info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
  reader.ReadDirectory();
  EXPECT_EQ(Paths(reader), kThreePaths);
}

TEST(Rebuild, DamagedCentralDirectoriesAreRebuiltFromLocalHeaders) {
  struct Case {
    const char* Label;
    // A plain function pointer is enough because the lambdas capture nothing; what they need comes
    // in through the offsets the writer noted during Build.
    void (*Damage)(Bytes& zip, const ziptest::ArchiveOffsets& off);
  };
  const Case kCases[] = {
      {"central records zeroed",
       [](Bytes& zip, const ziptest::ArchiveOffsets& off) {
         // The loop stops before the end record, which goes on announcing a directory of three
         // records where only zeros are left.
         for (uint64_t i = off.CentralStart; i < off.End; ++i) zip[i] = 0;
       }},
      {"central directory offset points into the data",
       [](Bytes& zip, const ziptest::ArchiveOffsets& off) {
         // Byte 16 of the end record holds the offset of the central directory. It now leads to
         // the data of the first entry, where no central record begins.
         ziptest::PatchLE32(zip, off.End + 16, static_cast<uint32_t>(off.Data[0]));
       }},
      {"second record broken",
       [](Bytes& zip, const ziptest::ArchiveOffsets& off) { zip[off.Central[1]] = 'X'; }},
      {"two records on one local header",
       [](Bytes& zip, const ziptest::ArchiveOffsets& off) {
         // Byte 42 of a central record holds the offset of its local header. The third record now
         // claims the header of the first, so each record looks sound alone and only the pair
         // shows the damage.
         ziptest::PatchLE32(zip, off.Central[2] + 42, static_cast<uint32_t>(off.Local[0]));
       }},
      {"more records announced than there are",
       [](Bytes& zip, const ziptest::ArchiveOffsets& off) {
         // Bytes 8 and 10 of the end record count the records on this disk and in total. Both are
         // set to 9, so they agree with each other but not with the three records present.
         ziptest::PatchLE16(zip, off.End + 8, 9);
         ziptest::PatchLE16(zip, off.End + 10, 9);
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Label);
    ArchiveWriter w = ThreeEntries();
    Bytes zip = w.Build();
    c.Damage(zip, w.Offsets());
    TempFile file(zip);
    TZipReader reader(nullptr);
    reader.SetZipName(file.Path());
    // No izAssumeBad is needed here: the end record is found, and the rebuild follows from the
    // damage to the directory without the handler being asked.
    reader.ReadDirectory();
    EXPECT_EQ(Paths(reader), kThreePaths);
    EXPECT_TRUE(reader.ImproperArchive());
    EXPECT_TRUE(reader.ArchiveIsDamaged());
  }
}

TEST(Rebuild, MergesTheCentralRecordsThatAreStillReadable) {
  ArchiveWriter w = ThreeEntries();
  // Comment, external attributes and version made by have no field in a local header. Finding them
  // after the rebuild proves that they came from the central record.
  w.At(0).Comment = "first";
  w.At(0).ExternalAttributes = 0x81A40000;
  w.At(0).VersionMadeBy = 0x031E;
  w.At(2).ExternalAttributes = 0x11;
  Bytes zip = w.Build();
  const auto& off = w.Offsets();
  zip[off.Central[1]] = 'X';  // the second record is lost; the first is read, then the rebuild
  TempFile file(zip);
  TZipReader reader(nullptr);
  reader.SetZipName(file.Path());
  reader.ReadDirectory();
  ASSERT_EQ(Paths(reader), kThreePaths);
  ASSERT_TRUE(reader.ImproperArchive());
  const TZipHeaderInfo* first = reader.SortedEntries()->Entry(0);
  EXPECT_EQ(first->VersionMadeBy, 0x031E) << "central data merged in";
  EXPECT_EQ(first->ExternalAttributes, 0x81A40000u);
  EXPECT_EQ(first->FileCommentLength, 5);
  // The offset must still lead to the entry's own local header, or the merged entry could not be
  // extracted.
  EXPECT_EQ(first->GetRelativeOffset(), off.Local[0]);
  EXPECT_EQ(reader.EntryComment(0), "first");
  // The rebuilt second entry keeps what its local header says; a rebuilt entry has no made-by.
  EXPECT_EQ(reader.SortedEntries()->Entry(1)->VersionMadeBy, 0);
  // The third record stands behind the broken one: the merge stopped at the break.
  EXPECT_EQ(reader.SortedEntries()->Entry(2)->VersionMadeBy, 0);
}

TEST(Rebuild, MergeReadsTheCentralDirectoryBehindTheLocalData) {
  ArchiveWriter w = ThreeEntries();
  w.At(0).ExternalAttributes = 0x10;
  w.At(2).Comment = "third";
  w.At(2).ExternalAttributes = 0x11;
  // Built once and cut twice, so the offsets noted by this Build hold for both cases.
  const Bytes whole = w.Build();
  const auto& off = w.Offsets();
  struct Case {
    const char* Label;
    size_t Size;      // the file is cut here
    bool ThirdMerged;  // the third central record is still there
  };
  const Case kCases[] = {
      {"the end record is gone", static_cast<size_t>(off.End), true},
      {"cut inside the second central record", static_cast<size_t>(off.Central[1] + 20), false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Label);
    TempFile file(whole.substr(0, c.Size));
    TZipReader reader(nullptr);
    reader.SetZipName(file.Path());
    // Both cuts remove the end record, so without this mode the read would end quietly with an
    // empty list.
    reader.SetIncompleteZipMode(izAssumeBad);
    reader.ReadDirectory();
    ASSERT_EQ(Paths(reader), kThreePaths);
    EXPECT_TRUE(reader.ImproperArchive());
    // The first central record lies ahead of both cuts, so its attributes are merged in either
    // case; only the third depends on where the file ends.
    EXPECT_EQ(reader.SortedEntries()->Entry(0)->ExternalAttributes, 0x10u);
    EXPECT_EQ(reader.SortedEntries()->Entry(2)->ExternalAttributes, c.ThirdMerged ? 0x11u : 0);
    EXPECT_EQ(reader.EntryComment(2), c.ThirdMerged ? "third" : "");
    // The file has no end record, so these values come from the rebuild itself: the number of
    // entries found, and the place behind the local data where the central directory starts.
    EXPECT_EQ(reader.EndRecord().GetTotalEntries(), 3u);
    EXPECT_EQ(reader.EndRecord().GetCentralOffset(), off.CentralStart);
  }
}

TEST(Rebuild, ScanStartsBehindTheStubOfASelfExtractor) {
  // One entry inside the first 14000 bytes, one behind them; the directory is lost.
  ArchiveWriter w;
  w.SetPrefix(Bytes(100, 'S'));
  w.Add("early.txt", "e");
  // The first header stands at offset 100, right behind the prefix. The filler pushes the second
  // beyond 14000, so a scan that skips the first 14000 bytes meets only late.txt.
  w.Add("late.txt", "l").Before = Bytes(14000, 'S');
  w.End().WriteEnd = false;
  const Bytes zip = w.Build();
  struct Case {
    const char* Suffix;
    std::vector<std::string> Paths;
  };
  // The suffix alone decides where the scan starts, and its case does not matter; the bytes of the
  // file are the same in all three cases.
  const Case kCases[] = {
      {".exe", {"late.txt"}},
      {".EXE", {"late.txt"}},
      // From offset 0 the first header is found; the stub bytes behind it end the rebuild.
      {".zip", {"early.txt"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Suffix);
    TempFile file(zip, c.Suffix);
    TZipReader reader(nullptr);
    reader.SetZipName(file.Path());
    reader.SetIncompleteZipMode(izAssumeBad);
    reader.ReadDirectory();
    EXPECT_EQ(Paths(reader), c.Paths);
  }
}

TEST(Rebuild, SkipsSignaturesWithAnImplausibleVersion) {
  ArchiveWriter w;
  // "PK\3\4" followed by a version field whose high byte is 10: not a header.
  w.Add("real.txt", "r").Before = Bytes("PK\x03\x04\x14\x0a", 6) + "junk";
  w.End().WriteEnd = false;
  const Bytes zip = w.Build();
  TempFile file(zip);
  TZipReader reader(nullptr);
  reader.SetZipName(file.Path());
  reader.SetIncompleteZipMode(izAssumeBad);
  reader.ReadDirectory();
  ASSERT_EQ(Paths(reader), std::vector<std::string>{"real.txt"});
  // Taking the false signature for a header would give an offset 10 bytes lower.
  EXPECT_EQ(reader.SortedEntries()->Entry(0)->GetRelativeOffset(), w.Offsets().Local[0]);
}

TEST(Rebuild, StepsOverDataDescriptorsOfEveryForm) {
  // The two flags give four lengths of descriptor. The CRC and two 4-byte sizes make 12 bytes, or
  // 16 with the signature; 8-byte Zip64 sizes make 20, or 24 with it. A wrong choice puts the scan
  // off the next local header.
  struct Case {
    const char* Label;
    bool Signature;
    bool Zip64;
  };
  const Case kCases[] = {
      {"with signature", true, false},
      {"without signature", false, false},
      {"Zip64, with signature", true, true},
      {"Zip64, without signature", false, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Label);
    ArchiveWriter w;
    const std::string kData[] = {"first entry", std::string(5000, 'z'), "third"};
    // Entry 1 uses method 8 and the others are stored, so in each form the scan must find the end
    // both of compressed data and of stored data whose length the local header does not tell.
    for (int i = 0; i < 3; ++i) {
      const std::string name{'e', static_cast<char>('0' + i)};
      ziptest::Entry& e = w.Add(name, kData[i], i == 1 ? 8 : 0);
      e.DataDescriptor = true;
      e.DescriptorSignature = c.Signature;
      e.Zip64 = c.Zip64;  // streamed: the local header says 0 (or 0 in its Zip64 field)
    }
    // Without the end record the entries have to be found by scanning from one local header to the
    // next.
    w.End().WriteEnd = false;
    Bytes zip = w.Build();
    TempFile file(zip);
    TZipReader reader(nullptr);
    reader.SetZipName(file.Path());
    reader.SetIncompleteZipMode(izAssumeBad);
    reader.ReadDirectory();
    ASSERT_EQ(Paths(reader), (std::vector<std::string>{"e0", "e1", "e2"}));
    for (int i = 0; i < 3; ++i) {
      const TZipHeaderInfo* e = reader.SortedEntries()->Entry(i);
      EXPECT_EQ(e->GetUncompressedSize(), kData[i].size());
      EXPECT_EQ(e->Crc32, ziptest::Crc32Of(kData[i]));
      // The sizes found behind the data are what extraction needs.
      TMemoryStream out;
      EXPECT_EQ(reader.ExtractEntryToStream(&out, i), 1);
      EXPECT_EQ(out.ToString(), kData[i]);
    }
  }
}

TEST(Rebuild, DescriptorAfterKnownSizesIsSteppedOverByItsForm) {
  // Sizes in the local header and a descriptor without signature (12 bytes).
  ArchiveWriter w;
  for (int i = 0; i < 3; ++i) {
    const std::string name{'n', static_cast<char>('0' + i)};
    // The entries are 10, 11 and 12 bytes long and filled with "a", "b" and "c", so each has a
    // length and a CRC of its own.
    ziptest::Entry& e = w.Add(name, std::string(10 + i, 'a' + i));
    e.DataDescriptor = true;
    e.DescriptorSignature = false;
    // These fields replace the zeros of a streamed entry, so the local header gives the true sizes
    // although a descriptor still follows. The scan can go straight to the end of the data, but
    // must then step over 12 bytes that no signature marks.
    e.Local.CompressedSize = static_cast<uint32_t>(10 + i);
    e.Local.UncompressedSize = static_cast<uint32_t>(10 + i);
    e.Local.Crc = ziptest::Crc32Of(std::string(10 + i, 'a' + i));
  }
  w.End().WriteEnd = false;
  // The same bytes are first read in the default mode, where a missing end record gives an empty
  // list. That shows that the names found below come from izAssumeBad.
  EXPECT_EQ(ReadPaths(w.Build()).size(), 0u) << "izAssumeMulti: no directory";
  TempFile file(w.Build());
  TZipReader reader(nullptr);
  reader.SetZipName(file.Path());
  reader.SetIncompleteZipMode(izAssumeBad);
  reader.ReadDirectory();
  EXPECT_EQ(Paths(reader), (std::vector<std::string>{"n0", "n1", "n2"}));
}

TEST(Rebuild, RebuiltArchiveReadAgainIsRebuiltAgain) {
  ArchiveWriter w = ThreeEntries();
  Bytes zip = w.Build();
  for (uint64_t i = w.Offsets().CentralStart; i < w.Offsets().End; ++i) zip[i] = 0;
  TempFile file(zip);
  TZipReader reader(nullptr);
  reader.SetZipName(file.Path());
  reader.ReadDirectory();
  ASSERT_EQ(reader.EntryCount(), 3);
  // The file has not changed, so this read keeps the directory in memory. The flag has to stay
  // with it, or the rebuilt directory would pass for a sound one.
  reader.ReadDirectory();
  EXPECT_TRUE(reader.ImproperArchive()) << "the directory held still is the rebuilt one";
  struct stat info {};
  ASSERT_EQ(stat(file.Path().c_str(), &info), 0);
  // Moving the time 5 seconds on makes the file count as changed, so the next read goes through
  // the damaged directory and the rebuild once more.
  SetFileTime(file.Path(), info.st_mtim.tv_sec + 5, 0);
  reader.ReadDirectory();
  EXPECT_EQ(Paths(reader), kThreePaths);
  EXPECT_TRUE(reader.ImproperArchive());
}

TEST(Rebuild, CentralRecordWithAnExtraLengthThatLies) {
  ArchiveWriter w;
  w.Add("first.txt", "1");
  w.Add("second.txt", "2");
  Bytes zip = w.Build();
  // The first record announces 4 bytes of extra field that are not there.
  ziptest::PatchLE16(zip, w.Offsets().Central[0] + 30, 4);
  TempFile file(zip);
  TZipReader reader(nullptr);
  reader.SetZipName(file.Path());
  reader.ReadDirectory();
  // Taken at its word, the length would swallow the first 4 bytes of the second record, which are
  // its signature. The reader still finds both entries without a rebuild and stores an extra
  // length of 0.
  ASSERT_EQ(Paths(reader), (std::vector<std::string>{"first.txt", "second.txt"}));
  EXPECT_FALSE(reader.ImproperArchive());
  EXPECT_EQ(reader.SortedEntries()->Entry(0)->CentralExtraLength, 0);
}

// Two central records on one local header send the read into the rebuild once every record is
// read; the last record's extra block was still pending then, and the merge behind the local
// data must not reach for the records the rebuild dropped (caught by the sanitizer build).
TEST(Rebuild, RecordsDroppedByTheRebuildAreNotTouchedByTheMerge) {
  struct Case {
    const char* Label;
    Bytes BeforeCentral;   // what stands between the local data and the central directory
    Bytes SecondExtra;     // the second record's extra block
    bool ExtraLies;        // the second record announces 4 bytes more than it has
  };
  const Case kCases[] = {
      {"4 bytes that are no record before the directory", "JUNK", ziptest::ExtraField(0xCAFE, ""),
       false},
      {"the directory right behind the data", "", ziptest::ExtraField(0xCAFE, ""), false},
      {"the last record's extra block is not there", "JUNK", "", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Label);
    ArchiveWriter w;
    w.Add("a.txt", "stored text");
    ziptest::Entry& twin = w.Add("b.txt");
    twin.WriteLocal = false;
    twin.Central.RelativeOffset = 0;  // the header of a.txt
    twin.CentralExtra = c.SecondExtra;
    if (c.ExtraLies) twin.Central.ExtraLength = 4;
    w.End().BeforeCentral = c.BeforeCentral;
    TempFile file(w.Build());
    for (bool extract : {false, true}) {
      TZipReader reader(nullptr);
      reader.SetZipName(file.Path());
      reader.ReadDirectory();
      ASSERT_EQ(Paths(reader), std::vector<std::string>{"a.txt"});
      EXPECT_TRUE(reader.ImproperArchive());
      if (extract) {
        TMemoryStream out;
        ASSERT_EQ(reader.ExtractEntryToStream(&out, 0), 1);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.Memory()),
                              static_cast<size_t>(out.Size())),
                  "stored text");
      }
    }
  }
}

// The merge after a rebuild matches a central record with the entry at its local header offset
// by the names as stored: a Unicode path that only the central record carries still brings its
// name and the rest of the record; a record that stores another name renames nothing.
TEST(Rebuild, MergeMatchesStoredNamesBeforeTheyAreDecoded) {
  struct Case {
    const char* Label;
    const char* CentralName;  // null: the entry's own
    bool Merged;
  };
  const Case kCases[] = {
      {"same stored name, Unicode path only in the directory", nullptr, true},
      {"another stored name", "other.txt", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Label);
    ArchiveWriter w;
    ziptest::Entry& e = w.Add("cafe.txt", "coffee");
    e.CentralExtra = ziptest::UnicodePathExtra("caf\xC3\xA9.txt", ziptest::Crc32Of("cafe.txt"));
    e.Comment = "hot";
    e.VersionMadeBy = 0x031E;
    e.ExternalAttributes = 0x81ED0000;
    if (c.CentralName != nullptr) e.Central.Name = c.CentralName;
    w.Add("next.txt", "n");
    const Bytes whole = w.Build();
    TempFile file(whole.substr(0, w.Offsets().End));  // no end record: rebuilt, then merged
    TZipReader reader(nullptr);
    reader.SetZipName(file.Path());
    reader.SetIncompleteZipMode(izAssumeBad);
    reader.ReadDirectory();
    ASSERT_EQ(reader.EntryCount(), 2);
    ASSERT_TRUE(reader.ImproperArchive());
    const TZipHeaderInfo* first = reader.SortedEntries()->Entry(0);
    EXPECT_EQ(reader.EntryPath(0), c.Merged ? "caf\xC3\xA9.txt" : "cafe.txt");
    EXPECT_EQ(first->VersionMadeBy, c.Merged ? 0x031E : 0);
    EXPECT_EQ(first->ExternalAttributes, c.Merged ? 0x81ED0000u : 0u);
    EXPECT_EQ(first->GetRelativeOffset(), 0u);
    EXPECT_EQ(reader.EntryComment(0), c.Merged ? "hot" : "");
    EXPECT_EQ(reader.EntryPath(1), "next.txt");
  }
}

TEST(DirectoryFile, ArchiveWithoutEndRecordReadsItsDirectoryFromTheZfcFile) {
  ArchiveWriter w = ThreeEntries();
  w.At(1).Comment = "from the directory file";
  w.End().Comment = "archive comment";
  const Bytes whole = w.Build();
  const auto& off = w.Offsets();
  // The archive ends where its central directory began, so it holds neither central records nor an
  // end record.
  const Bytes archive = whole.substr(0, off.CentralStart);
  // The directory file: the central directory from its offset 0, then an end record.
  Bytes directory = whole.substr(off.CentralStart);
  // The first term is the position of the end record within the new file, and 16 leads to its
  // directory offset. That becomes 0 because the directory now opens the file. The local header
  // offsets in the records still refer to the archive and stay as they are.
  ziptest::PatchLE32(directory, off.End - off.CentralStart + 16, 0);
  // The archive's own bytes at the positions the directory file uses hold something else.
  TempFile file(archive);
  // The directory file lies beside the archive under the same name, with .zfc in place of the
  // archive's extension.
  const std::string zfc = std::filesystem::path(file.Path()).replace_extension(".zfc").string();
  {
    std::ofstream out(zfc, std::ios::binary);
    out.write(directory.data(), static_cast<std::streamsize>(directory.size()));
  }
  TZipReader reader(nullptr);
  reader.SetZipName(file.Path());
  reader.ReadDirectory();
  EXPECT_EQ(Paths(reader), kThreePaths);
  EXPECT_FALSE(reader.ImproperArchive());
  // Once the file is gone, the comments below can come only from what the reader has already
  // loaded.
  std::filesystem::remove(zfc);
  EXPECT_EQ(reader.EntryComment(1), "from the directory file");
  EXPECT_EQ(reader.EntryComment(0), "");
  EXPECT_EQ(reader.ArchiveComment(), "archive comment");
  EXPECT_FALSE(reader.EndRecord().Modified);
}

namespace {

struct SortFixture {
  std::string Name;
  uint32_t DosTime;
  std::string Data;
  // When this equals the length of Data the entry is stored, otherwise it is marked as deflated.
  size_t Compressed;  // bytes of (made-up) compressed data; the directory never decodes them
};

// Built so that every mode gives another order and has ties to break.
const SortFixture kSortEntries[] = {
    {"b/x.txt", ziptest::MakeDosDateTime(2021, 5, 1, 10, 0, 0), std::string(200, 'a'), 50},
    {"a/y.txt", ziptest::MakeDosDateTime(2022, 1, 1, 0, 0, 0), "abc", 3},
    {"b/a.txt", ziptest::MakeDosDateTime(2021, 5, 1, 10, 0, 0), std::string(400, 'q'), 400},
    {"A/y.txt", ziptest::MakeDosDateTime(2020, 2, 30, 0, 0, 0), "", 0},  // no real date
    {"c.txt", ziptest::MakeDosDateTime(2023, 7, 7, 7, 7, 8), "xyz", 3},
};

void AddSortEntry(ArchiveWriter& w, const SortFixture& f) {
  // Equal sizes mean method 0, different ones method 8. So b/x.txt with 50 bytes for 200 is
  // deflated, while b/a.txt with 400 for 400 and the empty A/y.txt are stored.
  ziptest::Entry& e = w.Add(f.Name, f.Data, f.Compressed == f.Data.size() ? 0 : 8);
  e.DosTime = f.DosTime;
  // Puts filler of the wanted length in place of the real compressed data, so the compressed size
  // is the one the fixture names. Such an entry can be listed but not extracted.
  if (e.Method == 8) e.Payload = Bytes(f.Compressed, 'z');
}

}  // namespace

TEST(SortMode, EveryModeOrdersTheView) {
  ArchiveWriter w;
  for (const SortFixture& e : kSortEntries) AddSortEntry(w, e);
  const Bytes zip = w.Build();
  struct Case {
    TZipSortMode Mode;
    std::vector<std::string> Paths;
  };
  const Case kCases[] = {
      {ByNone, {"b\\x.txt", "a\\y.txt", "b\\a.txt", "A\\y.txt", "c.txt"}},
      // Case ignored; equal paths in reverse archive order.
      {ByName, {"A\\y.txt", "a\\y.txt", "b\\a.txt", "b\\x.txt", "c.txt"}},
      {ByFileName, {"b\\a.txt", "c.txt", "b\\x.txt", "A\\y.txt", "a\\y.txt"}},
      // The entries of one folder in reverse archive order.
      {ByDirectoryName, {"c.txt", "A\\y.txt", "a\\y.txt", "b\\a.txt", "b\\x.txt"}},
      // Newest first, equal times in archive order, a date that does not exist last.
      {ByDate, {"c.txt", "a\\y.txt", "b\\x.txt", "b\\a.txt", "A\\y.txt"}},
      {ByCompressedSize, {"b\\a.txt", "b\\x.txt", "a\\y.txt", "c.txt", "A\\y.txt"}},
      {ByUnCompressedSize, {"b\\a.txt", "b\\x.txt", "a\\y.txt", "c.txt", "A\\y.txt"}},
      // Stored entries rate 100 (in reverse archive order), the deflated one 25, the empty one 0.
      {ByRate, {"c.txt", "b\\a.txt", "a\\y.txt", "b\\x.txt", "A\\y.txt"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.Mode));
    TempFile file(zip);
    TZipReader reader(nullptr);
    reader.SetZipName(file.Path());
    reader.SetSortMode(c.Mode);
    reader.ReadDirectory();
    EXPECT_EQ(Paths(reader), c.Paths);
    EXPECT_EQ(reader.SortMode(), c.Mode);
    // The owning list stays in archive order.
    EXPECT_EQ(reader.Entries()->Entry(0)->FileName(), "x.txt");
    // The view is the order that sorted inserts of the entries in archive order give.
    TSortedZip inserted(dupAccept);
    inserted.ListSortMode = c.Mode;
    inserted.SetOwnsItems(false);
    for (int32_t i = 0; i < reader.EntryCount(); ++i) inserted.Add(reader.Entries()->Entry(i));
    for (int32_t i = 0; i < reader.EntryCount(); ++i)
      EXPECT_EQ(inserted.Entry(i), reader.SortedEntries()->Entry(i)) << i;
  }
}

// The owning list's records live in its blocks and go with it; a record taken back before it
// was added, and an entry put in from the heap, are freed exactly once, and so are the parts
// that some records hold besides (a comment, a Zip64 record), also of records taken back (the
// sanitizer build sees a leak or a second free).
TEST(EntryStore, RecordsOfTheBlocksAndOfTheHeapAreFreedOnce) {
  auto list = std::make_unique<TSortedZip>(dupError);
  for (int i = 0; i < 5000; ++i) {  // over several blocks
    TZipHeaderInfo* record = list->NewRecord();
    record->SetRelativeOffset(10 * i);
    if (i % 4 == 0) record->SetFileComment("note " + std::to_string(i));
    if (i % 5 == 0) record->SetUncompressedSize(int64_t{5} << 30);  // a Zip64 record
    if (i % 3 == 0) {
      list->DiscardLastRecord();
      continue;
    }
    record->SetFileName("entry" + std::to_string(i) + std::string(40, 'x'));  // on the heap
    list->Add(record);
  }
  EXPECT_EQ(list->Entry(2)->FileComment(), "note 4");
  EXPECT_EQ(list->Entry(3)->GetUncompressedSize(), uint64_t{5} << 30);
  auto heap = std::make_unique<TZipHeaderInfo>();
  heap->SetRelativeOffset(3);
  list->Add(heap.release());
  ASSERT_EQ(list->Count(), 3334);
  EXPECT_EQ(list->Entry(0)->GetRelativeOffset(), 3u);
  EXPECT_EQ(list->Entry(1)->GetRelativeOffset(), 10u);
  EXPECT_EQ(list->Entry(3333)->FileName(), "entry4999" + std::string(40, 'x'));
  list.reset();
}

// Records that hold memory of their own (a Zip64 record, a Unicode path, a loaded comment) are
// freed exactly once however the directory goes: cleared, read anew, dropped with the reader,
// or rebuilt from the local headers, where every central record merged in is taken back at
// once. The sanitizer build sees a leak or a second free.
TEST(EntryStore, RecordsHoldingMemoryAreFreedOnceHoweverTheDirectoryGoes) {
  ArchiveWriter w;
  for (int i = 0; i < 3000; ++i) {  // over several blocks of the store
    ziptest::Entry& e = w.Add("pages/p" + std::to_string(i) + ".jpg", std::string(i % 7, 'p'));
    if (i % 3 == 0) e.Zip64 = true;
    if (i % 5 == 0) e.CentralExtra = ziptest::UnicodePathExtra("seiten/s" + std::to_string(i), 0);
    if (i % 7 == 0) e.Comment = "page " + std::to_string(i) + std::string(40, 'c');
  }
  const Bytes sound = w.Build();
  // Cut in the directory: rebuilt from the local headers, then merged with what is left.
  const Bytes cut = sound.substr(0, w.Offsets().Central[2000] + 10);
  enum class Ending { Cleared, ReadAnew, ReaderGoes };
  for (const Bytes* zip : {&sound, &cut}) {
    for (Ending ending : {Ending::Cleared, Ending::ReadAnew, Ending::ReaderGoes}) {
      SCOPED_TRACE(std::string(zip == &sound ? "sound" : "cut") + " " +
                   std::to_string(static_cast<int>(ending)));
      TempFile file(*zip);
      auto reader = std::make_unique<TZipReader>(nullptr);
      reader->SetIncompleteZipMode(izAssumeBad);
      reader->SetZipName(file.Path());
      reader->ReadDirectory();
      ASSERT_EQ(reader->EntryCount(), 3000);
      EXPECT_EQ(reader->EntryPath(5), "seiten\\s5");
      EXPECT_EQ(reader->EntryComment(7), "page 7" + std::string(40, 'c'));  // loaded now
      EXPECT_TRUE(reader->Entries()->Entry(3)->HasZip64Extra());
      switch (ending) {
        case Ending::Cleared:
          reader->ClearDirectory();
          EXPECT_EQ(reader->EntryCount(), 0);
          break;
        case Ending::ReadAnew: {
          // Another archive under the same name: the directory held goes.
          ArchiveWriter other;
          other.Add("only.txt", "x");
          ziptest::WriteFile(file.Path(), other.Build());
          reader->ReadDirectory();
          EXPECT_EQ(reader->EntryCount(), 1);
          break;
        }
        case Ending::ReaderGoes:
          break;
      }
      reader.reset();
    }
  }
}

TEST(SortMode, SettingItChangesNothingUntilTheNextRead) {
  ArchiveWriter w;
  for (const SortFixture& e : kSortEntries) AddSortEntry(w, e);
  TempFile file(w.Build());
  TZipReader reader(nullptr);
  reader.SetZipName(file.Path());
  reader.ReadDirectory();
  const std::vector<std::string> archive_order = Paths(reader);
  reader.SetSortMode(ByName);
  EXPECT_EQ(Paths(reader), archive_order);
  reader.ApplySortMode(ByName);
  EXPECT_EQ(reader.EntryPath(0), "A\\y.txt");
  // ByNone is an order of its own, not a mere lack of sorting, so it brings the archive order back
  // after another mode.
  reader.ApplySortMode(ByNone);
  EXPECT_EQ(Paths(reader), archive_order);
}

TEST(SortMode, ByNoneOrdersByDiskThenOffset) {
  ArchiveWriter w = ThreeEntries();
  Bytes zip = w.Build();
  const auto& off = w.Offsets();
  // The central records name the first and third entries on disk 1 and 0 the wrong way round;
  // with disk 1 the first entry sorts last.
  ziptest::PatchLE16(zip, off.Central[0] + 34, 1);
  TempFile file(zip);
  TZipReader reader(nullptr);
  reader.SetZipName(file.Path());
  reader.ReadDirectory();
  // Only the first record was changed; the others still name disk 0. The disk outranks the offset,
  // so docs\a.txt comes last although its local header has the lowest offset of all.
  EXPECT_EQ(Paths(reader), (std::vector<std::string>{"docs\\b.txt", "c.bin", "docs\\a.txt"}));
}

TEST(Pump, PauseWaitsInStepsServingMessagesAndCancelFollows) {
  ArchiveWriter w = ThreeEntries();
  TempFile file(w.Build());
  TZipReader reader(nullptr);
  reader.SetZipName(file.Path());
  int sleeps = 0;
  int pumps = 0;
  // Like the pump hook, this one is global and holds references to locals, so it is taken out by
  // hand after the read.
  SetPauseSleepHook([&](int32_t ms) {
    EXPECT_EQ(ms, 1000);
    ++sleeps;
  });
  // The first call asks for a pause. The pause then sleeps step by step and keeps calling this
  // hook, which is the only way it can end here: after the third sleep the hook lifts the pause
  // and asks for the cancel in the same call.
  PumpHookScope pump([&] {
    ++pumps;
    if (pumps == 1) reader.SetPauseRequested(true);
    if (sleeps == 3) {
      reader.SetPauseRequested(false);
      reader.SetCancelRequested(true);  // seen at the next check, after the pause
    }
    return false;
  });
  try {
    reader.ReadDirectory();
    ADD_FAILURE() << "not cancelled";
  } catch (const EUserCanceled& e) {
    EXPECT_EQ(e.Message(), "User Aborted Operation");
  }
  SetPauseSleepHook(nullptr);
  // Exactly three steps show that the pause ended as soon as the request was withdrawn, without
  // one more sleep before the cancel was noticed.
  EXPECT_EQ(sleeps, 3);
  EXPECT_FALSE(reader.CancelRequested()) << "the check clears the request";
  // A cancelled read leaves the reader like any failed one: no name and no entries.
  EXPECT_EQ(reader.ZipName(), "");
  EXPECT_EQ(reader.EntryCount(), 0);
}

TEST(Pump, NothingIsPumpedWithoutDoProcessMessages) {
  ArchiveWriter w = ThreeEntries();
  TempFile file(w.Build());
  TZipReader reader(nullptr);
  reader.SetZipName(file.Path());
  reader.SetDoProcessMessages(false);
  int pumps = 0;
  PumpHookScope pump([&] {
    ++pumps;
    return false;
  });
  // A request left over from before the read must not stop it. The full count of 3 below shows
  // that it did not.
  reader.SetCancelRequested(true);  // cleared when the read starts
  reader.ReadDirectory();
  EXPECT_EQ(pumps, 0);
  EXPECT_EQ(reader.EntryCount(), 3);
}

TEST(Pump, AnOperationStartedFromAHandlerIsRefused) {
  ArchiveWriter w = ThreeEntries();
  TempFile file(w.Build());
  TZipReader reader(nullptr);
  reader.SetZipName(file.Path());
  int refused = 0;
  PumpHookScope pump([&] {
    try {
      reader.ReadDirectory();
    } catch (const EReaderBusy&) {
      ++refused;
    }
    try {
      reader.SetZipName(file.Path() + ".other");
    } catch (const EReaderBusy&) {
      ++refused;
    }
    try {
      reader.ClearDirectory();
    } catch (const EReaderBusy&) {
      ++refused;
    }
    return false;
  });
  reader.ReadDirectory();
  EXPECT_EQ(refused, 9) << "all three refused at each of the three records";
  EXPECT_EQ(Paths(reader), kThreePaths);
  EXPECT_EQ(reader.ZipName(), file.Path());
}

// Clearing the directory from a handler of an extraction would free the entries the run works
// on: it is refused, and the run delivers the entry whole.
TEST(Pump, ClearingTheDirectoryFromAnExtractionHandlerIsRefused) {
  ArchiveWriter w;
  w.Add("long.txt", std::string(100000, 'l'), 8);
  w.Add("short.txt", "s");
  TempFile file(w.Build());
  TZipReader reader(nullptr);
  reader.SetZipName(file.Path());
  reader.ReadDirectory();
  int refused = 0;
  reader.OnFilePercentDone = [&](TObject*, int32_t) {
    try {
      reader.ClearDirectory();
    } catch (const EReaderBusy&) {
      ++refused;
    }
  };
  TMemoryStream out;
  ASSERT_EQ(reader.ExtractToStream(&out, "long.txt"), 1);
  EXPECT_GT(refused, 0);
  EXPECT_EQ(out.Size(), 100000);
  EXPECT_EQ(reader.EntryCount(), 2);
  reader.OnFilePercentDone = nullptr;
  reader.ClearDirectory();  // outside an operation it goes ahead
  EXPECT_EQ(reader.EntryCount(), 0);
  EXPECT_EQ(reader.ZipName(), "");
}

namespace {

// The output of a listing command, or nothing when it fails.
std::optional<std::string> CommandOutput(const std::string& command, const std::string& path) {
  std::string out;
  if (!ziptest::RunCommand(command + " " + ziptest::Quote(path) + " 2>/dev/null", out)) {
    return std::nullopt;
  }
  return out;
}

// Keeps the lines that begin with the prefix, without it, and sorts them. With the prefix "Path =
// " the text "Path = a/b" followed by "Size = 1" gives just "a\b"; an empty prefix keeps every
// line.
std::vector<std::string> Lines(const std::string& text, const std::string& prefix) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a line break ends with the text; start then moves past the end and the
    // loop stops.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    if (line.compare(0, prefix.size(), prefix) == 0) {
      std::string name = line.substr(prefix.size());
      std::replace(name.begin(), name.end(), '/', '\\');
      lines.push_back(name);
    }
    start = end + 1;
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// What Debian's unzip lists ("/" turned into "\"), else what 7-Zip lists without complaint,
// else nothing. 7-Zip names folders without their trailing separator (fold_folders tells).
std::optional<std::vector<std::string>> ToolListing(const std::string& path, bool& fold_folders) {
  fold_folders = false;
  if (auto out = CommandOutput("unzip -Z1", path)) return Lines(*out, "");
  // Given a part of a split set that is not its last, 7-Zip lists the whole set; the reader
  // reads the set from its last part only.
  const std::string ext = std::filesystem::path(path).extension().string();
  // Matches extensions such as .z01 and .001. For .zip the third character is "i" and no digit, so
  // the last part of a split set passes on to 7-Zip. The casts are needed because isdigit is
  // undefined for negative char values.
  if (ext.size() == 4 && (ext[1] == 'z' || std::isdigit(static_cast<unsigned char>(ext[1]))) &&
      std::isdigit(static_cast<unsigned char>(ext[2]))) {
    return std::nullopt;
  }
  if (auto out = CommandOutput("7zz l -slt -ba", path)) {
    std::vector<std::string> names = Lines(*out, "Path = ");
    // An empty list from 7-Zip counts as no answer, while an empty list from a successful unzip is
    // compared.
    if (names.empty()) return std::nullopt;
    fold_folders = true;
    return names;
  }
  return std::nullopt;
}

// Refuses empty names, control characters, "^" and everything from 0x7F up. One such name is
// enough to reduce the comparison to the count. An empty list passes, so two empty listings are
// compared as equal.
bool AllPlainAscii(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (name.empty()) return false;
    for (unsigned char c : name) {
      if (c < 0x20 || c >= 0x7F || c == '^') return false;
    }
  }
  return true;
}

}  // namespace

TEST(Corpus, EveryArchiveIsReadQuicklyAndListsWhatTheToolsList) {
  const std::optional<std::string> corpus = ziptest::CorpusDir();
  if (!corpus) GTEST_SKIP() << "READER_CORPUS_DIR is not there";
  int read = 0, compared = 0;
  for (const auto& item : std::filesystem::recursive_directory_iterator(*corpus)) {
    if (!item.is_regular_file()) continue;
    const std::string path = item.path().string();
    const std::string name = item.path().filename().string();
    // These two files describe the corpus and are no archives.
    if (name == "MANIFEST.tsv" || name == "README.md") continue;
    SCOPED_TRACE(path);
    TZipReader reader(nullptr);
    reader.SetZipName(path);
    const auto start = std::chrono::steady_clock::now();
    bool ok = true;
    try {
      reader.ReadDirectory();
    } catch (const Exception& e) {
      ok = false;  // a refusal is a fine answer to a broken file; a crash or a hang is not
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // The time was taken before any tool runs, so the limit of one second covers the reader alone,
    // and it holds for refused files too.
    EXPECT_LT(elapsed, std::chrono::seconds(1));
    ++read;
    if (!ok) continue;
    bool fold_folders = false;
    const auto listing = ToolListing(path, fold_folders);
    if (!listing) continue;
    std::vector<std::string> paths = Paths(reader);
    // The reader's folder entries end in "\", which 7-Zip leaves out. The separator has to go
    // before the sort, since it can change the order of the names.
    if (fold_folders) {
      for (std::string& p : paths) {
        if (!p.empty() && p.back() == '\\') p.pop_back();
      }
    }
    std::sort(paths.begin(), paths.end());
    // The tools print names as stored; ours are decoded to UTF-8 from code pages. The names
    // are compared where both sides are plain ASCII, the count always.
    if (AllPlainAscii(paths) && AllPlainAscii(*listing)) {
      EXPECT_EQ(paths, *listing);
    } else {
      EXPECT_EQ(paths.size(), listing->size());
    }
    ++compared;
  }
  // Guards against a corpus folder that exists but holds nothing to read, with which the test
  // would otherwise pass without checking anything.
  EXPECT_GT(read, 0);
  std::printf("read %d archives, compared %d with unzip or 7-Zip\n", read, compared);
}

TEST(ReadDirectory, ImplausibleValuesOfTheEndRecordsAreSurvived) {
  struct Case {
    const char* Label;
    // Shapes the archive before Build, so the writer itself puts the odd values into the end
    // records and no bytes need patching.
    void (*Shape)(ArchiveWriter& w);
    int32_t Entries;
    bool Rebuilt;
  };
  const Case kCases[] = {
      {"Zip64 disk number at its largest: no usable end record",
       [](ArchiveWriter& w) {
         w.End().Zip64 = w.End().Markers = true;
         w.End().Zip64ThisDisk = 0xFFFFFFFF;
         w.End().Zip64StartDisk = 0;
       },
       0, false},
      {"central directory offset far beyond the file",
       [](ArchiveWriter& w) {
         w.End().Zip64 = w.End().Markers = true;
         w.End().Zip64CentralOffset = 0x8000000000000005ull;
       },
       3, true},
      {"entry count far beyond the records there",
       [](ArchiveWriter& w) {
         w.End().Zip64 = w.End().Markers = true;
         w.End().Zip64TotalEntries = ~0ull;
       },
       3, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Label);
    ArchiveWriter w = ThreeEntries();
    c.Shape(w);
    TempFile file(w.Build());
    TZipReader reader(nullptr);
    reader.SetZipName(file.Path());
    reader.ReadDirectory();
    // An unusable end record counts as none, so the default mode gives an empty list and no
    // rebuild. In the two other cases the end record is accepted, its directory fails, and the
    // local headers supply the three entries.
    EXPECT_EQ(reader.EntryCount(), c.Entries);
    EXPECT_EQ(reader.ImproperArchive(), c.Rebuilt);
    // The disk number 0xFFFFFFFF must leave no trace: after each case the reader stands at one
    // disk, with 0 as the number of this disk.
    EXPECT_EQ(reader.NumDisks(), 1);
    EXPECT_EQ(reader.EndRecord().GetThisDisk(), 0u);
  }
}

TEST(SortMode, SizesCompareAsSignedValuesWithoutOverflow) {
  ArchiveWriter w;
  w.Add("small", "abc");
  ziptest::Entry& huge = w.Add("huge", "x");
  huge.Zip64 = true;  // the Zip64 field then claims 2^63 + 5 bytes
  w.Add("mid", std::string(50, 'm'));
  Bytes zip = w.Build();
  const auto& off = w.Offsets();
  // Central record of "huge": 46 bytes, the 4-byte name, then the Zip64 field's tag and size,
  // then its uncompressed and compressed sizes.
  ziptest::PatchLE64(zip, off.Central[1] + 46 + 4 + 4 + 8, 0x8000000000000005ull);
  TempFile file(zip);
  // The size is negative as a signed value: last by size, and by a rate far below 0 (whose
  // difference to a rate of 100 would not fit in any integer the rates come in).
  for (TZipSortMode mode : {ByCompressedSize, ByRate}) {
    SCOPED_TRACE(static_cast<int>(mode));
    TZipReader reader(nullptr);
    reader.SetZipName(file.Path());
    reader.SetSortMode(mode);
    reader.ReadDirectory();
    EXPECT_EQ(Paths(reader), (std::vector<std::string>{"mid", "small", "huge"}));
  }
}

TEST(Pump, CancelReachesTheRebuildScan) {
  ArchiveWriter w;
  // The filler holds no signature, so the scan rejects it byte by byte. Without the cancel its
  // 100000 bytes would bring about nine pumps, which leaves ample room to stop at the second.
  w.Add("after-junk.txt", "x").Before = Bytes(100000, 'j');
  w.End().WriteEnd = false;
  TempFile file(w.Build());
  TZipReader reader(nullptr);
  reader.SetZipName(file.Path());
  reader.SetIncompleteZipMode(izAssumeBad);
  int pumps = 0;
  PumpHookScope pump([&] {
    if (++pumps == 2) reader.SetCancelRequested(true);
    return false;
  });
  EXPECT_THROW(reader.ReadDirectory(), EUserCanceled);
  EXPECT_EQ(pumps, 2) << "the scan serves the queue every 10240 rejected bytes";
  EXPECT_EQ(reader.EntryCount(), 0);
}

TEST(ReadDirectory, ALargeDirectoryInReverseOrderIsReadAsQuicklyAsInOrder) {
  // 80,000 records listed last entry first: a sorted insert per record would move the whole
  // list each time, some thousand times the work of the same directory in order.
  ArchiveWriter w;
  constexpr int kCount = 80000;
  auto name = [](int i) {
    std::string text = "f";
    text += std::to_string(i);  // appended: GCC 12 warns wrongly about "f" + to_string
    return text;
  };
  for (int i = 0; i < kCount; ++i) w.Add(name(i), "");
  w.End().Zip64 = w.End().Markers = true;
  const Bytes in_order = w.Build();
  const auto& off = w.Offsets();
  Bytes reversed_zip = in_order;
  Bytes reversed;
  for (int i = kCount - 1; i >= 0; --i) {
    const uint64_t end = i + 1 < kCount ? off.Central[i + 1] : off.CentralStart + off.CentralSize;
    reversed += in_order.substr(off.Central[i], end - off.Central[i]);
  }
  reversed_zip.replace(off.CentralStart, reversed.size(), reversed);
  auto timed_read = [&](const Bytes& zip) {
    TempFile file(zip);
    TZipReader reader(nullptr);
    reader.SetZipName(file.Path());
    const auto start = std::chrono::steady_clock::now();
    reader.ReadDirectory();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(reader.EntryCount(), kCount);
    EXPECT_EQ(reader.EntryPath(0), "f0");
    EXPECT_EQ(reader.EntryPath(kCount - 1), name(kCount - 1));
    return elapsed;
  };
  const auto straight = timed_read(in_order);
  const auto backwards = timed_read(reversed_zip);
  // A guard against the quadratic road, not a speed target: that road is some thousand times
  // slower, so a bound this loose holds on a loaded machine and under the sanitizers.
  EXPECT_LT(backwards, 20 * straight + std::chrono::seconds(2));
}

TEST(SplitArchive, IsReadFromItsLastPartWithTheDirectoryOnEitherDisk) {
  ArchiveWriter w = ThreeEntries();
  const Bytes whole = w.Build();
  const auto& off = w.Offsets();
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("split-test-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  struct Case {
    const char* Label;
    uint64_t Cut;  // where the first part ends and the last begins
    uint16_t StartDisk;
  };
  // A central record takes at least 46 bytes, so a cut 20 bytes into the directory splits the
  // first record between the parts. The reader then has to fetch its beginning from the first part
  // and the rest from the last.
  const Case kCases[] = {
      {"directory wholly on the last part", off.CentralStart, 1},
      {"directory starting on the first part, a record across the cut", off.CentralStart + 20, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Label);
    Bytes last = whole.substr(c.Cut);
    const size_t end = off.End - c.Cut;
    // Disks are numbered from 0, so 1 names the second and last part. Byte 4 of the end record
    // holds this disk, byte 6 the disk on which the directory starts.
    ziptest::PatchLE16(last, end + 4, 1);  // this disk
    ziptest::PatchLE16(last, end + 6, c.StartDisk);
    // The offset counts from the start of the disk that holds the directory's beginning. On the
    // last part that is 0, because the part opens with the directory; on the first part the offset
    // is the same as in the whole archive.
    const uint64_t central_offset = c.StartDisk == 1 ? 0 : off.CentralStart;
    ziptest::PatchLE32(last, end + 16, static_cast<uint32_t>(central_offset));
    const std::string first_path = (folder / "book.z01").string();
    const std::string last_path = (folder / "book.zip").string();
    // The first part takes the extension .z01 and the last keeps .zip. Both cases write to the
    // same two paths, so the old contents are truncated first.
    for (const auto& [path, bytes] : {std::pair{first_path, whole.substr(0, c.Cut)},
                                      std::pair{last_path, last}}) {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    TZipReader reader(nullptr);
    reader.SetZipName(last_path);
    reader.ReadDirectory();
    EXPECT_EQ(Paths(reader), kThreePaths);
    EXPECT_EQ(reader.MultiMode(), MultiSplit);
    EXPECT_EQ(reader.NumDisks(), 2);
    // Also counted from 0: the reader is left on the last of its two disks, even when the
    // directory began on the first.
    EXPECT_EQ(reader.CurrentDisk(), 1);
    EXPECT_EQ(reader.ZipName(), last_path);
  }
  std::filesystem::remove_all(folder);
}
