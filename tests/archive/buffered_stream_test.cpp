/*
 * Checks that a buffered stream gives the same bytes and positions as the stream beneath it, while
 * reaching that stream less often. The tests on TS_BufferStream mostly put it over a memory stream
 * that counts calls and can run out of room, so the logical position can be compared with where
 * the inner stream really stands. The later ones run TLFNFileStream on real files and on a device
 * that refuses writes. Written bytes may wait in the block until a flush, a seek or the
 * destructor, which is why several tests close the stream in an inner scope before looking at the
 * result.
 */
#include "archive/buffered_stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "platform/rtl/exceptions.h"

namespace {

// A memory stream that counts the calls that reach it and takes at most WriteRoom bytes.
class TProbeStream : public TMemoryStream {
 public:
  // Counting here, below the buffer, tells a read served from the block, which leaves Reads alone,
  // from one that had to fill it.
  int32_t Read(void* buffer, int32_t count) override {
    ++Reads;
    return TMemoryStream::Read(buffer, count);
  }
  int32_t Write(const void* buffer, int32_t count) override {
    ++Writes;
    // The minimum is taken in 64 bits because WriteRoom starts at INT64_MAX; it never exceeds
    // count, so it fits back into 32. Room shrinks over all calls together, and a short write is
    // reported by its count, not by an exception.
    int32_t n = std::min<int64_t>(count, WriteRoom);
    WriteRoom -= n;
    return TMemoryStream::Write(buffer, n);
  }
  int Reads = 0;
  int Writes = 0;
  int64_t WriteRoom = INT64_MAX;
};

// The pattern repeats every 26 bytes, which does not divide the block of 64: the second block
// starts with 'm', so data from the wrong block is noticed.
std::string Bytes(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s.push_back(static_cast<char>('a' + i % 26));
  return s;
}

// Cut to the count Read returns, so a short read shows as a shorter string and not as trailing
// zeros.
std::string ReadString(TStream& s, int32_t n) {
  std::string out(static_cast<size_t>(n), '\0');
  out.resize(static_cast<size_t>(s.Read(out.data(), n)));
  return out;
}

std::string Contents(TMemoryStream& s) { return s.ToString(); }

class TempFile {
 public:
  TempFile() {
    // mkstemp writes the final name over the X's, so this must be a writable array, copied to
    // path_ only afterwards. The empty file stays behind for the streams to open by name.
    char pattern[] = "/tmp/buffered_stream_test.XXXXXX";
    int fd = mkstemp(pattern);
    close(fd);
    path_ = pattern;
  }
  // Declare a TempFile before the streams that use it: locals are destroyed in reverse order, so
  // the streams close first.
  ~TempFile() { unlink(path_.c_str()); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

TEST(BufferedStream, ReadsFromWhereTheInnerStreamStands) {
  TProbeStream inner;
  inner.WriteBuffer(Bytes(300).data(), 300);
  inner.SetPosition(100);
  TS_BufferStream s(&inner, 64);
  EXPECT_EQ(s.Position(), 100);
  EXPECT_EQ(ReadString(s, 3), Bytes(300).substr(100, 3));
  EXPECT_EQ(ReadString(s, 150), Bytes(300).substr(103, 150));  // several fills
  EXPECT_EQ(s.Position(), 253);
  // Only 300 - 253 = 47 bytes are left of the 100 asked for; the read comes back short without an
  // error.
  EXPECT_EQ(ReadString(s, 100), Bytes(300).substr(253));
  EXPECT_EQ(s.Read(nullptr, 0), 0);
  char c;
  EXPECT_EQ(s.Read(&c, 1), 0);
  EXPECT_EQ(s.BufferPhase(), bpIdle);
  EXPECT_EQ(s.Read(&c, 1), 0);
}

TEST(BufferedStream, PositionQueriesKeepTheBlock) {
  TProbeStream inner;
  inner.WriteBuffer(Bytes(100).data(), 100);
  inner.SetPosition(0);
  TS_BufferStream s(&inner, 64);
  int fills = 0;
  s.OnBufferFilled = [&fills](TObject*) { ++fills; };
  EXPECT_EQ(ReadString(s, 10), Bytes(10));
  EXPECT_EQ(s.Position(), 10);
  EXPECT_EQ(inner.Position(), 64);
  // The logical position less the inner one: 10 - 64 = -54.
  EXPECT_EQ(s.PendingOffset(), -54);
  // Both seeks aim at the position the stream already has, so the block must survive them; the
  // unchanged read count below proves it.
  EXPECT_EQ(s.Seek(0, soCurrent), 10);
  EXPECT_EQ(s.Seek(10, soBeginning), 10);
  const int reads = inner.Reads;
  EXPECT_EQ(ReadString(s, 20), Bytes(100).substr(10, 20));
  EXPECT_EQ(inner.Reads, reads);  // served from the block
  EXPECT_EQ(fills, 1);

  EXPECT_EQ(s.Seek(-22, soEnd), 78);
  // From the end, the distance counts backwards whatever its sign: 22 and -22 both give 100 - 22 =
  // 78.
  EXPECT_EQ(s.Seek(22, soEnd), 78);
  EXPECT_EQ(ReadString(s, 2), Bytes(100).substr(78, 2));
  EXPECT_EQ(s.Size(), 100);
  EXPECT_EQ(s.Position(), 80);
}

// A skip within the view steps as a read would; one beyond the bytes viewed, or back, is
// refused and changes nothing, as is any skip while no block is being read.
TEST(BufferedStream, SkipInBlockStaysInsideTheView) {
  const std::string data = Bytes(300);
  TProbeStream inner;
  inner.WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
  inner.SetPosition(0);
  TS_BufferStream s(&inner, 64);
  const uint8_t* view = nullptr;
  EXPECT_EQ(s.BlockView(view), 0);  // idle: nothing to view
  EXPECT_THROW(s.SkipInBlock(1), EStreamError);
  // A skip of nothing is allowed even while idle, unlike the skip of 1 just before.
  s.SkipInBlock(0);
  EXPECT_EQ(ReadString(s, 10), data.substr(0, 10));
  ASSERT_EQ(s.BlockView(view), 54);
  // One byte more than the 54 left in view (64 - 10).
  EXPECT_THROW(s.SkipInBlock(55), EStreamError);
  EXPECT_THROW(s.SkipInBlock(-1), EStreamError);
  EXPECT_EQ(s.Position(), 10);
  s.SkipInBlock(54);  // the whole view: the next read fills anew
  EXPECT_EQ(s.Position(), 64);
  EXPECT_EQ(s.BlockView(view), 0);
  EXPECT_EQ(ReadString(s, 5), data.substr(64, 5));
}

// Widening the fills in the middle of a block, and narrowing them again, changes how much each
// fill asks of the inner stream and nothing else: the bytes, the positions, the in-block views
// and pending writes stay what a stream of fixed fills gives.
TEST(BufferedStream, WideFillsGiveTheSameBytesWithFewerReads) {
  const std::string data = Bytes(5000);
  TProbeStream inner;
  inner.WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
  inner.SetPosition(0);
  TS_BufferStream s(&inner, 64);
  EXPECT_EQ(ReadString(s, 10), data.substr(0, 10));
  s.SetFillSize(1000);  // the block being read stays as it is
  EXPECT_EQ(ReadString(s, 100), data.substr(10, 100));
  EXPECT_EQ(inner.Position(), 64 + 1000);
  const uint8_t* view = nullptr;
  // The read of 100 took 54 bytes from the old block and 46 from the wide one, leaving 954 of its
  // 1000.
  ASSERT_EQ(s.BlockView(view), 64 + 1000 - 110);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(view), 5), data.substr(110, 5));
  EXPECT_EQ(s.BlockPosition(), 110);
  s.SkipInBlock(5);
  EXPECT_EQ(s.Position(), 115);
  const int reads = inner.Reads;
  EXPECT_EQ(ReadString(s, 2000), data.substr(115, 2000));
  // From 115, the block still holds 949 bytes up to 1064; fills to 2064 and then 3064 supply the
  // other 1051.
  EXPECT_EQ(inner.Reads, reads + 2);
  s.SetFillSize(0);  // the wide block is read to its end, then fills of 64
  EXPECT_EQ(ReadString(s, 1000), data.substr(2115, 1000));
  // The read runs from 2115 to 3115: 949 bytes end the wide block at 3064, and a single fill of 64
  // covers the last 51.
  EXPECT_EQ(inner.Position(), 3064 + 64);
  EXPECT_EQ(s.Seek(4000, soBeginning), 4000);
  EXPECT_EQ(ReadString(s, 10), data.substr(4000, 10));
  EXPECT_EQ(inner.Position(), 4064);

