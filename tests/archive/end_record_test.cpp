/*
 * Builds small archives in memory and checks how TEndCentral finds, reads, changes and copies the
 * record that closes a zip. The reading tests adjust a writer's End() settings, call Build() and
 * pass the bytes to FindEndRecord through a TStringStream, while Offsets() tells where the parts
 * landed. Later tests turn to the object's own state: clearing on a second read, the setters'
 * switch to 64-bit fields, and Assign.
 */
#include "archive/end_record.h"

#include <gtest/gtest.h>

#include "archive/zip_header.h"
#include "platform/rtl/exceptions.h"
#include "tests/support/archive_writer.h"

namespace {

using ziptest::ArchiveWriter;
using ziptest::Bytes;

// A small archive of three entries whose end record the tests move, hide and break.
ArchiveWriter ThreeEntries() {
  ArchiveWriter w;
  w.Add("a.txt", "alpha");
  w.Add("b/c.txt", "gamma", 8);
  w.Add("b/");
  return w;
}

// Lays out a bare end record, 4 + 4 * 2 + 2 * 4 + 2 = 22 bytes, then the comment. The length is
// cast to 16 bits, so a comment over 65535 bytes would announce a wrong one.
Bytes EndRecordBytes(uint16_t entries, uint32_t central_size, uint32_t central_offset,
                     const std::string& comment) {
  Bytes r;
  ziptest::PutLE32(r, 0x06054b50);
  ziptest::PutLE16(r, 0);
  ziptest::PutLE16(r, 0);
  ziptest::PutLE16(r, entries);
  ziptest::PutLE16(r, entries);
  ziptest::PutLE32(r, central_size);
  ziptest::PutLE32(r, central_offset);
  ziptest::PutLE16(r, static_cast<uint16_t>(comment.size()));
  return r + comment;
}

TEST(EndRecordTest, FindsTheRecordOrReportsItMissing) {
  ArchiveWriter plain = ThreeEntries();
  const Bytes zip = plain.Build();
  const uint64_t central = plain.Offsets().CentralStart;
  const uint64_t end = plain.Offsets().End;

  ArchiveWriter commented = ThreeEntries();
  commented.End().Comment = "a comment of some length";
  const Bytes with_comment = commented.Build();

  // The end signature inside the comment, with more than 18 comment bytes behind it.
  ArchiveWriter hidden = ThreeEntries();
  // The planted record announces no comment, yet 40 dots follow it, so it does not end the file.
  // The outer comment is 5 + 22 + 40 = 67 bytes and does, so the real record wins although it lies
  // further back.
  hidden.End().Comment = "see: " + EndRecordBytes(9, 1, 2, "") + std::string(40, '.');
  const Bytes fake_in_comment = hidden.Build();

  struct Case {
    const char* what;
    Bytes bytes;
    bool found;
    uint64_t entries;
    uint64_t central_offset;
    uint64_t comment_position;
    uint16_t comment_length;
  };
  // The edges are the 22 bytes of the shortest record and the width of the search window. With
  // 65535 bytes appended the record starts 22 + 65535 = 65557 bytes before the end and is still
  // found; with one more it is out of reach.
  const Case kCases[] = {
      {"empty stream: an empty archive", "", true, 0, 0, 0, 0},
      {"one byte", "P", false, 0, 0, 0, 0},
      {"21 bytes", EndRecordBytes(0, 0, 0, "").substr(0, 21), false, 0, 0, 0, 0},
      {"exactly one empty end record", EndRecordBytes(0, 0, 0, ""), true, 0, 0, 22, 0},
      {"three entries", zip, true, 3, central, end + 22, 0},
      {"with a comment", with_comment, true, 3, central, end + 22, 24},
      {"signature inside the comment", fake_in_comment, true, 3, central,
       hidden.Offsets().End + 22, static_cast<uint16_t>(hidden.End().Comment.size())},
      {"more bytes behind than the comment announces", zip + std::string(100, 'x'), true, 3,
       central, end + 22, 0},
      {"record 65,557 bytes from the end", zip + std::string(65536, 'x'), false, 0, 0,
       0, 0},
      {"record at the very start of the window", zip + std::string(65535, 'x'), true, 3,
       central, end + 22, 0},
      {"no end signature", Bytes(5000, 'q'), false, 0, 0, 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TStringStream s(c.bytes);
    TEndCentral e;
    ASSERT_EQ(e.FindEndRecord(&s), c.found);
    if (!c.found) continue;
    EXPECT_EQ(e.GetTotalEntries(), c.entries);
    EXPECT_EQ(e.EntriesThisDisk, c.entries);
    EXPECT_EQ(e.GetCentralOffset(), c.central_offset);
    EXPECT_EQ(e.CommentPosition, c.comment_position);
    EXPECT_EQ(e.ZipCommentLength, c.comment_length);
    EXPECT_EQ(e.GetThisDisk(), 0u);
    // Also holds for the empty stream, which has no signature to read.
    EXPECT_EQ(e.Signature, 0x06054b50u);
    EXPECT_FALSE(e.HasZip64End());
  }
}

TEST(EndRecordTest, SignatureInACommentThatReachesTheEndWins) {
  // When no candidate's comment ends the file, the one nearest the end stays the choice; a
  // candidate whose comment does end it is taken even when it lies further back.
  ArchiveWriter w = ThreeEntries();
  const Bytes inner = EndRecordBytes(7, 1, 2, "");
  w.End().Comment = "x" + inner;  // the inner record's empty comment also ends the file
  const Bytes zip = w.Build();
  TStringStream s(zip);
  TEndCentral e;
  ASSERT_TRUE(e.FindEndRecord(&s));
  EXPECT_EQ(e.GetTotalEntries(), 7u);  // ambiguous bytes: the candidate nearest the end

  // The comment grows to 1 + 22 + 1 = 24 bytes, so the inner record ends one byte before the file
  // does. The same object searches again, and its old count of 7 must give way.
  w.End().Comment = "x" + inner + "y";  // now only the real record's comment ends the file
  TStringStream s2(w.Build());
  ASSERT_TRUE(e.FindEndRecord(&s2));
  EXPECT_EQ(e.GetTotalEntries(), 3u);
}

TEST(EndRecordTest, Zip64EndRecordThroughTheLocator) {
  ArchiveWriter w = ThreeEntries();
  w.End().Zip64 = true;
  w.End().Markers = true;
  // The count and the offset need more than 32 bits, the disk numbers more than 16, so a getter
  // that cut them short or returned a marker would fail below.
  w.End().Zip64TotalEntries = 0x123456789ull;
  w.End().Zip64CentralOffset = 0x200000000ull;
  w.End().Zip64ThisDisk = 0x10001;
  w.End().Zip64StartDisk = 0x10002;
  w.End().Zip64Extensible = "extensible data";
  const Bytes zip = w.Build();
  TStringStream s(zip);
  TEndCentral e;
  ASSERT_TRUE(e.FindEndRecord(&s));
  ASSERT_TRUE(e.HasZip64Locator());
  ASSERT_TRUE(e.HasZip64End());
  EXPECT_EQ(e.Zip64Locator()->Zip64EndOffset, w.Offsets().Zip64End);
  EXPECT_EQ(e.Zip64Locator()->TotalDisks, 1u);
  // The size field leaves out its own 8 bytes and the signature's 4, so the fixed 56 bytes count
  // as 44; the extensible text adds 15.
  EXPECT_EQ(e.Zip64End()->RecordSize, 44u + 15);
  EXPECT_EQ(e.Zip64End()->CentralSize, w.Offsets().CentralSize);
  EXPECT_EQ(e.GetTotalEntries(), 0x123456789ull);
  EXPECT_EQ(e.GetCentralOffset(), 0x200000000ull);
  EXPECT_EQ(e.GetThisDisk(), 0x10001u);
  EXPECT_EQ(e.GetStartDisk(), 0x10002u);

  // Without markers the 16- and 32-bit fields count, Zip64 record or not.
  ArchiveWriter unmarked = ThreeEntries();
  unmarked.End().Zip64 = true;
  unmarked.End().Zip64TotalEntries = 99;
  TStringStream s2(unmarked.Build());
  ASSERT_TRUE(e.FindEndRecord(&s2));
  EXPECT_TRUE(e.HasZip64End());
  EXPECT_EQ(e.GetTotalEntries(), 3u);
}

TEST(EndRecordTest, UnusableLocatorsLeaveTheMarkersStanding) {
  struct Case {
    const char* what;
    uint64_t offset;  // where the locator points
  };
  ArchiveWriter base = ThreeEntries();
  base.End().Zip64 = true;
  base.End().Markers = true;
  const Bytes zip = base.Build();
  const uint64_t size = zip.size();
  // The second offset sits 16 below the top of the 64-bit range: adding the record's 56 fixed
  // bytes wraps round to 40, which a check on the sum alone would accept. The third leaves 30
  // bytes, too few for those 56.
  const Case kCases[] = {
      {"past the end", size + 100},
      {"far past the end", 0xFFFFFFFFFFFFFFF0ull},
      {"record cut by the end of the stream", size - 30},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Bytes bad = zip;
    ziptest::PatchLE64(bad, base.Offsets().Locator + 8, c.offset);
    TStringStream s(bad);
    TEndCentral e;
    // A bad locator does not fail the search. It stays readable, but without a Zip64 record the
    // getters hand back the raw markers.
    ASSERT_TRUE(e.FindEndRecord(&s));
    EXPECT_TRUE(e.HasZip64Locator());
    EXPECT_FALSE(e.HasZip64End());
    EXPECT_EQ(e.GetTotalEntries(), 0xFFFFu);
    EXPECT_EQ(e.GetCentralOffset(), 0xFFFFFFFFu);
  }

  // An end record closer than 20 bytes to the start of the window has no room for a locator.
  Bytes near_start = Bytes("PK\x06\x07", 4) + Bytes(10, '\0') + EndRecordBytes(0xFFFF, 0, 0, "");
  // Only 4 + 10 = 14 bytes precede the end record, six fewer than a locator takes, though they
  // begin with its signature.
  TStringStream s(near_start);
  TEndCentral e;
  ASSERT_TRUE(e.FindEndRecord(&s));
  EXPECT_FALSE(e.HasZip64Locator());
}

TEST(EndRecordTest, ReadingAgainStartsFromAClearedRecord) {
  ArchiveWriter big = ThreeEntries();
  big.End().Zip64 = true;
  big.End().Markers = true;
  big.End().Zip64TotalEntries = 100000;
  TStringStream first(big.Build());
  TEndCentral e;
  ASSERT_TRUE(e.FindEndRecord(&first));
  ASSERT_EQ(e.GetTotalEntries(), 100000u);
  e.SetZipComment("loaded earlier");
  e.Modified = true;

  ArchiveWriter marked = ThreeEntries();
  marked.End().TotalEntries = 0xFFFF;  // the marker, with no Zip64 record behind it
  TStringStream second(marked.Build());
  ASSERT_TRUE(e.FindEndRecord(&second));
  // A Zip64 record left from the first read would answer the marker with 100000 here.
  EXPECT_EQ(e.GetTotalEntries(), 65535u);
  EXPECT_FALSE(e.HasZip64End());
  EXPECT_FALSE(e.HasZip64Locator());
  EXPECT_EQ(e.ZipComment(), "");
  EXPECT_FALSE(e.Modified);

  // The braces matter: with parentheses this would declare a function.
  TStringStream empty{std::string()};
  ASSERT_TRUE(e.FindEndRecord(&empty));
  EXPECT_EQ(e.GetTotalEntries(), 0u);
  EXPECT_EQ(e.GetCentralOffset(), 0u);
}

TEST(EndRecordTest, SettersSwitchToTheZip64RecordAtTheMarker) {
  TEndCentral e;
  e.SetThisDisk(0xFFFE);
  EXPECT_EQ(e.ThisDisk16, 0xFFFE);
  EXPECT_FALSE(e.HasZip64End());
  e.SetCentralOffset(0xFFFFFFFE);
  EXPECT_EQ(e.CentralOffset32, 0xFFFFFFFEu);
  EXPECT_FALSE(e.HasZip64End());
  e.SetTotalEntries(0xFFFE);
  EXPECT_EQ(e.TotalEntries16, 0xFFFE);
  EXPECT_FALSE(e.HasZip64End());

  // 0xFFFF is itself the marker, so even this value, which fits 16 bits, must also be stored in
  // the Zip64 record. The 0xFFFE above is the largest that needs none.
  e.SetThisDisk(0xFFFF);
  EXPECT_EQ(e.ThisDisk16, 0xFFFF);
  ASSERT_TRUE(e.HasZip64End());
  EXPECT_EQ(e.Zip64End()->ThisDisk, 0xFFFFu);
  EXPECT_EQ(e.GetThisDisk(), 0xFFFFu);
  e.SetCentralOffset(0xFFFFFFFF);
  EXPECT_EQ(e.CentralOffset32, 0xFFFFFFFFu);
  EXPECT_EQ(e.GetCentralOffset(), 0xFFFFFFFFu);
  e.SetTotalEntries(0x10000);
  EXPECT_EQ(e.TotalEntries16, 0xFFFF);
  EXPECT_EQ(e.GetTotalEntries(), 0x10000u);
  e.SetTotalEntries(12);  // small again: both places, so no stale 64-bit count remains
  EXPECT_EQ(e.TotalEntries16, 12);
  EXPECT_EQ(e.Zip64End()->TotalEntries, 12u);

  TEndCentral fresh;
  // Asking for the Zip64 record or the locator creates it with its defaults when there is none, so
  // code that only wants to know whether one exists must ask the Has methods.
  EXPECT_EQ(fresh.Zip64End()->Signature, 0x06064b50u);
  EXPECT_EQ(fresh.Zip64End()->RecordSize, 44u);
  EXPECT_EQ(fresh.Zip64End()->VersionMadeBy, 45);
  EXPECT_EQ(fresh.Zip64Locator()->Signature, 0x07064b50u);
  EXPECT_EQ(fresh.Zip64Locator()->TotalDisks, 1u);
  fresh.Clear();
  EXPECT_FALSE(fresh.HasZip64End() || fresh.HasZip64Locator());
}

TEST(EndRecordTest, AssignCopiesTheRecordAndRefusesOtherClasses) {
  TEndCentral source;
  source.ThisDisk16 = 1;
  source.StartDisk16 = 2;
  source.EntriesThisDisk = 3;
  // Too large for 16 bits, so the count arrives only if Assign carries the Zip64 record over; the
  // short field alone holds just the marker.
  source.SetTotalEntries(0x20000);
  source.CentralSize = 5;
  source.CentralOffset32 = 6;
  source.SetZipComment("hello");
  source.CommentPosition = 77;
  source.Modified = true;
  TEndCentral target;
  target.Assign(&source);
  EXPECT_EQ(target.ThisDisk16, 1);
  EXPECT_EQ(target.StartDisk16, 2);
  EXPECT_EQ(target.EntriesThisDisk, 3);
  EXPECT_EQ(target.GetTotalEntries(), 0x20000u);
  EXPECT_EQ(target.CentralSize, 5u);
  EXPECT_EQ(target.CentralOffset32, 6u);
  EXPECT_EQ(target.ZipComment(), "hello");
  EXPECT_EQ(target.ZipCommentLength, 5);
  EXPECT_EQ(target.CommentPosition, 77u);
  // The source's flag was true, so Assign does not pass it on.
  EXPECT_FALSE(target.Modified);

  TZipHeaderInfo entry;
  try {
    target.Assign(&entry);
    FAIL() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "Cannot assign a TZipHeaderInfo to a TEndCentral");
  }
  try {
    entry.Assign(&target);
    FAIL() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "Cannot assign a TEndCentral to a TZipHeaderInfo");
  }
}

}  // namespace
