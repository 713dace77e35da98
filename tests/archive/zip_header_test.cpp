/*
 * Checks TZipHeaderInfo against archives built in memory, with gtest. ArchiveWriter turns Entry
 * descriptions into bytes. CentralRead and LocalRead put those bytes in a stream, move to a record
 * and read it, all in their constructors, so a test first looks at ok and then at the filled
 * entry. Some tests drive the readers or ReadExtraFields directly, to cut the stream, swap it
 * midway or reuse an entry. The later ones build no archive and cover the setters, the creation
 * values and Assign. Name decoding depends on process-wide code pages, which a test must pin
 * before it reads a header.
 */
#include "archive/zip_header.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "platform/rtl/code_page.h"
#include "platform/rtl/exceptions.h"
#include "tests/support/archive_writer.h"

namespace {

using ziptest::ArchiveWriter;
using ziptest::Bytes;
using ziptest::Entry;

// A 32-bit size or offset field with this value refers the reader to the Zip64 record. Without
// such a record the getters give back the marker itself.
constexpr uint32_t kMarker32 = 0xFFFFFFFF;

// Pins the legacy code-page pair for one test and gives the locale's pair back afterwards.
class CodePages {
 public:
  // The override is global, so the guard has to be alive before a CentralRead or LocalRead is
  // constructed, because those decode the name at once. Two guards must not overlap: the inner
  // one's destructor clears the override instead of bringing back the outer pair.
  CodePages(int oem, int ansi) { OverrideLocaleCodePages(TLegacyCodePages{oem, ansi}); }
  ~CodePages() { OverrideLocaleCodePages(std::nullopt); }
};

// An archive with one entry, its central record read back through ReadCentralHeader.
struct CentralRead {
  Bytes zip;
  TStringStream stream;
  // Kept as a member because tests ask it for the record's offset after the read.
  ArchiveWriter writer;
  TZipHeaderInfo entry;
  bool ok = false;

  // home: the entry keeps its name in its arena, as the records of a directory do.
  explicit CentralRead(const Entry& e, TOEMConvert oem = oemNever, TRecordHome* home = nullptr)
      : stream(std::string()) {
    // Has to come before the read, which is what stores the name. The home belongs to the caller
    // and must outlive this entry.
    if (home != nullptr) entry.UseRecordHome(home);
    writer.Add(e);
    zip = writer.Build();
    stream.Write(zip.data(), static_cast<int32_t>(zip.size()));
    // Writing leaves the stream at its end, so it is moved to the central record, whose place the
    // writer knows.
    stream.SetPosition(static_cast<int64_t>(writer.Offsets().Central[0]));
    entry.OEMConvert = oem;
    // ReadCentralHeader takes the pointer by reference, since a next-disk callback may exchange
    // the stream. That is why a named TStream* variable is needed and &stream can't be passed
    // directly.
    TStream* s = &stream;
    ok = entry.ReadCentralHeader(s, nullptr);
  }
};

// The local counterpart of CentralRead. It reads with the entry's creation settings, so OEMConvert
// is still oemNever. Tests that need another setting change it on the entry and read again from a
// new stream over zip.
struct LocalRead {
  Bytes zip;
  TStringStream stream;
  TZipHeaderInfo entry;
  bool ok = false;