  // Pending writes survive a widening.
  TProbeStream out;
  TS_BufferStream w(&out, 16);
  w.WriteBuffer("abcdef", 6);
  w.SetFillSize(4096);
  w.WriteBuffer("ghij", 4);
  // Ten bytes fit in the block of 16, so it is this seek that sends them out.
  w.SetPosition(0);
  EXPECT_EQ(Contents(out), "abcdefghij");
}

TEST(BufferedStream, InvalidOriginAndPutBack) {
  TStringStream inner("xyz");
  TS_BufferStream s(&inner, 8);
  try {
    s.Seek(0, 3);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Invalid seek origin (3)");
  }
  EXPECT_THROW(s.PutBack('q'), EStreamError);  // nothing read yet
  char c;
  ASSERT_EQ(s.Read(&c, 1), 1);
  // The byte put back need not be the one read: 'x' was read, and 'Q' takes its place in the next
  // read.
  s.PutBack('Q');
  EXPECT_EQ(s.Position(), 0);
  EXPECT_EQ(ReadString(s, 3), "Qyz");
  // A byte lies before position 1, yet putting back is refused: the room for it comes from
  // reading, not from the position.
  s.SetPosition(1);
  try {
    s.PutBack('q');
    FAIL();
  } catch (const EStreamError& e) {
    EXPECT_EQ(e.Message(), "Putback overflow");
  }
}

TEST(BufferedStream, WritesWaitInTheBlockUntilFlushed) {
  TProbeStream inner;
  {
    TS_BufferStream s(&inner, 64);
    EXPECT_EQ(s.Write(Bytes(10).data(), 10), 10);
    EXPECT_EQ(s.Size(), 10);
    EXPECT_EQ(inner.Size(), 0);
    EXPECT_EQ(s.BufferPhase(), bpWriting);
    EXPECT_TRUE(s.HasWritten());
  }
  EXPECT_EQ(Contents(inner), Bytes(10));

  TProbeStream exact;
  TS_BufferStream s(&exact, 64);
  EXPECT_EQ(s.Write(Bytes(64).data(), 64), 64);
  EXPECT_EQ(exact.Size(), 64);  // a full block goes out at once
  EXPECT_EQ(s.BufferPhase(), bpIdle);
  // Starts a new block after the full one, so the position is 65 while the inner stream holds 64.
  EXPECT_EQ(s.Write("!", 1), 1);
  EXPECT_EQ(s.BufferPhase(), bpWriting);
  EXPECT_EQ(s.Position(), 65);
}

TEST(BufferedStream, ReadingAndWritingShareTheLogicalPosition) {
  TProbeStream inner;
  inner.WriteBuffer(Bytes(100).data(), 100);
  inner.SetPosition(0);
  {
    TS_BufferStream s(&inner, 64);
    EXPECT_EQ(ReadString(s, 5), Bytes(5));
    // The fill has left the inner stream at 64, but the write belongs at the logical position 5;
    // without stepping back first, XYZ would land 59 bytes too far on.
    EXPECT_EQ(s.Write("XYZ", 3), 3);
    EXPECT_EQ(s.Position(), 8);
    // Reading right after writing flushes first and goes on at the logical position.
    EXPECT_EQ(ReadString(s, 4), Bytes(12).substr(8, 4));
  }
  std::string expected = Bytes(100);
  expected.replace(5, 3, "XYZ");
  EXPECT_EQ(Contents(inner), expected);
}

TEST(BufferedStream, ZeroLengthWriteWhileReadingChangesNothing) {
  TStringStream inner(Bytes(100));
  TS_BufferStream s(&inner, 64);
  EXPECT_EQ(ReadString(s, 5), Bytes(5));
  // An empty write must not turn the stream from reading to writing, or the next read would lose
  // its place.
  EXPECT_EQ(s.Write("", 0), 0);
  EXPECT_EQ(s.Position(), 5);
  EXPECT_EQ(ReadString(s, 5), Bytes(10).substr(5));
  EXPECT_EQ(inner.ToString(), Bytes(100));
}

// A write reports only bytes of its own that were taken or still wait. With 10 bytes pending and
// room for 5, the next write of 60 fills the block, but the 5 bytes taken belong to the earlier
// write, so it reports 0. With room for 70, a write of 200 gets one block of 64 through and 6
// bytes of the next.
TEST(BufferedStream, LostWritesAreNeverCountedAsWritten) {
  struct Case {
    const char* what;
    int64_t room;        // bytes the inner stream takes
    int32_t first;       // an earlier write, still pending
    int32_t second;      // the write whose count is checked
    int32_t counted;     // what the second write may report
  } const kCases[] = {
      {"nothing taken", 0, 0, 100, 0},
      {"part of one block", 40, 0, 100, 40},
      {"first block whole, second short", 70, 0, 200, 70},
      {"earlier pending bytes lost too", 5, 10, 60, 0},
      {"room to spare", 1000, 10, 60, 60},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TProbeStream inner;
    inner.WriteRoom = c.room;
    TS_BufferStream s(&inner, 64);
    if (c.first > 0) {
      ASSERT_EQ(s.Write(Bytes(c.first).data(), c.first), c.first);
    }
    EXPECT_EQ(s.Write(Bytes(c.second).data(), c.second), c.counted);
    EXPECT_EQ(s.WriteFailed(), c.counted < c.second);
  }
  // A seek that must flush and cannot raises.
  TProbeStream inner;
  inner.WriteRoom = 3;
  TS_BufferStream s(&inner, 64);
  // Succeeds although only 3 bytes can be taken, since 10 bytes merely wait in the block; the loss
  // comes out at the seek.
  s.WriteBuffer("0123456789", 10);
  try {
    s.Seek(0, soBeginning);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Seek error");
  }
  EXPECT_EQ(s.BufferPhase(), bpIdle);
  EXPECT_TRUE(s.WriteFailed());
}

TEST(LFNFileStream, ShortWriteToAFullDeviceIsReported) {
  // Linux fails each write to /dev/full for lack of space. The block of 16 is smaller than the 40
  // bytes, so the failure is met inside the call and not left to the destructor.
  TLFNFileStream full("/dev/full", fmOpenWrite, false, 16);
  std::string data = Bytes(40);
  EXPECT_LT(full.Write(data.data(), 40), 40);
  EXPECT_THROW(full.WriteBuffer(data.data(), 40), EWriteError);
  EXPECT_TRUE(full.WriteFailed());
}

TEST(LFNFileStream, OpenErrorsNameTheFile) {
  try {
    TLFNFileStream missing("/nonexistent/a.ovx", fmOpenRead | fmShareDenyWrite, true, 8192);
    FAIL();
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), "Cannot open file \"/nonexistent/a.ovx\". No such file or directory");
  }
  // The missing directory makes creation fail too, but with an exception type of its own.
  EXPECT_THROW(TLFNFileStream("/nonexistent/out.bin", fmCreate, true, 8192), EFCreateError);
}

