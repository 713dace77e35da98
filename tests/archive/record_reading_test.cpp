// What the directory reader's quick road through the records rests on: the buffered stream's
// position while it reads and its moves inside the block it holds (the extraction needs the
// inner stream where a moving Seek left it), and names split and records stepped over exactly
// as the plain routines do it.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "archive/buffered_stream.h"
#include "archive/sorted_zip.h"
#include "archive/zip_reader.h"
#include "archive/zip_utils.h"
#include "platform/rtl/exceptions.h"
#include "tests/support/archive_writer.h"

namespace {

// A memory stream that counts the reads and seeks that reach it.
class TCountingStream : public TMemoryStream {
 public:
  explicit TCountingStream(const std::string& bytes) {
    WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    SetPosition(0);
    Reads = 0;
    Seeks = 0;
  }
  int32_t Read(void* buffer, int32_t count) override {
    ++Reads;
    return TMemoryStream::Read(buffer, count);
  }
  int64_t Seek(int64_t offset, int origin) override {
    ++Seeks;
    return TMemoryStream::Seek(offset, origin);
  }
  int Reads = 0;
  int Seeks = 0;
};

std::string Bytes(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s.push_back(static_cast<char>('a' + i % 26));
  return s;
}

char NextByte(TStream& s) {
  char c = 0;
  EXPECT_EQ(s.Read(&c, 1), 1);
  return c;
}

TEST(BufferedSeek, PositionFollowsReadsAcrossBlocksWithoutAskingTheInnerStream) {
  TCountingStream inner(Bytes(1000));
  inner.SetPosition(100);
  TS_BufferStream s(&inner, 64);
  const std::string data = Bytes(1000);
  // Records of uneven sizes read one after another, as the directory reader reads them.
  int64_t expected = 100;
  for (int size : {46, 22, 7, 64, 65, 1, 300, 13}) {
    std::string got(static_cast<size_t>(size), '\0');
    ASSERT_EQ(s.Read(got.data(), size), size);
    EXPECT_EQ(got, data.substr(static_cast<size_t>(expected), static_cast<size_t>(size)));
    expected += size;
    EXPECT_EQ(s.Position(), expected);
  }
  // One question of the inner stream for the first block, none for those that follow it.
  EXPECT_LE(inner.Seeks, 2);
  // Reading to the end and past it keeps the position at the end.
  std::string rest(1000, '\0');
  EXPECT_EQ(s.Read(rest.data(), 1000), 1000 - expected);
  EXPECT_EQ(s.Position(), 1000);
  EXPECT_EQ(s.Read(rest.data(), 1), 0);
  EXPECT_EQ(s.Position(), 1000);
}

TEST(BufferedSeek, MovesInsideTheBlockKeepIt) {
  // The block holds bytes 64..127 after the second fill; the cursor stands at 70.
  struct Case {
    const char* what;
    int64_t target;
    bool moves;
  };
  static const Case kCases[] = {
      {"back to the block start", 64, true},
      {"back inside the block", 66, true},
      {"where it stands", 70, true},
      {"forward inside the block", 100, true},
      {"to the block end", 128, true},
      {"before the block", 63, false},
      {"past the block end", 129, false},
      {"far away", 5000, false},
  };
  const std::string data = Bytes(300);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TCountingStream inner(data);
    TS_BufferStream s(&inner, 64);
    std::string skip(70, '\0');
    ASSERT_EQ(s.Read(skip.data(), 70), 70);
    const int reads = inner.Reads;
    EXPECT_EQ(s.SeekWithinBlock(c.target), c.moves);
    EXPECT_EQ(s.Position(), c.moves ? c.target : 70);
    if (c.moves && c.target < 128) {
      EXPECT_EQ(NextByte(s), data[static_cast<size_t>(c.target)]);
      EXPECT_EQ(inner.Reads, reads) << "served from the block";
    }
    // Whatever happened, reading on goes on from the stream's position.
    const int64_t here = s.Position();
    if (here < static_cast<int64_t>(data.size())) {
      EXPECT_EQ(NextByte(s), data[static_cast<size_t>(here)]);
    }
  }
}

