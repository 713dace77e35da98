// The writer's archives are checked by an independent reader (Info-ZIP's unzip), so that the
// fixtures other tests build on are real zip files unless a test breaks them on purpose.
#include "tests/support/archive_writer.h"

#include <gtest/gtest.h>

#include "tests/support/tool_runner.h"

namespace ziptest {
namespace {

bool HaveUnzip() { return HaveTool("unzip"); }

TEST(ArchiveWriterTest, ArchivesPassAnIndependentReader) {
  if (!HaveUnzip()) GTEST_SKIP() << "unzip is not installed";
  struct Case {
    const char* what;
    void (*setup)(ArchiveWriter& w);
  };
  // Static, so the lambdas can use it without a capture; a capturing lambda would not convert to
  // the function pointer in Case.
  static const std::string kBig(70000, 'z');
  const Case kCases[] = {
      {"stored and deflated, folder entry, comments",
       [](ArchiveWriter& w) {
         w.Add("dir/");
         w.Add("dir/a.txt", "hello");
         w.Add("b.bin", kBig, 8).Comment = "entry comment";
         w.End().Comment = "archive comment";
       }},
      {"data descriptors with and without signature",
       [](ArchiveWriter& w) {
         // One descriptor with the signature and one without, since the format allows both and a
         // reader has to cope with either.
         w.Add("a.txt", "hello", 8).DataDescriptor = true;
         Entry& b = w.Add("b.bin", kBig, 0);
         b.DataDescriptor = true;
         b.DescriptorSignature = false;
       }},
      {"Zip64 entries and end record with markers",
       [](ArchiveWriter& w) {
         w.Add("a.txt", "hello", 8).Zip64 = true;
         w.Add("b.bin", kBig, 0).Zip64 = true;
         w.End().Zip64 = true;
         // With markers in the end record, unzip has to take the counts and the directory offset
         // from the Zip64 record.
         w.End().Markers = true;
       }},
      {"prefix bytes before the first entry",
       [](ArchiveWriter& w) {
         // The stored offsets include these 1000 bytes, so the archive stays consistent.
         w.SetPrefix(Bytes(1000, '\x90'));
         w.Add("a.txt", "hello", 8);
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    ArchiveWriter w;
    c.setup(w);
    TempFile file(w.Build());
    std::string log;
    // The -t option unpacks every entry and compares CRCs; error output is merged into the log so
    // a failure shows it.
    EXPECT_TRUE(RunCommand("unzip -tq " + Quote(file.Path()) + " 2>&1", log)) << log;
    std::string out;
    RunCommand("unzip -p " + Quote(file.Path()) + " b.bin 2>/dev/null", out);
    // The prefix case has a single entry and no b.bin, so there is nothing to compare.
    if (w.Count() > 1) {
      EXPECT_EQ(out, kBig);
    }
  }
}

TEST(ArchiveWriterTest, OffsetsPointAtTheRecordsAndOverridesAreWrittenAsGiven) {
  ArchiveWriter w;
  w.SetPrefix("stub");
  Entry& a = w.Add("a.txt", "hello", 8);
  a.Central.Crc = 0x12345678;
  a.Local.NameLength = 99;
  w.Add("b.txt", "world");
  w.End().Zip64 = true;
  w.End().TotalEntries = 7;
  w.End().Comment = "c";
  const Bytes zip = w.Build();
  const ArchiveOffsets& at = w.Offsets();

  // The prefix "stub" is 4 bytes long.
  EXPECT_EQ(at.Local[0], 4u);
  EXPECT_EQ(GetLE32(zip, at.Local[0]), 0x04034b50u);
  // Only the length field says 99; five name bytes were written, and the recorded offsets follow
  // the bytes.
  EXPECT_EQ(GetLE16(zip, at.Local[0] + 26), 99);
  EXPECT_EQ(GetLE32(zip, at.Local[1]), 0x04034b50u);
  EXPECT_EQ(zip.substr(at.Data[1], 5), "world");
  EXPECT_EQ(GetLE32(zip, at.Central[0]), 0x02014b50u);
  EXPECT_EQ(GetLE32(zip, at.Central[0] + 16), 0x12345678u);
  // The override in the central record must leave the local CRC computed.
  EXPECT_EQ(GetLE32(zip, at.Local[0] + 14), Crc32Of("hello"));
  EXPECT_EQ(GetLE32(zip, at.Central[1] + 42), at.Local[1]);
  EXPECT_EQ(at.CentralStart, at.Central[0]);
  EXPECT_EQ(GetLE32(zip, at.Zip64End), 0x06064b50u);
  EXPECT_EQ(GetLE64(zip, at.Locator + 8), at.Zip64End);
  // The locator takes 20 bytes and the end record follows it directly.
  EXPECT_EQ(at.Locator + 20, at.End);
  // Total entries lie at offset 10, after the signature, two disk numbers and the count for this
  // disk.
  EXPECT_EQ(GetLE16(zip, at.End + 10), 7);
  EXPECT_EQ(GetLE32(zip, at.End + 12), at.CentralSize);
  // The end record has 22 fixed bytes, and the comment adds one.
  EXPECT_EQ(zip.size(), at.End + 22 + 1);
}

TEST(ArchiveWriterTest, ChangedDataWithItsCrcFixedStillPassesTheReader) {
  if (!HaveUnzip()) GTEST_SKIP() << "unzip is not installed";
  ArchiveWriter w;
  w.Add("a.txt", "hello");
  Bytes zip = w.Build();
  // 0x20 is the ASCII case bit, turning 0x68 into 0x48. The entry is stored, so the byte in the
  // archive is the content byte itself.
  FlipByte(zip, w.Offsets().Data[0], 0x20);  // "Hello"
  std::string out;
  {
    TempFile broken(zip);
    EXPECT_FALSE(RunCommand("unzip -tq " + Quote(broken.Path()) + " 2>&1", out));
  }
  // The length did not change, so correcting the CRC in both headers is enough to make the entry
  // consistent again.
  PatchCrc(zip, w.Offsets(), 0, Crc32Of("Hello"));
  TempFile fixed(zip);
  EXPECT_TRUE(RunCommand("unzip -p " + Quote(fixed.Path()) + " a.txt", out));
  EXPECT_EQ(out, "Hello");
}

}  // namespace
}  // namespace ziptest