TEST(LFNFileStream, CommitsOnlyFilesItWrites) {
  TempFile tmp;
  {
    // Reader and writer both pass true for the third argument; only the one opened for writing
    // keeps it.
    TLFNFileStream reader(tmp.Path(), fmOpenRead | fmShareDenyWrite, true, 64);
    EXPECT_FALSE(reader.SyncOnDestroy());
  }
  TLFNFileStream writer(tmp.Path(), fmCreate, true, 64);
  EXPECT_TRUE(writer.SyncOnDestroy());
  EXPECT_GE(FileStreamHandle(&writer), 0);
}

TEST(LFNFileStream, SetSizeKeepsPendingBytes) {
  TempFile tmp;
  {
    TLFNFileStream out(tmp.Path(), fmCreate, false, 64);
    out.WriteBuffer("abcdef", 6);
    // Six bytes are still waiting in the block at this point; the resize must neither drop them
    // nor write them past the new end.
    out.SetSize(10);
    EXPECT_EQ(out.Size(), 10);
    out.SetPosition(0);
    EXPECT_EQ(ReadString(out, 6), "abcdef");
  }
  TMemoryStream back;
  back.LoadFromFile(tmp.Path());
  // The length is given because the literal holds zeros; without it the string would end after
  // "abcdef".
  EXPECT_EQ(back.ToString(), std::string("abcdef\0\0\0\0", 10));
}