TEST(BufferedSeek, NoMoveInsideABlockThatIsNotBeingRead) {
  const std::string data = Bytes(300);
  {
    SCOPED_TRACE("a fresh stream holds no block");
    TCountingStream inner(data);
    TS_BufferStream s(&inner, 64);
    EXPECT_FALSE(s.SeekWithinBlock(0));
  }
  {
    SCOPED_TRACE("a seek that moved dropped the block");
    TCountingStream inner(data);
    TS_BufferStream s(&inner, 64);
    NextByte(s);
    s.SetPosition(10);
    EXPECT_FALSE(s.SeekWithinBlock(5));
    EXPECT_EQ(NextByte(s), data[10]);
  }
  {
    SCOPED_TRACE("a put-back byte is no longer the file's");
    TCountingStream inner(data);
    TS_BufferStream s(&inner, 64);
    NextByte(s);
    NextByte(s);
    s.PutBack('Z');
    EXPECT_FALSE(s.SeekWithinBlock(0));
    EXPECT_EQ(NextByte(s), 'Z');
  }
  {
    SCOPED_TRACE("pending bytes of a write");
    TMemoryStream inner;
    TS_BufferStream s(&inner, 64);
    s.WriteBuffer("abc", 3);
    EXPECT_FALSE(s.SeekWithinBlock(0));
    EXPECT_EQ(s.Position(), 3);
  }
}

// The extraction moves the buffered stream to an entry's data, then reads the file under it
// directly: the buffered stream must then take its position from the inner stream again.
TEST(BufferedSeek, AfterAMovingSeekThePositionIsTheInnerStreams) {
  const std::string data = Bytes(300);
  TCountingStream inner(data);
  TS_BufferStream s(&inner, 64);
  std::string head(10, '\0');
  ASSERT_EQ(s.Read(head.data(), 10), 10);
  s.SetPosition(200);
  EXPECT_EQ(inner.Position(), 200);
  std::string direct(30, '\0');
  ASSERT_EQ(inner.Read(direct.data(), 30), 30);
  EXPECT_EQ(s.Position(), 230);
  EXPECT_EQ(NextByte(s), data[230]);
  EXPECT_EQ(s.Position(), 231);
}

TEST(BufferedSeek, SetReadPositionMovesEveryKindOfStream) {
  const std::string data = Bytes(300);
  {
    SCOPED_TRACE("inside the block of a buffered stream: no call of the inner stream");
    TCountingStream inner(data);
    TS_BufferStream s(&inner, 64);
    std::string head(40, '\0');
    ASSERT_EQ(s.Read(head.data(), 40), 40);
    const int reads = inner.Reads;
    const int seeks = inner.Seeks;
    SetReadPosition(&s, 12);
    EXPECT_EQ(NextByte(s), data[12]);
    SetReadPosition(&s, 60);
    EXPECT_EQ(NextByte(s), data[60]);
    EXPECT_EQ(inner.Reads, reads);
    EXPECT_EQ(inner.Seeks, seeks);
  }
  {
    SCOPED_TRACE("outside the block of a buffered stream");
    TCountingStream inner(data);
    TS_BufferStream s(&inner, 64);
    NextByte(s);
    SetReadPosition(&s, 250);
    EXPECT_EQ(inner.Position(), 250) << "as a moving Seek leaves it";
    EXPECT_EQ(NextByte(s), data[250]);
  }
  {
    // The archive's own stream type, told apart without a dynamic_cast.
    SCOPED_TRACE("inside the block of a file stream: no new block read");
    ziptest::TempFile file(data);
    TLFNFileStream s(file.Path(), fmOpenRead, false, 64);
    int fills = 0;
    s.OnBufferFilled = [&fills](TObject*) { ++fills; };
    ASSERT_EQ(NextByte(s), data[0]);
    SetReadPosition(&s, 50);
    EXPECT_EQ(NextByte(s), data[50]);
    EXPECT_EQ(fills, 1);
    SetReadPosition(&s, 200);
    EXPECT_EQ(NextByte(s), data[200]);
  }
  {
    SCOPED_TRACE("inside the block of a stream built on the buffered one");
    struct TDerived : TS_BufferStream {
      using TS_BufferStream::TS_BufferStream;
    };
    TCountingStream inner(data);
    TDerived s(&inner, 64);
    NextByte(s);
    const int reads = inner.Reads;
    SetReadPosition(&s, 30);
    EXPECT_EQ(NextByte(s), data[30]);
    EXPECT_EQ(inner.Reads, reads);
  }
  {
    SCOPED_TRACE("a plain stream");
    TStringStream plain(data);
    SetReadPosition(&plain, 77);
    EXPECT_EQ(plain.Position(), 77);
    EXPECT_EQ(NextByte(plain), data[77]);
  }
}