  explicit LocalRead(const Entry& e) : stream(std::string()) {
    ArchiveWriter w;
    // Four bytes in front move the local header to offset 4, so an offset taken from the stream
    // position can be told from a plain zero.
    w.SetPrefix("junk");
    w.Add(e);
    zip = w.Build();
    stream.Write(zip.data(), static_cast<int32_t>(zip.size()));
    stream.SetPosition(4);
    ok = entry.ReadLocalHeader(&stream);
  }
};

// The one data byte explains the size of 1 that later tests expect from unmarked fields. The
// default made_by of 20 is 0x0014: host 0 in the high byte, version 20 in the low byte.
Entry Named(const std::string& name, uint16_t flags = 0, uint16_t made_by = 20) {
  Entry e;
  e.Name = name;
  e.Data = "x";
  e.Flags = flags;
  e.VersionMadeBy = made_by;
  return e;
}

TEST(ZipHeaderNameTest, NamesAreDecodedAndSplitIntoFolderAndFile) {
  struct Case {
    const char* what;
    // A std::string and not a char pointer, because two of the names contain a NUL and need their
    // length of 7 given explicitly.
    std::string stored;
    // Bit 11 (0x0800) declares the name to be UTF-8 and overrules even oemAlways.
    uint16_t flags;
    // The high byte is the host: 0x0B14 gives host 11 and 0x031E gives host 3. Under oemFlexible
    // it picks the decoding, so the same byte 0x82 is refused as UTF-8 for host 11 and becomes e
    // acute for host 0.
    uint16_t made_by;
    TOEMConvert oem;
    TLegacyCodePages pages;
    std::string directory;
    std::string file;
  };
  const TLegacyCodePages western{437, 1252};
  // Text that can't be decoded empties the whole name, folder included, while the read still
  // succeeds. Each separator becomes a backslash, and the folder part gets one more when nothing,
  // or another separator, stands before its last one: "/x.txt" has a folder of two backslashes and
  // "efgh//ij" ends its folder with three. Some literals are split in two because a hex escape
  // would otherwise swallow a following letter such as b.
  const Case kCases[] = {
      {"folders", "docs/img/a.png", 0, 20, oemAlways, western, "docs\\img\\", "a.png"},
      {"folder entry", "docs/", 0, 20, oemAlways, western, "docs\\", ""},
      {"name in the root", "/x.txt", 0, 20, oemAlways, western, "\\\\", "x.txt"},
      {"backslashes as stored", "a\\b.txt", 0, 20, oemAlways, western, "a\\", "b.txt"},
      {"empty name", "", 0, 20, oemAlways, western, "", ""},
      {"dot-dot kept as stored", "../../x", 0, 20, oemNever, western, "..\\..\\", "x"},
      {"UTF-8 flag", "\xC3\xA9.txt", 0x0800, 20, oemAlways, western, "", "\xC3\xA9.txt"},
      {"UTF-8 flag, malformed", "\xC3\x28", 0x0800, 20, oemAlways, western, "", ""},
      {"OEM text", "dir/\x82t\x82.txt", 0, 20, oemAlways, western, "dir\\",
       "\xC3\xA9t\xC3\xA9.txt"},
      {"UTF-8 from Linux without the flag", "\xC3\xA9t\xC3\xA9.txt", 0, 0x031E, oemAlways,
       western, "", "\xC3\xA9t\xC3\xA9.txt"},
      {"oemNever: ASCII unchanged", "plain.txt", 0, 20, oemNever, western, "", "plain.txt"},
      {"oemNever: OEM bytes are no UTF-8", "\x82.txt", 0, 20, oemNever, western, "", ""},
      {"oemFlexible, host 11: UTF-8 step", "\x82.txt", 0, 0x0B14, oemFlexible, western, "", ""},
      {"oemFlexible, host 0: OEM step", "\x82.txt", 0, 0x0014, oemFlexible, western, "",
       "\xC3\xA9.txt"},
      {"Russian pair", "\x8F\xE0\xA8\xA2\xA5\xE2.txt", 0, 20, oemAlways, {866, 1251}, "",
       "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82.txt"},
      {"Chinese pair", "\xD6\xD0\xCE\xC4/a.txt", 0, 20, oemAlways, {936, 936},
       "\xE4\xB8\xAD\xE6\x96\x87\\", "a.txt"},
      {"four-byte sequence decoded whole", "\xF0\x9F\x98\x80.txt", 0x0800, 20, oemAlways,
       western, "", "\xF0\x9F\x98\x80.txt"},
      {"overlong slash", "a\xC0\xAF" "b", 0x0800, 20, oemAlways, western, "", ""},
      {"overlong dots", "\xC0\xAE\xC0\xAE/x", 0x0800, 20, oemAlways, western, "", ""},
      {"three-byte overlong", "\xE0\x80\xAF" "x", 0x0800, 20, oemAlways, western, "", ""},
      {"surrogate", "\xED\xA0\x80.txt", 0x0800, 20, oemAlways, western, "", ""},
      {"stray continuation byte", "\x80" "abc", 0x0800, 20, oemAlways, western, "", ""},
      {"cut sequence at the end", "abc\xE4\xB8", 0x0800, 20, oemAlways, western, "", ""},
      {"NUL with the flag", std::string("a\0b.txt", 7), 0x0800, 20, oemAlways, western, "", ""},
      {"NUL in OEM text", std::string("a\0b.txt", 7), 0, 20, oemAlways, western, "", ""},
      {"doubled separator", "ab//cd/efgh//ij", 0, 20, oemNever, western, "ab\\\\cd\\efgh\\\\\\",
       "ij"},
      {"separator ending a word", "1234567/12345678", 0, 20, oemNever, western, "1234567\\",
       "12345678"},
      {"folder entry of two words", "123456789012345/", 0, 20, oemNever, western,
       "123456789012345\\", ""},
      {"separator alone", "/", 0, 20, oemNever, western, "\\\\", ""},
      {"DEL is ASCII", "a\x7F/b", 0, 20, oemNever, western, "a\x7F\\", "b"},
  };
  TRecordHome home;
  for (const Case& c : kCases) {
    // Both ways of keeping a name, owned by the entry and in the shared home, must give the same
    // result. The home is not emptied between cases, so later names are added behind earlier ones.
    for (TRecordHome* keeper : {static_cast<TRecordHome*>(nullptr), &home}) {
      SCOPED_TRACE(std::string(c.what) + (keeper ? ", in a record home" : ""));
      CodePages pages(c.pages.Oem, c.pages.Ansi);
      CentralRead r(Named(c.stored, c.flags, c.made_by), c.oem, keeper);
      ASSERT_TRUE(r.ok);
      EXPECT_EQ(r.entry.Directory(), c.directory);
      EXPECT_EQ(r.entry.FileName(), c.file);
      if (!c.file.empty() || !c.directory.empty()) {  // an empty result keeps the stored length
        // NameLength counts the decoded bytes, not the stored ones. "dir/\x82t\x82.txt" has 11
        // bytes in the archive; each 0x82 grows to two bytes, so the length becomes 4 + 9 = 13.
        EXPECT_EQ(r.entry.NameLength, c.directory.size() + c.file.size());
      }
    }
  }
}

// Names are scanned several bytes at a time, in words and in wider chunks: a separator, a byte
// above 0x7F or a NUL must count wherever it falls, in names of each width (exactly one word
// or one chunk, a byte more or less), inside a full word or in the overlapping last one.
TEST(ZipHeaderNameTest, EveryBytePositionOfALongNameIsSeen) {
  CodePages pages(437, 1252);
  TRecordHome home;
  for (size_t length : {5, 7, 8, 9, 12, 15, 16, 17, 19, 40}) {
    for (TRecordHome* keeper : {static_cast<TRecordHome*>(nullptr), &home}) {
      // Starts at 1 because a separator at position 0 gives a folder of two backslashes, which the
      // simple expectation below doesn't describe. The last position is included and leaves an
      // empty file name.
      for (size_t at = 1; at < length; ++at) {
        SCOPED_TRACE(std::to_string(length) + " bytes, at " + std::to_string(at) +
                     (keeper ? ", in a record home" : ""));
        std::string name(length, 'a');
        name[at] = '/';
        CentralRead separator(Named(name), oemAlways, keeper);
        ASSERT_TRUE(separator.ok);
        EXPECT_EQ(separator.entry.Directory(), name.substr(0, at) + '\\');
        EXPECT_EQ(separator.entry.FileName(), name.substr(at + 1));

        // Overwrites the separator put there before, so each read sees exactly one special byte.
        // The decoded name is one byte longer than the stored one, as 0x82 turns into C3 A9.
        name[at] = '\x82';  // OEM e acute
        CentralRead oem(Named(name), oemAlways, keeper);
        ASSERT_TRUE(oem.ok);
        EXPECT_EQ(oem.entry.FileName(), name.substr(0, at) + "\xC3\xA9" + name.substr(at + 1));

        // A NUL refuses the complete name wherever it stands, also under oemAlways, but the header
        // itself still reads as valid.
        name[at] = '\0';
        CentralRead nul(Named(name), oemAlways, keeper);
        ASSERT_TRUE(nul.ok);
        EXPECT_EQ(nul.entry.Path(), "");
      }
    }
  }
}

TEST(ZipHeaderNameTest, LocalHeadersDecodeNamesTheSameWay) {
  CodePages pages(437, 1252);
  Entry e = Named("dir/\x82.txt");
  LocalRead r(e);
  ASSERT_TRUE(r.ok);  // a fresh entry reads names as UTF-8 (oemNever): not one
  EXPECT_EQ(r.entry.Path(), "");
  // The same entry is read a second time from a new stream. The name must come from this read
  // alone, with nothing left from the refused first one.
  TStringStream s(r.zip);
  s.SetPosition(4);
  r.entry.OEMConvert = oemAlways;
  ASSERT_TRUE(r.entry.ReadLocalHeader(&s));  // ...and as OEM text under oemAlways
  EXPECT_EQ(r.entry.Directory(), "dir\\");
  EXPECT_EQ(r.entry.FileName(), "\xC3\xA9.txt");
}

TEST(ZipHeaderReadTest, CentralRecordFillsEveryField) {
  // Flags 0x0009 set bit 0 (encrypted) and bit 3 (data descriptor), the two that IsEncrypted and
  // HasDataDescriptor are asked about at the end.
  Entry e = Named("a/b.txt", 0x0009, 0x0314);
  e.Data = "hello";
  e.Method = 8;
  e.VersionNeeded = 0x14;
  e.DosTime = 0;  // repaired to 1 January 1980
  e.InternalAttributes = 0x0001;
  e.ExternalAttributes = 0x81A40000;
  e.DiskNumberStart = 3;
  e.Comment = "note";
  e.CentralExtra = ziptest::ExtraField(0xCAFE, "xyz");
  // A value found only in the central record. It doesn't affect where the record is looked for,
  // since CentralRead asks the writer for that position.
  e.Central.RelativeOffset = 0x01020304;
  CentralRead r(e);
  ASSERT_TRUE(r.ok);
  const TZipHeaderInfo& h = r.entry;
  const uint64_t at = r.writer.Offsets().Central[0];
  EXPECT_EQ(h.VersionMadeBy, 0x0314);
  EXPECT_EQ(h.VersionNeeded, 0x14);
  EXPECT_EQ(h.GeneralFlags, 0x0009);
  EXPECT_EQ(h.CompressionMethod, 8);
  // The high word is the DOS date: 0x0021 is year 0 (1980), month 1, day 1. The low word is
  // midnight. A stored zero would mean month 0 and day 0, which is no date.
  EXPECT_EQ(h.DosDateTime, 0x00210000u);
  EXPECT_EQ(h.Crc32, ziptest::Crc32Of("hello"));
  EXPECT_EQ(h.CompressedSize32, ziptest::DeflateRaw("hello").size());
  EXPECT_EQ(h.UncompressedSize32, 5u);
  EXPECT_EQ(h.CentralExtraLength, 7);
  EXPECT_EQ(h.FileCommentLength, 4);
  EXPECT_EQ(h.DiskNumberStart16, 3);
  EXPECT_EQ(h.InternalAttributes, 1);
  EXPECT_EQ(h.ExternalAttributes, 0x81A40000u);
  EXPECT_EQ(h.RelativeOffset32, 0x01020304u);
  EXPECT_EQ(h.CentralRecordOffset, at);
  // The extra block follows the 46 fixed bytes and the 7 bytes of "a/b.txt". It is 7 bytes long
  // itself: a 4-byte field header and "xyz".
  EXPECT_EQ(h.ExtraBlockOffset, at + 46 + 7);
  EXPECT_EQ(h.ExtraBlockLength, 7);
  EXPECT_EQ(r.stream.Position(), static_cast<int64_t>(at + 46 + 7));  // at the extra block
  EXPECT_TRUE(h.FileComment().empty());                          // loaded on request only
  // True although the text is still empty, so the answer rests on the stored comment length and a
  // caller can tell that there is a comment to load.
  EXPECT_TRUE(h.HasComment());
  EXPECT_TRUE(h.IsEncrypted());
  EXPECT_TRUE(h.HasDataDescriptor());
  EXPECT_FALSE(h.HasZip64Extra() || h.HasAESExtra() || h.HasUnicodePathExtra());
}

TEST(ZipHeaderReadTest, CentralRecordResetsMarksAndKeepsWhatItDoesNotRead) {
  Entry e = Named("a.txt");
  ArchiveWriter w;
  w.Add(e);
  const Bytes zip = w.Build();
  TStringStream s(zip);
  s.SetPosition(static_cast<int64_t>(w.Offsets().Central[0]));
  TZipHeaderInfo h;
  // Sets up an entry as if it had been used before. Reading a central record clears Matched,
  // Selected and the comment text; FileOK and the values this record doesn't supply stay, so code
  // that reuses an entry must reset those itself if it needs them fresh.
  h.Matched = h.Selected = h.FileOK = true;
  h.SetFileComment("old");
  h.LocalExtraLength = 9;
  h.EncryptionStrength = 2;
  h.ExtraBlockOffset = 77;
  TStream* p = &s;
  ASSERT_TRUE(h.ReadCentralHeader(p, nullptr));
  EXPECT_FALSE(h.Matched);
  EXPECT_FALSE(h.Selected);
  EXPECT_TRUE(h.FileOK);
  EXPECT_EQ(h.FileComment(), "");
  EXPECT_EQ(h.LocalExtraLength, 9);
  EXPECT_EQ(h.EncryptionStrength, 2);
  EXPECT_EQ(h.ExtraBlockOffset, 77u);  // no extra block: left as it was
}

TEST(ZipHeaderReadTest, LocalHeaderFillsItsFieldsAndTakesItsOwnOffset) {
  Entry e = Named("d/e.bin", 0x0002);
  e.Data = "payload";
  e.LocalExtra = ziptest::ExtraField(0xCAFE, "1234");
  LocalRead r(e);
  // LocalRead has already read the header once. This value is planted before the second read to
  // show that a local read leaves the central length alone.
  r.entry.CentralExtraLength = 5;
  TStringStream s(r.zip);
  s.SetPosition(4);
  r.entry.OEMConvert = oemAlways;
  ASSERT_TRUE(r.entry.ReadLocalHeader(&s));
  const TZipHeaderInfo& h = r.entry;
  // A new entry starts with VersionMadeBy 45, InternalAttributes 1 and ExternalAttributes 0x20.
  // The zeros here and below therefore come from the read, which clears what a local header has no
  // field for.
  EXPECT_EQ(h.VersionMadeBy, 0);
  EXPECT_EQ(h.GeneralFlags, 0x0002);
  EXPECT_EQ(h.CompressionMethod, 0);
  EXPECT_EQ(h.Crc32, ziptest::Crc32Of("payload"));
  EXPECT_EQ(h.GetCompressedSize(), 7u);
  EXPECT_EQ(h.GetUncompressedSize(), 7u);
  EXPECT_EQ(h.LocalExtraLength, 8);
  EXPECT_EQ(h.CentralExtraLength, 5);  // not a local header field
  EXPECT_EQ(h.GetRelativeOffset(), 4u);
  EXPECT_EQ(h.ExternalAttributes, 0u);
  EXPECT_EQ(h.InternalAttributes, 0);
  EXPECT_EQ(h.CentralRecordOffset, 0u);
  // The local extra block of 8 bytes still lies ahead of the stream, even though a local read also
  // takes the Zip64 and AES fields from it, as other tests here show.
  EXPECT_EQ(s.Position(), 4 + 30 + 7);  // right after the name
  EXPECT_EQ(h.Directory(), "d\\");
  EXPECT_EQ(h.FileName(), "e.bin");
}

TEST(ZipHeaderReadTest, LocalHeaderOffsetBeyondFourGigabytesGoesToTheZip64Record) {
  // A stream that reports a position past 4 GiB: a local header read at that offset.
  class FarStream : public TStringStream {
   public:
    using TStringStream::TStringStream;
    // Shifts the whole stream by 4 GiB without holding that much data. SetPosition(0x100000000)
    // becomes offset 0 in the memory stream and is reported as 0x100000000 again. Only absolute
    // seeks lose the base on the way in; relative ones are already distances, and each result gets
    // the base added.
    int64_t Seek(int64_t offset, int origin) override {
      const int64_t base = 0x100000000LL;
      if (origin == soBeginning) offset -= base;
      return TStringStream::Seek(offset, origin) + base;
    }
  };
  Entry e = Named("big");
  e.Zip64 = true;  // sizes in the local Zip64 field; no offset there
  ArchiveWriter w;
  w.Add(e);
  FarStream s(w.Build());
  s.SetPosition(0x100000000LL);
  TZipHeaderInfo h;
  ASSERT_TRUE(h.ReadLocalHeader(&s));
  EXPECT_EQ(h.RelativeOffset32, kMarker32);
  // The local Zip64 field carries the two sizes only. The offset comes from the stream position
  // and needs the same Zip64 record, so filling in the sizes must leave the offset in that record
  // untouched.
  EXPECT_EQ(h.GetRelativeOffset(), 0x100000000u);  // not overwritten by the sizes-only field
  EXPECT_EQ(h.GetUncompressedSize(), 1u);
  EXPECT_EQ(h.GetCompressedSize(), 1u);
}

TEST(ZipHeaderReadTest, ShortOrWrongRecordsGiveFalseAndSetTheStreamBack) {
  Entry e = Named("name.txt");
  ArchiveWriter w;
  w.SetPrefix("pre");
  w.Add(e);
  const Bytes zip = w.Build();
  const size_t central = w.Offsets().Central[0];
  const size_t local = w.Offsets().Local[0];
  struct Case {
    const char* what;
    bool central_record;
    size_t start;
    size_t keep;  // bytes of the archive kept
  };
  // Cuts inside a record stop one byte short of a complete part: 3 of 4 signature bytes, 45 of 46
  // or 29 of 30 fixed bytes, 7 of the 8 name bytes. An error of one in a length check would show
  // here.
  const Case kCases[] = {
      {"central at the end of the stream", true, central, central},
      {"central cut after 3 bytes", true, central, central + 3},
      {"central cut in its fixed part", true, central, central + 45},
      {"central cut in its name", true, central, central + 46 + 7},
      {"central read at a local header", true, local, zip.size()},
      {"local at the end of the stream", false, zip.size(), zip.size()},
      {"local cut in its fixed part", false, local, local + 29},
      {"local cut in its name", false, local, local + 30 + 7},
      {"local read at a central record", false, central, zip.size()},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TStringStream s(zip.substr(0, c.keep));
    s.SetPosition(static_cast<int64_t>(c.start));
    TZipHeaderInfo h;
    TStream* p = &s;
    EXPECT_FALSE(c.central_record ? h.ReadCentralHeader(p, nullptr) : h.ReadLocalHeader(&s));
    // The position is restored after a partial read too, so the caller can try something else at
    // the same place.
    EXPECT_EQ(s.Position(), static_cast<int64_t>(c.start));
  }
}

TEST(ZipHeaderReadTest, CentralRecordCutByTheEndOfADiskContinuesOnTheNext) {
  Entry e = Named("spanned.txt");
  e.CentralExtra = ziptest::ExtraField(0xCAFE, "ab");
  ArchiveWriter w;
  w.Add(e);
  const Bytes zip = w.Build();
  const size_t central = w.Offsets().Central[0];
  struct Case {
    const char* what;
    size_t on_first_disk;  // bytes of the record on the first disk
    bool calls_next;
    bool ok;
  };
  // The record has 46 fixed bytes, 11 of name and 6 of extra data. With no byte or at least a
  // whole signature on the first disk, the reader asks for the next one. One to three bytes are
  // not enough to recognise a record, so the read fails without calling back.
  const Case kCases[] = {
      {"cut in the fixed part", 20, true, true},
      {"only the signature on the first disk", 4, true, true},
      {"nothing left on the first disk", 0, true, true},
      {"fewer than four bytes carry no signature", 3, false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TStringStream first(zip.substr(0, central + c.on_first_disk));
    TStringStream second(zip.substr(central + c.on_first_disk));
    first.SetPosition(static_cast<int64_t>(central));
    bool called = false;
    TNextDiskCallback next = [&](TZipHeaderInfo*, TStream*& stream) -> TStream* {
      called = true;
      // The reference is the caller's own pointer, so after the read p refers to the second disk
      // and later records are read from there.
      stream = &second;
      return stream;
    };
    TZipHeaderInfo h;
    TStream* p = &first;
    EXPECT_EQ(h.ReadCentralHeader(p, next), c.ok);
    EXPECT_EQ(called, c.calls_next);
    if (c.ok) {
      EXPECT_EQ(p, &second);
      EXPECT_EQ(h.FileName(), "spanned.txt");
      EXPECT_EQ(h.CentralExtraLength, 6);
      // The 57 bytes up to the end of the name are counted across both disks. With 20 of them on
      // the first, the second stream stands at 37, in front of the extra block.
      EXPECT_EQ(second.Position(), static_cast<int64_t>(46 + 11 - c.on_first_disk));
    }
  }
}

class ZipHeaderZip64Test : public testing::TestWithParam<unsigned> {};

// Each subset of markers: the field holds just those values, in the format's order.
TEST_P(ZipHeaderZip64Test, MarkedFieldsTakeTheirValuesFromTheZip64Field) {
  const unsigned m = GetParam();  // bit 0 uncompressed, 1 compressed, 2 offset, 3 disk
  ziptest::Zip64Values v;
  // Both halves of each 64-bit value are nonzero and different from the other values, so a lost
  // half or a swapped order can't go unnoticed. The field receives marked values only, because the
  // reader assigns them by position.
  if (m & 1) v.Uncompressed = 0x1000000001ull;
  if (m & 2) v.Compressed = 0x2000000002ull;
  if (m & 4) v.Offset = 0x3000000003ull;
  if (m & 8) v.Disk = 0x40004;
  Entry e = Named("z");
  e.Data = "abc";
  if (m & 1) e.Central.UncompressedSize = kMarker32;
  if (m & 2) e.Central.CompressedSize = kMarker32;
  if (m & 4) e.Central.RelativeOffset = kMarker32;
  if (m & 8) e.Central.DiskNumberStart = 0xFFFF;
  // The AES field is placed behind the Zip64 field on purpose: it is found only if the reader
  // steps over the Zip64 field by exactly the right length, whatever subset it holds.
  e.CentralExtra = ziptest::Zip64Extra(v) + ziptest::AesExtra(1, 8);
  e.Central.Method = 99;
  CentralRead r(e);
  ASSERT_TRUE(r.ok);
  const TZipHeaderInfo& h = r.entry;
  EXPECT_EQ(h.GetUncompressedSize(), (m & 1) ? 0x1000000001ull : 3u);
  EXPECT_EQ(h.GetCompressedSize(), (m & 2) ? 0x2000000002ull : 3u);
  EXPECT_EQ(h.GetRelativeOffset(), (m & 4) ? 0x3000000003ull : 0u);
  EXPECT_EQ(h.GetDiskNumberStart(), (m & 8) ? 0x40004u : 0u);
  EXPECT_EQ(h.HasZip64Extra(), m != 0);
  // The length includes the 4-byte field header. For m = 13 (uncompressed, offset, disk) it is 4 +
  // 16 + 4 = 24. For m = 0 the empty field still counts as 4, although no Zip64 record is made.
  EXPECT_EQ(h.Zip64FieldLength, 4 + 8 * std::popcount(m & 7u) + ((m & 8) ? 4 : 0));
  EXPECT_EQ(h.CompressionMethod, 8);  // the AES field behind it was read
  EXPECT_EQ(h.EncryptionStrength, 1);
}

// The range end is exclusive, so m runs from 0 to 15, which covers all subsets of the four
// markers.
INSTANTIATE_TEST_SUITE_P(EverySubset, ZipHeaderZip64Test, testing::Range(0u, 16u));

TEST(ZipHeaderZip64Test, ShortAndLongZip64Fields) {
  struct Case {
    const char* what;
    Bytes field_data;  // data of the 0x0001 field; all four markers set
    uint64_t uncompressed, compressed, offset;
    uint32_t disk;
    // Whether the entry has a Zip64 record afterwards. It takes at least one complete value; a
    // field of 7 bytes leaves all markers in place and creates none.
    bool record;
  };
  Bytes u8, u8c8, u8c8o4;
  ziptest::PutLE64(u8, 0x1111111111ull);
  u8c8 = u8;
  ziptest::PutLE64(u8c8, 0x2222222222ull);
  u8c8o4 = u8c8 + "\x05\x00\x00\x00";
  const Case kCases[] = {
      {"empty field", "", kMarker32, kMarker32, kMarker32, 0xFFFF, false},
      {"7 bytes: no value fits", "1234567", kMarker32, kMarker32, kMarker32, 0xFFFF, false},
      {"one value", u8, 0x1111111111ull, kMarker32, kMarker32, 0xFFFF, true},
      {"two values and half a third", u8c8o4, 0x1111111111ull, 0x2222222222ull, kMarker32,
       0xFFFF, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Entry e = Named("z");
    e.Central.UncompressedSize = e.Central.CompressedSize = e.Central.RelativeOffset = kMarker32;
    e.Central.DiskNumberStart = 0xFFFF;
    e.CentralExtra = ziptest::ExtraField(1, c.field_data);
    CentralRead r(e);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.entry.GetUncompressedSize(), c.uncompressed);
    EXPECT_EQ(r.entry.GetCompressedSize(), c.compressed);
    EXPECT_EQ(r.entry.GetRelativeOffset(), c.offset);
    EXPECT_EQ(r.entry.GetDiskNumberStart(), c.disk);
    EXPECT_EQ(r.entry.HasZip64Extra(), c.record);
    // The field's full stored length is recorded even when nothing could be taken from it: 4 for
    // the empty field, 11 for the one with 7 data bytes.
    EXPECT_EQ(r.entry.Zip64FieldLength, 4 + c.field_data.size());
  }
}

TEST(ZipHeaderZip64Test, LongerFieldIsSteppedOverWhole) {
  Entry e = Named("z");
  e.Central.CompressedSize = kMarker32;
  ziptest::Zip64Values v;
  v.Uncompressed = 0x5555555555ull;  // not marked: the first 8 bytes serve the compressed size
  v.Compressed = 0x6666666666ull;
  // The path behind the Zip64 field shows how far the reader moved. It used 8 of the 16 data
  // bytes, but must go on after all 4 + 16 = 20, or it would take the unused second value for a
  // field header.
  e.CentralExtra = ziptest::Zip64Extra(v) + ziptest::UnicodePathExtra("after/it.txt", 0);
  CentralRead r(e);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.entry.GetCompressedSize(), 0x5555555555ull);
  EXPECT_EQ(r.entry.GetUncompressedSize(), 1u);
  EXPECT_EQ(r.entry.Zip64FieldLength, 20);
  EXPECT_EQ(r.entry.FileName(), "it.txt");
}

TEST(ZipHeaderAesTest, AesFieldGivesTheMethodAndStrength) {
  struct Case {
    const char* what;
    Bytes extra;
    bool central;
    uint16_t method;      // CompressionMethod after the read
    uint8_t strength;     // EncryptionStrength
    uint16_t decode;      // DecodeMethod
    bool aes_record;
  };
  // An AES field normally has 7 data bytes behind its 4-byte header. This one is rebuilt with 6
  // and a matching size, so it is well formed as a field but too short for its content.
  const Bytes short_aes = ziptest::ExtraField(0x9901, ziptest::AesExtra(3, 8).substr(4, 6));
  // A central read replaces method 99 by the real one, or by 0 with strength 0 when the field is
  // absent or unusable, and has an AES record in each case. A local read leaves 99 in
  // CompressionMethod; DecodeMethod then takes the real method from the record, or returns 99 if
  // there is none.
  const Case kCases[] = {
      {"central, strength 3", ziptest::AesExtra(3, 8), true, 8, 3, 8, true},
      {"central, strength 1, stored", ziptest::AesExtra(1, 0), true, 0, 1, 0, true},
      {"central, no AES field", "", true, 0, 0, 0, true},
      {"central, strength 0", ziptest::AesExtra(0, 8), true, 0, 0, 0, true},
      {"central, strength 4", ziptest::AesExtra(4, 8), true, 0, 0, 0, true},
      {"central, strength 255", ziptest::AesExtra(255, 8), true, 0, 0, 0, true},
      {"central, 6 data bytes", short_aes, true, 0, 0, 0, true},
      {"local keeps method 99", ziptest::AesExtra(2, 8), false, 99, 0, 8, true},
      {"local, unusable strength", ziptest::AesExtra(9, 8), false, 99, 0, 99, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Entry e = Named("secret.bin");
    e.Method = 99;
    e.Payload = "0123456789";
    (c.central ? e.CentralExtra : e.LocalExtra) = c.extra;
    TZipHeaderInfo* h;
    // These own the reader whose entry h points into, so they are declared outside the branches
    // and live until the checks are done.
    std::unique_ptr<CentralRead> cr;
    std::unique_ptr<LocalRead> lr;
    if (c.central) {
      cr = std::make_unique<CentralRead>(e);
      ASSERT_TRUE(cr->ok);
      h = &cr->entry;
    } else {
      lr = std::make_unique<LocalRead>(e);
      ASSERT_TRUE(lr->ok);
      h = &lr->entry;
    }
    EXPECT_EQ(h->CompressionMethod, c.method);
    EXPECT_EQ(h->EncryptionStrength, c.strength);
    EXPECT_EQ(h->DecodeMethod(), c.decode);
    EXPECT_EQ(h->HasAESExtra(), c.aes_record);
    EXPECT_EQ(h->IsEncrypted(), !c.central);  // bit 0 clear; only method 99 tells
  }
}

TEST(ZipHeaderAesTest, AesRecordHoldsTheStoredBytes) {
  Entry e = Named("s");
  e.Method = 99;
  e.Flags = 1;
  e.CentralExtra = ziptest::AesExtra(3, 8, 1);
  CentralRead r(e);
  ASSERT_TRUE(r.ok);
  TAESExtraField* aes = r.entry.AESExtra();
  EXPECT_EQ(aes->ExtraTag, 0x9901);
  // Seven data bytes: 2 for the version, 2 for the vendor, 1 for the strength and 2 for the
  // method.
  EXPECT_EQ(aes->ExtraSize, 7);
  EXPECT_EQ(aes->VendorVersion, 1);
  // The two characters have no terminating NUL, so the length must be given.
  EXPECT_EQ(std::string(aes->VendorId, 2), "AE");
  EXPECT_EQ(aes->Strength, 3);
  EXPECT_EQ(aes->ActualMethod, 8);
  // Central reading has replaced method 99 by now, so it is flag bit 0, set above, that marks the
  // entry as encrypted.
  EXPECT_TRUE(r.entry.IsEncrypted());
}

TEST(ZipHeaderUnicodePathTest, UnicodePathReplacesTheHeaderName) {
  struct Case {
    const char* what;
    Bytes extra;
    std::string directory, file;
    bool record;
  };
  // The stored CRC is not compared with the header name. Once a field has its 5 leading bytes
  // (version and CRC), its path replaces the name, even by an empty one; there is no return to
  // "old/name.txt" when the path is malformed or missing.
  const Case kCases[] = {
      {"path with a wrong CRC still wins", ziptest::UnicodePathExtra("dir/\xC3\xBC.txt", 1234),
       "dir\\", "\xC3\xBC.txt", true},
      {"malformed UTF-8 empties the name", ziptest::UnicodePathExtra("\xC3(", 0), "", "", true},
      {"field shorter than its header is ignored", ziptest::ExtraField(0x7075, "\x01\x02"),
       "old\\", "name.txt", false},
      {"empty path", ziptest::UnicodePathExtra("", 0), "", "", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Entry e = Named("old/name.txt");
    e.CentralExtra = c.extra;
    CentralRead r(e);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.entry.Directory(), c.directory);
    EXPECT_EQ(r.entry.FileName(), c.file);
    EXPECT_EQ(r.entry.HasUnicodePathExtra(), c.record);
  }
  Entry e = Named("x");
  e.CentralExtra = ziptest::UnicodePathExtra("y", 0xA1B2C3D4, 7);
  CentralRead r(e);
  EXPECT_EQ(r.entry.UnicodePathExtra()->Version, 7);
  EXPECT_EQ(r.entry.UnicodePathExtra()->NameCrc32, 0xA1B2C3D4u);
  // One byte of version, 4 of CRC and 1 of path.
  EXPECT_EQ(r.entry.UnicodePathExtra()->ExtraSize, 6);
}

// Extra blocks that lie about their own shape: nothing outside the block is read, and a field
// that does not fit is not taken.
TEST(ZipHeaderExtraTest, MalformedExtraBlocks) {
  const Bytes aes = ziptest::AesExtra(2, 8);
  Bytes zip64_cut;  // header says 16 data bytes, only 8 follow
  ziptest::PutLE16(zip64_cut, 1);
  ziptest::PutLE16(zip64_cut, 16);
  ziptest::PutLE64(zip64_cut, 42);
  struct Case {
    const char* what;
    Bytes block;
    bool aes_taken;
    bool zip64_taken;
  };
  const Case kCases[] = {
      {"three bytes: no field header", Bytes("\x01\x00\x08", 3), false, false},
      {"field header without data", aes.substr(0, 4), false, false},
      {"AES data runs past the block", aes.substr(0, 9), false, false},
      {"Zip64 data runs past the block", zip64_cut, false, false},
      {"unknown field stepped over", ziptest::ExtraField(0x000A, Bytes(32, 'n')) + aes, true,
       false},
      {"empty field of tag 0 stepped over", Bytes(4, '\0') + aes, true, false},
      {"good field, then one cut short", aes + aes.substr(0, 6), true, false},
      {"trailing bytes after a good field", aes + "\x01\x00", true, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TZipHeaderInfo h;
    // Without a marked field a Zip64 value would not be wanted at all, and the cut Zip64 case
    // would pass for the wrong reason.
    h.CompressedSize32 = kMarker32;
    // The bytes behind the block make reading too far possible, so the position check can catch
    // it. The stream must end exactly at the block's end, also when a field inside was refused.
    TStringStream s(c.block + "TAIL");
    h.ReadExtraFields(&s, static_cast<uint16_t>(c.block.size()));
    EXPECT_EQ(h.HasAESExtra(), c.aes_taken);
    EXPECT_EQ(h.HasZip64Extra(), c.zip64_taken);
    EXPECT_EQ(s.Position(), static_cast<int64_t>(c.block.size()));
  }
}

TEST(ZipHeaderExtraTest, ExtraBlockCutByTheEndOfTheStream) {
  // The block announces more bytes than the stream holds: the fields that are there count.
  const Bytes block = ziptest::AesExtra(3, 8) + ziptest::UnicodePathExtra("cut/off.txt", 0);
  TZipHeaderInfo h;
  // The AES field takes 11 bytes and the path field 20. Of the 31 announced, 28 are there, which
  // leaves the first field whole and the second 3 bytes short.
  TStringStream s(block.substr(0, block.size() - 3));
  h.ReadExtraFields(&s, static_cast<uint16_t>(block.size()));
  EXPECT_TRUE(h.HasAESExtra());
  EXPECT_FALSE(h.HasUnicodePathExtra());
}

TEST(ZipHeaderValueTest, SizesOffsetAndDiskSwitchToTheZip64RecordAtTheMarker) {
  struct Case {
    int64_t value;
    uint32_t field;
    bool record;
  };
  // The value equal to the marker needs the record as well, since in the 32-bit field alone it
  // could not be told from a reference to the record.
  const Case kCases[] = {
      {0, 0, false},
      {0xFFFFFFFE, 0xFFFFFFFE, false},
      {0xFFFFFFFF, kMarker32, true},
      {0x123456789A, kMarker32, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.value);
    // Three separate entries, so that a record made by one setter can't hide that another setter
    // failed to make its own.
    TZipHeaderInfo a, b, o;
    a.SetCompressedSize(c.value);
    b.SetUncompressedSize(c.value);
    o.SetRelativeOffset(c.value);
    EXPECT_EQ(a.CompressedSize32, c.field);
    EXPECT_EQ(b.UncompressedSize32, c.field);
    EXPECT_EQ(o.RelativeOffset32, c.field);
    EXPECT_EQ(a.HasZip64Extra(), c.record);
    EXPECT_EQ(a.GetCompressedSize(), static_cast<uint64_t>(c.value));
    EXPECT_EQ(b.GetUncompressedSize(), static_cast<uint64_t>(c.value));
    EXPECT_EQ(o.GetRelativeOffset(), static_cast<uint64_t>(c.value));
  }
  const struct {
    uint32_t value;
    uint16_t field;
  } kDisks[] = {{0, 0}, {0xFFFE, 0xFFFE}, {0xFFFF, 0xFFFF}, {0x10000, 0xFFFF}};
  for (const auto& d : kDisks) {
    SCOPED_TRACE(d.value);
    TZipHeaderInfo h;
    h.SetDiskNumberStart(d.value);
    EXPECT_EQ(h.DiskNumberStart16, d.field);
    EXPECT_EQ(h.GetDiskNumberStart(), d.value);
  }

  TZipHeaderInfo fresh;  // markers without a record read as themselves
  fresh.CompressedSize32 = fresh.UncompressedSize32 = fresh.RelativeOffset32 = kMarker32;
  fresh.DiskNumberStart16 = 0xFFFF;
  EXPECT_EQ(fresh.GetCompressedSize(), kMarker32);
  EXPECT_EQ(fresh.GetUncompressedSize(), kMarker32);
  EXPECT_EQ(fresh.GetRelativeOffset(), kMarker32);
  EXPECT_EQ(fresh.GetDiskNumberStart(), 0xFFFFu);
  // As an unsigned 64-bit number, -5 would read as 18446744073709551611. The setter stores 0 for
  // it instead.
  fresh.SetCompressedSize(-5);  // counted down too far: no wrap to a huge size
  EXPECT_EQ(fresh.GetCompressedSize(), 0u);
}

TEST(ZipHeaderValueTest, CreationValues) {
  TZipHeaderInfo h;
  EXPECT_EQ(h.VersionMadeBy, 45);
  EXPECT_EQ(h.VersionNeeded, 20);
  EXPECT_EQ(h.Crc32, 0xFFFFFFFFu);
  EXPECT_EQ(h.InternalAttributes, 1);
  EXPECT_EQ(h.ExternalAttributes, 0x20u);
  EXPECT_EQ(h.CompressionMethod, 8);
  EXPECT_EQ(h.OEMConvert, oemNever);
  EXPECT_FALSE(h.HasZip64Extra() || h.HasAESExtra() || h.HasUnicodePathExtra());
  const TZip64ExtraField z;
  EXPECT_EQ(z.ExtraTag, 1);
  const TUnicodePathExtraField u;
  EXPECT_EQ(u.ExtraTag, 0x7075);
  EXPECT_EQ(u.Version, 1);
}

TEST(ZipHeaderValueTest, FolderAndFileNameSetters) {
  struct Case {
    const char* text;
    const char* stored;
  };
  // A missing trailing backslash is added and an existing one isn't doubled. An empty folder stays
  // empty, because a lone backslash would be a different path.
  const Case kCases[] = {{"a", "a\\"}, {"a\\", "a\\"}, {"", ""}, {"x\\y", "x\\y\\"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    TZipHeaderInfo h;
    h.SetFileName("f.txt");
    h.SetDirectory(c.text);
    EXPECT_EQ(h.Directory(), c.stored);
    // Setting the folder recounts the whole name: "x\y" is stored with 4 bytes, and the 5 of
    // "f.txt" make 9.
    EXPECT_EQ(h.NameLength, std::string(c.stored).size() + 5);
  }
  TZipHeaderInfo h;
  h.SetFileName("f.txt");
  h.NameLength = 99;
  // Setting equal text does nothing at all, so code that has changed NameLength by hand can't get
  // it recounted this way.
  h.SetFileName("f.txt");  // unchanged text: the stored length stays
  EXPECT_EQ(h.NameLength, 99);
  h.SetFileComment("hello");
  EXPECT_EQ(h.FileCommentLength, 5);
  EXPECT_TRUE(h.HasComment());
}

// Folder and file name are kept as one run of bytes, owned by the entry or in a name arena:
// each change, also one that takes a part of the name being replaced, and names longer than
// an arena's block, leave the same folder, file name and length either way.
TEST(ZipHeaderValueTest, NamesSurviveEveryChangeOwnedOrInAnArena) {
  const std::string long_name(70000, 'n');
  // Declared ahead of the entries that use it, so it is destroyed after them.
  TRecordHome home;
  for (bool in_arena : {false, true}) {
    SCOPED_TRACE(in_arena);
    TZipHeaderInfo h;
    if (in_arena) h.UseRecordHome(&home);
    h.SetDirectory("docs");
    h.SetFileName("a.txt");
    EXPECT_EQ(h.Path(), "docs\\a.txt");
    // The argument may point into the very bytes the setter is about to replace. It must be read
    // before the old name is overwritten or released, whichever way the name is kept.
    h.SetFileName(h.Directory());  // a part of the old name
    EXPECT_EQ(h.FileName(), "docs\\");
    h.SetDirectory(h.FileName());
    EXPECT_EQ(h.Path(), "docs\\docs\\");
    h.SetFileName(long_name);
    EXPECT_EQ(h.FileName(), long_name);
    EXPECT_EQ(h.Directory(), "docs\\");
    h.SetDirectory("x\\y");
    h.SetFileName("b");
    EXPECT_EQ(h.Path(), "x\\y\\b");
    EXPECT_EQ(h.NameLength, 5);
    // The copy gets no home of its own. Its name has to be independent of the source, or the next
    // change to h would show through in it.
    TZipHeaderInfo copy;
    copy.Assign(&h);
    h.SetFileName("changed");
    EXPECT_EQ(copy.Path(), "x\\y\\b");
    h.Clear();
    EXPECT_EQ(h.Path(), "");
  }
}

TEST(ZipHeaderAssignTest, AssignCopiesTheEntryAndMirrorsItsRecords) {
  auto source = std::make_unique<TZipHeaderInfo>();
  source->VersionMadeBy = 0x0317;
  source->GeneralFlags = 0x0801;
  source->CompressionMethod = 6;
  source->Crc32 = 0xDEADBEEF;
  // Too large for the 32-bit field, so the source gets a Zip64 record that Assign has to copy
  // along with the plain fields.
  source->SetCompressedSize(0x100000000LL);
  source->SetUncompressedSize(77);
  source->SetDiskNumberStart(0x10000);
  source->SetRelativeOffset(12);
  source->CentralRecordOffset = 999;
  source->SetDirectory("d");
  source->SetFileName("f");
  source->SetFileComment("comment");
  source->EncryptionStrength = 3;
  source->AESExtra()->Strength = 3;
  source->Matched = source->FileOK = source->Selected = true;
  source->OEMConvert = oemAlways;

  TZipHeaderInfo target;
  // Asking for the record creates it. The source has none of this kind, so Assign must remove it
  // from the target and not just add what the source holds.
  target.UnicodePathExtra();
  target.Assign(source.get());
  EXPECT_EQ(target.VersionMadeBy, 0x0317);
  EXPECT_EQ(target.GeneralFlags, 0x0801);
  EXPECT_EQ(target.CompressionMethod, 6);
  EXPECT_EQ(target.Crc32, 0xDEADBEEFu);
  EXPECT_EQ(target.GetCompressedSize(), 0x100000000u);
  EXPECT_EQ(target.GetUncompressedSize(), 77u);
  EXPECT_EQ(target.GetDiskNumberStart(), 0x10000u);
  EXPECT_EQ(target.GetRelativeOffset(), 12u);
  EXPECT_EQ(target.CentralRecordOffset, 999u);
  EXPECT_EQ(target.Path(), "d\\f");
  EXPECT_EQ(target.FileComment(), "comment");
  EXPECT_EQ(target.EncryptionStrength, 3);
  EXPECT_TRUE(target.Matched && target.FileOK && target.Selected);
  EXPECT_EQ(target.OEMConvert, oemNever);  // not copied
  EXPECT_FALSE(target.HasUnicodePathExtra());

  source.reset();  // the target owns copies of its own
  // Asked first because AESExtra() creates a record when there is none, and would so hide a
  // missing one.
  ASSERT_TRUE(target.HasAESExtra());
  EXPECT_EQ(target.AESExtra()->Strength, 3);

  // Into an entry that carries an earlier entry's records and comment: nothing of them stays.
  TZipHeaderInfo plain;
  plain.SetFileName("p");
  // SetFileComment derives the length from the text, so Assign must carry the length over
  // separately. Taking it from the empty text would give 0 and lose the sign that a comment is
  // still to be loaded.
  plain.FileCommentLength = 3;  // a comment not loaded yet
  target.Assign(&plain);
  EXPECT_FALSE(target.HasAESExtra());
  EXPECT_FALSE(target.HasZip64Extra());
  EXPECT_EQ(target.FileComment(), "");
  EXPECT_EQ(target.FileCommentLength, 3);
  EXPECT_EQ(target.Path(), "p");
}

TEST(ZipHeaderAssignTest, OtherClassesAreRefused) {
  class TOther : public TPersistent {};
  TZipHeaderInfo entry;
  TOther other;
  try {
    entry.Assign(&other);
    // FAIL records the failure and returns from the test, so the second direction is checked only
    // if the first one threw.
    FAIL() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "Cannot assign a TOther to a TZipHeaderInfo");
  }
  try {
    // TOther has no Assign of its own. The base class turns to the source entry, so the message
    // names the source first and the refusing target second.
    other.Assign(&entry);  // through AssignTo
    FAIL() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "Cannot assign a TZipHeaderInfo to a TOther");
  }
}

}  // namespace