TEST(LFNFileStream, MegabytesRoundTripThroughEveryBlockSize) {
  // A fixed seed gives the same bytes on each run. The 17 extra bytes leave a partial last block
  // for the larger sizes.
  std::mt19937 random(7);
  std::string data(3 * 1024 * 1024 + 17, '\0');
  for (char& c : data) c = static_cast<char>(random());
  const std::string all = data;
  // -5 must be raised to a usable capacity, and 1 << 22 is larger than the whole file, so
  // everything fits in one block.
  for (int32_t capacity : {-5, 1, 7, 512, 8192, 65536, 1 << 22}) {
    SCOPED_TRACE(capacity);
    // Tiny blocks cost a system call per byte or two: they get a smaller file.
    data = capacity < 512 ? all.substr(0, 100000) : all;
    TempFile tmp;
    {
      TLFNFileStream out(tmp.Path(), fmCreate, capacity == 8192, capacity);
      EXPECT_GE(out.BufferCapacity(), 1);
      size_t at = 0;
      // Sizes run 1, 4, 13, 40 and on, up to 100003 at most, so writes fall both inside blocks and
      // across them. The + 1 keeps a piece from being 0, which would loop forever.
      for (int32_t piece = 1; at < data.size(); piece = piece * 3 % 100003 + 1) {
        int32_t n = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(piece), data.size() - at));
        out.WriteBuffer(data.data() + at, n);
        at += static_cast<size_t>(n);
      }
      EXPECT_EQ(out.Size(), static_cast<int64_t>(data.size()));
    }
    TLFNFileStream in(tmp.Path(), fmOpenRead | fmShareDenyWrite, false, capacity);
    std::string back(data.size(), '\0');
    size_t at = 0;
    // Starts 5, 36, 253, so reads break at other places than the writes did.
    for (int32_t piece = 5; at < data.size(); piece = piece * 7 % 65521 + 1) {
      int32_t n = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(piece), data.size() - at));
      ASSERT_EQ(in.Read(back.data() + at, n), n);
      at += static_cast<size_t>(n);
    }
    // Compared by hand because EXPECT_EQ would print megabytes of binary data on a mismatch.
    EXPECT_TRUE(back == data);
    EXPECT_EQ(in.Read(back.data(), 1), 0);
  }
}

}  // namespace