// Random plain names (separators doubled, leading, trailing; names past the stack room for one),
// random extra blocks (some with a Unicode path) and comments, read through small and default
// blocks, so that records lie inside a block or across its end: every entry must
// come out as ZipExtractFolder and ZipExtractFileName split its name, every comment as stored.
TEST(RecordReading, RandomNamesExtrasAndCommentsReadAsStored) {
  std::mt19937 random(451);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  static const char kNameBytes[] = "ab.Z9/\\-_ ~";
  struct Expected {
    std::string directory, file, comment;
    uint16_t extra_length;
  };
  std::vector<Expected> expected;
  ziptest::ArchiveWriter w;
  for (int i = 0; i < 1500; ++i) {  // enough for the wide fills of a large directory
    std::string name;
    const int length = pick(10) == 0 ? 500 + pick(200) : pick(40);
    for (int k = 0; k < length; ++k) name += kNameBytes[pick(sizeof kNameBytes - 1)];
    name += std::to_string(i);  // no two alike
    ziptest::Entry& e = w.Add(name, "data" + std::to_string(i));
    // Fields of a tag the reader ignores, so that only the stepping over them is tested.
    const int fields = pick(4);
    for (int f = 0; f < fields; ++f) {
      const std::string padding(static_cast<size_t>(pick(300)), 'x');
      e.CentralExtra += ziptest::ExtraField(0xCAFE, padding);
    }
    if (pick(3) == 0) {
      e.Comment = std::string(static_cast<size_t>(1 + pick(200)), 'c') + std::to_string(i);
    }
    // Now and then a Unicode-path field behind them, whose path replaces the stored name.
    std::string path = name;
    if (pick(5) == 0) {
      path = "unicode/" + std::to_string(i) + "/\xC3\xA9";
      e.CentralExtra += ziptest::ExtraField(0x7075, std::string("\x01\0\0\0\0", 5) + path);
    }
    std::replace(path.begin(), path.end(), '/', '\\');
    expected.push_back({ZipExtractFolder(path), ZipExtractFileName(path), e.Comment,
                        static_cast<uint16_t>(e.CentralExtra.size())});
  }
  ziptest::TempFile file(w.Build());
  for (int32_t block : {64, 8192}) {
    SCOPED_TRACE(block);
    TZipReader reader(nullptr);
    reader.SetOEMConvert(oemNever);
    reader.SetBufferedStreamSize(block);
    reader.SetKeepZipOpen(true);  // the archive file stays to be looked at
    reader.SetZipName(file.Path());
    reader.ReadDirectory();
    ASSERT_EQ(reader.EntryCount(), static_cast<int32_t>(expected.size()));
    // The directory came in wide fills, whose widened block stays; the fills are narrow again.
    ASSERT_NE(reader.ArchiveFile(), nullptr);
    EXPECT_GT(reader.ArchiveFile()->BlockSize(), block);
    EXPECT_EQ(reader.ArchiveFile()->FillSize(), block);
    EXPECT_FALSE(reader.ImproperArchive());
    for (int32_t i = 0; i < reader.EntryCount(); ++i) {
      SCOPED_TRACE(i);
      const TZipHeaderInfo* e = reader.SortedEntries()->Entry(i);
      const Expected& x = expected[static_cast<size_t>(i)];
      EXPECT_EQ(e->Directory(), x.directory);
      EXPECT_EQ(e->FileName(), x.file);
      EXPECT_EQ(e->NameLength, x.directory.size() + x.file.size());
      EXPECT_EQ(e->CentralExtraLength, x.extra_length);
      EXPECT_EQ(e->FileCommentLength, x.comment.size());
      EXPECT_EQ(reader.EntryComment(i), x.comment);
    }
  }
}

}  // namespace
