#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "archive/zip_exceptions.h"
#include "archive/zip_reader.h"
#include "platform/rtl/streams.h"
#include "tests/support/archive_writer.h"

namespace {

using ziptest::ArchiveWriter;
using ziptest::Bytes;
using ziptest::TempFile;

// The same seed gives the same bytes wherever the tests run, since the sequence of std::mt19937 is
// fixed by the standard. Only the low 8 bits of a draw are kept.
std::string RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(random());
  return out;
}

// Text-like data that deflates well but not trivially.
std::string Compressible(size_t n) {
  std::string out;
  const std::string words[] = {"page ", "book ", "turn ", "the ", "of ", "flash\n", "movie "};
  // As i * 7 is a multiple of 7, the index comes down to (i / 5) % 7: a word is repeated five
  // times before the next one follows. For i = 12 that is (84 + 2) % 7 = 2, "turn ". The last word
  // may run past n, so the result is cut afterwards.
  for (size_t i = 0; out.size() < n; ++i) out += words[(i * 7 + i / 5) % 7];
  out.resize(n);
  return out;
}

// Records the events of a run in the order they come.
struct EventLog {
  std::vector<std::string> lines;
  // The handlers capture this, so the log must stay at its address for as long as the reader may
  // raise events.
  void Attach(TZipReader& reader) {
    // The bool& is left as the reader set it, so logging does not stop the run; the handlers below
    // treat their skip flags the same way.
    reader.OnStartUnZipInfo = [this](TObject*, int32_t files, int64_t bytes, bool&) {
      lines.push_back("info " + std::to_string(files) + " " + std::to_string(bytes));
    };
    reader.OnStartUnZip = [this](TObject*, int32_t index, std::string&, bool&) {
      lines.push_back("start " + std::to_string(index));
    };
    reader.OnFilePercentDone = [this](TObject*, int32_t percent) {
      lines.push_back("file% " + std::to_string(percent));
    };
    reader.OnTotalPercentDone = [this](TObject*, int32_t percent) {
      lines.push_back("total% " + std::to_string(percent));
    };
    reader.OnEndUnZip = [this](TObject*, int32_t index, const std::string&) {
      lines.push_back("end " + std::to_string(index));
    };
    // The index is logged ahead of the two CRCs, so a test can look for "badcrc 0 " without
    // knowing their values.
    reader.OnBadCRC = [this](TObject*, uint32_t calc, uint32_t stored, int32_t index) {
      lines.push_back("badcrc " + std::to_string(index) + " " + std::to_string(calc) + " " +
                      std::to_string(stored));
    };
    reader.OnSkippingFile = [this](TObject*, TSkipReason reason, const std::string& name,
                                   int32_t index, bool&) {
      lines.push_back("skip " + std::to_string(reason) + " " + name + " " + std::to_string(index));
    };
    reader.OnUnZipComplete = [this](TObject*, int32_t count) {
      lines.push_back("complete " + std::to_string(count));
    };
    reader.OnHandleMessage = [this](TObject*, int32_t id, const std::string& text,
                                    const std::string& caption, uint32_t flags, int32_t& answer) {
      lines.push_back("message " + std::to_string(id) + " " + text + " / " + caption + " " +
                      std::to_string(flags));
      answer = 1;
    };
  }
};

// One archive on disk and a reader on it, directory read.
class ArchiveFixture {
 public:
  // Build runs here, so edits to the writer's entries have to be made before the fixture is
  // created; later ones do not reach the file.
  explicit ArchiveFixture(ArchiveWriter& writer) : ArchiveFixture(writer.Build()) {}
  explicit ArchiveFixture(const Bytes& zip) : file_(zip), reader_(nullptr) {
    reader_.SetZipName(file_.Path());
    reader_.SetOverwriteMode(Always);
    reader_.ReadDirectory();
  }
  TZipReader& Reader() { return reader_; }
  // The reader's events from here on, in order.
  EventLog& Logged() {
    // Attaching only now keeps whatever ReadDirectory raised in the constructor out of the log, so
    // the first line belongs to the test's own run.
    log_.Attach(reader_);
    return log_;
  }

 private:
  // Declared before the reader so that it is destroyed after it: the file outlives the reader
  // working on it.
  TempFile file_;
  TZipReader reader_;
  EventLog log_;
};

std::string Content(TMemoryStream& stream) { return stream.ToString(); }

// Plain memory streams are decoded into directly; any other kind goes through the window.
class TWindowedStream : public TMemoryStream {};

// A stream that hands every call to a memory stream, as a wrapper of the application does.
class TForwardingStream : public TStream {
 public:
  int32_t Read(void* buffer, int32_t count) override { return inner.Read(buffer, count); }
  int32_t Write(const void* buffer, int32_t count) override { return inner.Write(buffer, count); }
  int64_t Seek(int64_t offset, int origin) override { return inner.Seek(offset, origin); }
  int64_t Size() override { return inner.Size(); }
  void SetSize(int64_t size) override { inner.SetSize(size); }
  TMemoryStream inner;
};

// The sizes sit on and just past the 32768-byte block, where an error at the block boundary would
// lose or repeat a byte.
TEST(ExtractToStream, RoundTripsStoredAndDeflatedEntries) {
  struct Case {
    const char* label;
    std::string data;
  };
  const Case kCases[] = {
      {"empty", ""},
      {"one byte", "x"},
      {"exactly one block", RandomBytes(32768, 1)},
      {"one block and a byte", RandomBytes(32769, 2)},
      {"a few MB of random data", RandomBytes(3 << 20, 3)},
      {"highly compressible", std::string(5 << 20, '\0')},
      {"text", Compressible(700000)},
  };
  for (const Case& c : kCases) {
    for (uint16_t method : {uint16_t{0}, uint16_t{8}}) {
      SCOPED_TRACE(std::string(c.label) + (method == 0 ? ", stored" : ", deflated"));
      ArchiveWriter writer;
      // An entry in front moves book.swf away from the start of the file, so a reader that ignored
      // the entry's offset would return the wrong data.
      writer.Add("other.txt", "before", 8);
      writer.Add("book.swf", c.data, method);
      ArchiveFixture archive(writer);

      TMemoryStream empty;
      EXPECT_EQ(archive.Reader().ExtractToStream(&empty, "book.swf"), 1);
      EXPECT_EQ(Content(empty), c.data);
      EXPECT_EQ(empty.Position(), static_cast<int64_t>(c.data.size()));

      // Any other stream takes the bytes through the output window.
      TWindowedStream windowed;
      EXPECT_EQ(archive.Reader().ExtractToStream(&windowed, "book.swf"), 1);
      EXPECT_EQ(Content(windowed), c.data);
      EXPECT_EQ(windowed.Position(), static_cast<int64_t>(c.data.size()));

      // A stream that holds more keeps its size: the entry overwrites its start.
      const std::string filler(c.data.size() + 100, 'Z');
      TStringStream larger(filler);
      // The entry is written from position 0 whatever the position was before. For the data "x",
      // 101 letters Z become "x" and 100 letters Z, and the position ends at 1, not at 18.
      larger.SetPosition(17);
      EXPECT_EQ(archive.Reader().ExtractToStream(&larger, "book.swf"), 1);
      EXPECT_EQ(Content(larger), c.data + std::string(100, 'Z'));
      EXPECT_EQ(larger.Position(), static_cast<int64_t>(c.data.size()));
      EXPECT_TRUE(archive.Reader().FilesList().empty());
      EXPECT_FALSE(archive.Reader().IsBusy());
    }
  }
}

// A pattern has to match the whole path: "book.swf" finds BOOK.SWF at the top but not
// files\book.swf, so the count stays 1.
TEST(ExtractToStream, SelectsByCaseInsensitivePatternOverFullPaths) {
  ArchiveWriter writer;
  writer.Add("BOOK.SWF", "top", 0);
  writer.Add("files/book.swf", "inner", 8);
  writer.Add("files/config.xml", "<c/>", 8);
  writer.Add("files/", "", 0);  // a folder entry
  ArchiveFixture archive(writer);
  TZipReader& reader = archive.Reader();

  struct Case {
    const char* name;
    int32_t count;
    const char* content;
  };
  const Case kCases[] = {
      {"book.swf", 1, "top"},
      {"files\\book.swf", 1, "inner"},
      {"files/book.swf", 0, ""},  // entry paths use "\" between folders
      {"files\\*.xml", 1, "<c/>"},
      {" book.swf", 0, ""},       // blanks are part of the pattern
      {"book.swf ", 0, ""},
      {"nothing", 0, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TMemoryStream out;
    EXPECT_EQ(reader.ExtractToStream(&out, c.name), c.count);
    EXPECT_EQ(Content(out), c.content);
  }
}

// Opening this path would throw, as the next test shows, so getting 0 back proves that the
// arguments are checked before the archive is touched.
TEST(ExtractToStream, BlankNameOrNoStreamDoesNothing) {
  TZipReader reader(nullptr);
  reader.SetZipName("/nonexistent/folder/book.ovx");  // never opened
  TMemoryStream out;
  EXPECT_EQ(reader.ExtractToStream(&out, ""), 0);
  // A name of nothing but blanks counts as empty, although blanks around a real name are kept as
  // part of the pattern.
  EXPECT_EQ(reader.ExtractToStream(&out, " \t\r\n "), 0);
  EXPECT_EQ(reader.ExtractToStream(nullptr, "book.swf"), 0);
  EXPECT_EQ(reader.ExtractEntryToStream(nullptr, 0), 0);
  // A negative index returns 0, while an index past the last entry throws EListError.
  EXPECT_EQ(reader.ExtractEntryToStream(&out, -1), 0);
  EXPECT_FALSE(reader.IsBusy());
}

TEST(ExtractToStream, MissingArchiveRestoresTheFlagsAndKeepsThePatterns) {
  TZipReader reader(nullptr);
  reader.SetZipName("/nonexistent/folder/book.ovx");
  // Set beforehand to tell restoring the list from clearing it: the caller's own patterns must
  // survive the failed run.
  reader.FilesList() = {"kept"};
  TMemoryStream out;
  EXPECT_ANY_THROW(reader.ExtractToStream(&out, "book.swf"));
  EXPECT_FALSE(reader.IsBusy());
  EXPECT_FALSE(reader.OperationActive());
  EXPECT_EQ(reader.FilesList(), std::vector<std::string>{"kept"});
}

// Selection by index takes exactly the entry looked up, whatever other entries are called.
TEST(ExtractEntryToStream, TakesExactlyTheEntryAtTheIndex) {
  ArchiveWriter writer;
  // This name is itself a pattern that also matches axb.jpg, and dup.txt appears twice, so a
  // lookup by name could not tell these entries apart.
  writer.Add("pages/a*b.jpg", "starred", 0);
  writer.Add("pages/axb.jpg", "plain", 8);
  writer.Add("dup.txt", "first", 0);
  writer.Add("dup.txt", "second", 8);
  ArchiveFixture archive(writer);
  TZipReader& reader = archive.Reader();
  ASSERT_EQ(reader.EntryCount(), 4);

  const char* kExpected[] = {"starred", "plain", "first", "second"};
  for (int32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(reader.EntryPath(i));
    TMemoryStream out;
    EXPECT_EQ(reader.ExtractEntryToStream(&out, i), 1);
    EXPECT_EQ(Content(out), kExpected[i]);
  }
  // The pattern road writes both matches over each other; the index road never does.
  TMemoryStream both;
  EXPECT_EQ(reader.ExtractToStream(&both, "pages\\a?b.jpg"), 2);

  TMemoryStream out;
  EXPECT_THROW(reader.ExtractEntryToStream(&out, 4), EListError);
  EXPECT_FALSE(reader.IsBusy());

  // The index counts in the reader's view, whatever its order.
  reader.ApplySortMode(ByName);
  for (int32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(reader.EntryPath(i));
    TMemoryStream sorted;
    EXPECT_EQ(reader.ExtractEntryToStream(&sorted, i), 1);
    // Contents are compared by path because the order has changed. The two dup.txt entries share a
    // path, so nothing here can say which one came first, and only their count is checked.
    const std::string path = reader.EntryPath(i);
    if (path == "pages\\a*b.jpg") {
      EXPECT_EQ(Content(sorted), "starred");
    } else if (path == "pages\\axb.jpg") {
      EXPECT_EQ(Content(sorted), "plain");
    }
  }
  // '*' sorts before 'x', so axb.jpg comes last, after both dup.txt entries and a*b.jpg.
  EXPECT_EQ(reader.EntryPath(3), "pages\\axb.jpg");
}

TEST(ExtractToStream, RaisesTheEventsInOrder) {
  ArchiveWriter writer;
  writer.Add("a.txt", std::string(40000, 'a'), 8);
  writer.Add("b.txt", std::string(20000, 'b'), 0);
  writer.Add("dir/", "", 0);
  ArchiveFixture archive(writer);
  archive.Reader().SetDoAll(true);
  EventLog& log = archive.Logged();
  TMemoryStream out;
  EXPECT_EQ(archive.Reader().ExtractToStream(&out, "ignored with DoAll"), 2);
  // Percentages are rounded to the nearest whole number and reported after a block of up to 32768
  // bytes. The first block of a.txt gives 32768 / 40000 = 81.9, so 82, and 32768 / 60000 = 54.6,
  // so 55; its second gives 100 and 40000 / 60000, so 67. b.txt fits in one block.
  const std::vector<std::string> expected = {
      "info 2 60000",  // the folder entry is not selected without RecreateDirs
      "start 0",      "file% 82", "total% 55",  "file% 100", "total% 67", "end 0",
      "start 1",      "file% 100", "total% 100", "end 1",
      "complete 2",
  };
  EXPECT_EQ(log.lines, expected);
  // Each entry was written from the start of the stream in turn.
  EXPECT_EQ(Content(out), std::string(20000, 'b') + std::string(20000, 'a'));
}

TEST(ExtractToStream, StopNowEndsTheRunBeforeAnyEntry) {
  ArchiveWriter writer;
  writer.Add("book.swf", "data", 0);
  ArchiveFixture archive(writer);
  EventLog& log = archive.Logged();
  // This replaces the logging handler, so no info line is expected below. The completion event
  // still comes, with a count of 0.
  archive.Reader().OnStartUnZipInfo = [&](TObject*, int32_t, int64_t, bool& stop) { stop = true; };
  TMemoryStream out;
  EXPECT_EQ(archive.Reader().ExtractToStream(&out, "book.swf"), 0);
  EXPECT_EQ(log.lines, std::vector<std::string>{"complete 0"});
  EXPECT_EQ(out.Size(), 0);
}

TEST(ExtractToStream, SkipFromStartUnZipIsNeitherCountedNorFailed) {
  ArchiveWriter writer;
  writer.Add("book.swf", "data", 0);
  ArchiveFixture archive(writer);
  EventLog& log = archive.Logged();
  // Takes the place of the logging handler, which is why no start line appears below. The info
  // line still counts the entry and its 4 bytes, as it is raised before the skip is decided.
  archive.Reader().OnStartUnZip = [&](TObject*, int32_t, std::string&, bool& skip) { skip = true; };
  TMemoryStream out;
  EXPECT_EQ(archive.Reader().ExtractToStream(&out, "book.swf"), 0);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"info 1 4", "complete 0"}));
}

// Each case breaks a good archive in one way; the entry must fail its check, not the run.
TEST(ExtractToStream, EntriesThatFailTheirCheckAreReportedAndNotCounted) {
  const std::string data = Compressible(100000);
  // Flipping the lowest bit of the true CRC gives a stored value that is sure to differ from it.
  const uint32_t good_crc = ziptest::Crc32Of(data);
  struct Case {
    const char* label;
    uint16_t method;
    uint32_t stored_crc;
    uint32_t declared_size;
    std::string expect_calc;  // the CRC OnBadCRC reports, as text
  };
  const Case kCases[] = {
      {"stored, wrong CRC", 0, good_crc ^ 1, 100000, std::to_string(good_crc)},
      {"deflated, wrong CRC", 8, good_crc ^ 1, 100000, std::to_string(good_crc)},
      // A stored CRC of 0 does not pass data whose CRC is not 0.
      {"stored, CRC 0", 0, 0, 100000, std::to_string(good_crc)},
      {"deflated, CRC 0", 8, 0, 100000, std::to_string(good_crc)},
      // More data than declared: the block that would pass the size is not written.
      {"stored, longer than declared", 0, good_crc, 70000, ""},
      {"deflated, longer than declared", 8, good_crc, 70000, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    ArchiveWriter writer;
    ziptest::Entry& e = writer.Add("book.swf", data, c.method);
    e.Central.Crc = c.stored_crc;
    e.Central.UncompressedSize = c.declared_size;
    writer.Add("next.txt", "next", 8);
    ArchiveFixture archive(writer);
    archive.Reader().SetDoAll(true);
    EventLog& log = archive.Logged();
    TMemoryStream out;
    // Two entries are selected and only next.txt counts, which shows that the run went on after
    // the failed one.
    EXPECT_EQ(archive.Reader().ExtractToStream(&out, "*"), 1);
    ASSERT_GE(log.lines.size(), 3u);
    bool reported = false;
    for (const std::string& line : log.lines)
      if (line.rfind("badcrc 0 ", 0) == 0) {
        reported = true;
        // For entries longer than declared the calculated CRC is left open, since the data is not
        // written to its end. With 70000 declared, two blocks make 65536 bytes and a third would
        // bring 98304, so it is held back.
        if (!c.expect_calc.empty()) {
          EXPECT_EQ(line, "badcrc 0 " + c.expect_calc + " " + std::to_string(c.stored_crc));
        }
      }
    EXPECT_TRUE(reported);
    EXPECT_EQ(log.lines.back(), "complete 1");
  }
}

// An entry whose data lie about their size ends the same whatever stream it goes to: the
// window's rule, which writes the output in windows of 32 KB and refuses the one that would
// pass the declared size; then the CRC of what was written decides.
TEST(ExtractToStream, EntriesThatLieAboutTheirSizeEndAlikeInEveryStream) {
  const std::string zeros(2000, '\0');
  const std::string text = Compressible(50000);
  struct Case {
    const char* label;
    uint16_t method;
    std::string data;
    uint32_t declared;         // uncompressed size in the directory
    size_t crc_of;             // the stored CRC is that of this many first bytes of the data
    uint32_t compressed = 0;   // not 0: the compressed size in the directory
    std::string expected;      // the outcome, as Outcome() tells it
  };
  const Case kCases[] = {
      {"deflated, longer than declared, CRC of the declared part", 8, zeros, 1000, 1000, 0,
       "badcrc, 0 bytes"},
      {"deflated, declared 40000, CRC of the first window", 8, text, 40000, 32768, 0,
       "extracted, 32768 bytes"},
      {"deflated, declared 40000, CRC of the declared part", 8, text, 40000, 40000, 0,
       "badcrc, 32768 bytes"},
      {"deflated, declared one window, CRC of it", 8, text, 32768, 32768, 0,
       "extracted, 32768 bytes"},
      {"deflated, shorter than declared", 8, text, 60000, 50000, 0, "extracted, 50000 bytes"},
      {"stored, longer than declared, CRC of the declared part", 0, zeros, 1000, 1000, 0,
       "badcrc, 0 bytes"},
      {"stored, longer than declared, running past the end of the file", 0, zeros, 1000, 1000,
       200000, "raised Premature end of file reached, 0 bytes"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    ArchiveWriter writer;
    ziptest::Entry& e = writer.Add("book.swf", c.data, c.method);
    e.Central.UncompressedSize = c.declared;
    e.Central.Crc = ziptest::Crc32Of(std::string_view(c.data).substr(0, c.crc_of));
    if (c.compressed != 0) e.Central.CompressedSize = c.compressed;
    ArchiveFixture archive(writer);
    TZipReader& reader = archive.Reader();
    bool bad_crc = false;
    reader.OnBadCRC = [&](TObject*, uint32_t, uint32_t, int32_t) { bad_crc = true; };
    // How the entry ended and what the stream holds.
    auto outcome = [&](TStream& out, TMemoryStream& bytes) {
      bad_crc = false;
      std::string result;
      try {
        result = reader.ExtractToStream(&out, "book.swf") == 1 ? "extracted" : "";
      } catch (const Exception& error) {
        result = "raised " + error.Message();
      }
      if (bad_crc) result += result.empty() ? "badcrc" : " and badcrc";
      const std::string content = Content(bytes);
      EXPECT_EQ(content, c.data.substr(0, content.size())) << "not the data's first bytes";
      EXPECT_EQ(out.Position(), static_cast<int64_t>(content.size()));
      return result + ", " + std::to_string(content.size()) + " bytes";
    };
    TMemoryStream plain;
    EXPECT_EQ(outcome(plain, plain), c.expected);
    TWindowedStream derived;
    EXPECT_EQ(outcome(derived, derived), c.expected);
    TForwardingStream wrapped;
    EXPECT_EQ(outcome(wrapped, wrapped.inner), c.expected);
  }
}

// 0 is the correct CRC of no data and must pass here, whereas the test above requires a stored 0
// to fail when the data has another CRC.
TEST(ExtractToStream, EmptyEntryWithCrcZeroIsExtracted) {
  ArchiveWriter writer;
  writer.Add("empty.txt", "", 0);
  ArchiveFixture archive(writer);
  TMemoryStream out;
  EXPECT_EQ(archive.Reader().ExtractToStream(&out, "empty.txt"), 1);
  EXPECT_EQ(out.Size(), 0);
}

TEST(ExtractToStream, UnknownMethodIsReportedAndNeverCounted) {
  for (uint16_t method : {uint16_t{9}, uint16_t{12}, uint16_t{14}, uint16_t{7}}) {
    // Nothing is decoded, so the calculated CRC is 0. With a stored CRC of 0 the two agree, and
    // the entry must still be refused because of its method.
    for (bool crc_zero : {false, true}) {
      SCOPED_TRACE("method " + std::to_string(method) + (crc_zero ? ", CRC 0" : ""));
      ArchiveWriter writer;
      ziptest::Entry& e = writer.Add("book.swf", "payload of some kind", method);
      e.Payload = std::string("\x01\x02\x03\x04\x05", 5);
      if (crc_zero) e.Central.Crc = 0;
      ArchiveFixture archive(writer);
      EventLog& log = archive.Logged();
      TMemoryStream out;
      EXPECT_EQ(archive.Reader().ExtractToStream(&out, "book.swf"), 0);
      ASSERT_EQ(log.lines.size(), 5u);
      // The log puts the id first, then text and caption, then the flags: 197 is the id and the
      // closing 0 the flags.
      EXPECT_EQ(log.lines[2], "message 197 Unknown Compression Method / Zip Error 0");
      EXPECT_EQ(log.lines[3].rfind("badcrc 0 0 ", 0), 0u) << log.lines[3];
      EXPECT_EQ(out.Size(), 0);
    }
  }
}

// When the file ends before the declared data does, the read fails; when the compressed size is
// too small, the inflater runs out of input. Both end the run with an exception, unlike a wrong
// CRC, which fails only its entry.
TEST(ExtractToStream, TruncatedDataEndsTheRunAndRestoresTheState) {
  const std::string data = RandomBytes(100000, 7);
  struct Case {
    const char* label;
    uint16_t method;
    bool cut_file;            // the archive file ends inside the entry's data
    int32_t shorten_by;       // else: the declared compressed size is smaller
    bool zlib_error;
  };
  const Case kCases[] = {
      {"stored, file cut", 0, true, 0, false},
      {"deflated, file cut", 8, true, 0, false},
      {"deflated, compressed size short", 8, false, 500, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    ArchiveWriter writer;
    writer.Add("first.txt", "first", 0);
    ziptest::Entry& e = writer.Add("book.swf", data, c.method);
    Bytes zip = writer.Build();
    // Offset 20 in a central directory header holds the compressed size. It is read back from the
    // built bytes because the deflated length is not known beforehand.
    const uint32_t compressed = ziptest::GetLE32(zip, writer.Offsets().Central[1] + 20);
    if (!c.cut_file) {
      ziptest::PatchLE32(zip, writer.Offsets().Central[1] + 20, compressed - c.shorten_by);
    } else {
      // Keep the directory, lose the second half of the data: the central directory moves to
      // right after the cut, as a damaged copy would leave it.
      (void)e;
      // For the stored case 50000 of the 100000 bytes remain, while the directory goes on
      // declaring the full size.
      const size_t cut = writer.Offsets().Data[1] + compressed / 2;
      // Has to be copied before the resize, which throws these bytes away.
      Bytes central(zip.begin() + static_cast<long>(writer.Offsets().CentralStart), zip.end());
      zip.resize(cut);
      const size_t new_start = zip.size();
      zip += central;
      // Without an archive comment the end record is the last 22 bytes, and its field at offset 16
      // holds the start of the directory. Left unpatched, it would point to the old place, beyond
      // the cut.
      ziptest::PatchLE32(zip, zip.size() - 22 + 16, static_cast<uint32_t>(new_start));
    }
    ArchiveFixture archive(zip);
    TZipReader& reader = archive.Reader();
    ASSERT_EQ(reader.EntryCount(), 2);
    reader.SetDoAll(true);
    // -1 tells a completion event that never came from one that reports 0. The event is expected
    // even though the run ends with an exception.
    int32_t completed = -1;
    reader.OnUnZipComplete = [&](TObject*, int32_t n) { completed = n; };
    TMemoryStream out;
    if (c.zlib_error) {
      try {
        reader.ExtractToStream(&out, "*");
        ADD_FAILURE() << "no exception";
      } catch (const EZCompressionError& error) {
        EXPECT_EQ(error.Message(), "error");
      }
    } else {
      try {
        reader.ExtractToStream(&out, "*");
        ADD_FAILURE() << "no exception";
      } catch (const EFatalUnzipError& error) {
        EXPECT_EQ(error.Message(), "Premature end of file reached");
      }
    }
    EXPECT_EQ(completed, 1);  // the first entry was extracted before the run ended
    EXPECT_TRUE(reader.FilesList().empty());
    EXPECT_FALSE(reader.IsBusy());
    EXPECT_FALSE(reader.OperationActive());
    EXPECT_FALSE(reader.KeepZipOpen());
    // The reader is usable again.
    reader.SetDoAll(false);
    // DoAll is off by now because it would select the damaged book.swf as well and end this run
    // too.
    TMemoryStream again;
    EXPECT_EQ(reader.ExtractToStream(&again, "first.txt"), 1);
    EXPECT_EQ(Content(again), "first");
  }
}

TEST(ExtractToStream, CancelRequestFromAHandlerEndsTheRun) {
  ArchiveWriter writer;
  // 400000 bytes take 13 blocks, so most of the entry is still unread when the request comes after
  // the first.
  writer.Add("big.bin", RandomBytes(400000, 9), 0);
  ArchiveFixture archive(writer);
  TZipReader& reader = archive.Reader();
  reader.OnFilePercentDone = [&](TObject*, int32_t) { reader.SetCancelRequested(true); };
  TMemoryStream out;
  EXPECT_THROW(reader.ExtractToStream(&out, "big.bin"), EUserCanceled);
  // The flag must be cleared along with the exception; left set, it could end the next run as
  // well.
  EXPECT_FALSE(reader.CancelRequested());
  EXPECT_EQ(out.Size(), 32768);  // the one block written before the request was seen
  EXPECT_TRUE(reader.FilesList().empty());
}

TEST(ExtractToStream, AnotherRunFromAHandlerIsRefused) {
  ArchiveWriter writer;
  writer.Add("big.bin", RandomBytes(100000, 10), 0);
  ArchiveFixture archive(writer);
  TZipReader& reader = archive.Reader();
  bool refused = false;
  // Runs inside the outer extraction, on the same reader. The exception is caught here so that it
  // does not travel through the outer run, which must still deliver the whole entry.
  reader.OnFilePercentDone = [&](TObject*, int32_t) {
    TMemoryStream inner;
    try {
      reader.ExtractToStream(&inner, "big.bin");
    } catch (const EReaderBusy&) {
      refused = true;
    }
  };
  TMemoryStream out;
  EXPECT_EQ(reader.ExtractToStream(&out, "big.bin"), 1);
  EXPECT_TRUE(refused);
  EXPECT_EQ(out.Size(), 100000);
}

// A stream that takes at most `room` bytes, then nothing.
class TShortStream : public TMemoryStream {
 public:
  explicit TShortStream(int64_t room) : room_(room) {}
  int32_t Write(const void* buffer, int32_t count) override {
    // With room for 40000 and writes of 32768 bytes, the first is taken whole and the second finds
    // 40000 - 32768 = 7232 bytes of space, so it returns less than it was asked for. Once the room
    // is used up, the difference is 0 or less and Write returns 0.
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(count, room_ - Position()));
    return n > 0 ? TMemoryStream::Write(buffer, n) : 0;
  }

 private:
  // A limit on the position, not a tally of bytes written, so seeking back makes room again.
  int64_t room_;
};

TEST(ExtractToStream, ShortWriteIsAnErrorNotASuccess) {
  ArchiveWriter writer;
  writer.Add("book.swf", RandomBytes(50000, 11), 8);
  ArchiveFixture archive(writer);
  TShortStream out(40000);
  try {
    archive.Reader().ExtractToStream(&out, "book.swf");
    ADD_FAILURE() << "no exception";
  } catch (const ECantWriteUCF& error) {
    EXPECT_EQ(error.Message(), "Cant write uncompressed file");
  }
}

TEST(ExtractToStream, EncryptedEntryIsSkippedWithoutPassword) {
  ArchiveWriter writer;
  ziptest::Entry& e = writer.Add("secret.txt", "ciphertext", 0);
  // Bit 0 of the flags marks the entry as encrypted. This test sets no password and no handler
  // that could supply one.
  e.Flags = 1;
  e.Payload = RandomBytes(22, 12);
  writer.Add("plain.txt", "plain", 0);
  ArchiveFixture archive(writer);
  archive.Reader().SetDoAll(true);
  EventLog& log = archive.Logged();
  TMemoryStream out;
  EXPECT_EQ(archive.Reader().ExtractToStream(&out, "*"), 1);
  EXPECT_EQ(log.lines[2], "skip 0 secret.txt 0");
  // The skipped entry no longer counts in the total: the last block reaches 100 percent.
  EXPECT_EQ(log.lines[log.lines.size() - 3], "total% 100");
}

// Overlapping entries are how a few kilobytes claim gigabytes; such an entry is refused unread,
// and its neighbours stay readable.
TEST(ExtractToStream, EntryOverlappingTheNextOneIsRefused) {
  ArchiveWriter writer;
  writer.Add("a.txt", std::string(1000, 'a'), 8);
  writer.Add("b.txt", std::string(1000, 'b'), 8);
  Bytes zip = writer.Build();
  // a.txt's data claims to run through b.txt's local header.
  const uint32_t b_size = ziptest::GetLE32(zip, writer.Offsets().Central[1] + 20);
  // Reaches from the start of a.txt's data to the end of b.txt's, and so takes in b.txt's local
  // header and data.
  const uint64_t span = writer.Offsets().Data[1] + b_size - writer.Offsets().Data[0];
  ziptest::PatchLE32(zip, writer.Offsets().Central[0] + 20, static_cast<uint32_t>(span));
  ArchiveFixture archive(zip);
  TZipReader& reader = archive.Reader();
  EventLog& log = archive.Logged();
  TMemoryStream a, b;
  // The refusal shows as a count of 0 and a badcrc line, with no exception, so the same reader can
  // go on to b.txt.
  EXPECT_EQ(reader.ExtractToStream(&a, "a.txt"), 0);
  EXPECT_EQ(a.Size(), 0);
  EXPECT_EQ(log.lines[2].rfind("badcrc 0 ", 0), 0u);
  EXPECT_EQ(reader.ExtractToStream(&b, "b.txt"), 1);
  EXPECT_EQ(Content(b), std::string(1000, 'b'));
}

// A declared size is a claim: it neither sizes the stream beyond the bytes really written nor
// makes the reader allocate it.
TEST(ExtractToStream, DeclaredSizeDoesNotSizeTheResult) {
  const std::string data = Compressible(5000);
  ArchiveWriter writer;
  ziptest::Entry& e = writer.Add("book.swf", data, 8);
  // Stays below 0xFFFFFFFF, the mark that sends a reader to the Zip64 extra field. Fewer bytes
  // than declared still count as a success when the CRC is right; more than declared do not.
  e.Central.UncompressedSize = 0xFFFFFFF0u;  // about 4 GB
  ArchiveFixture archive(writer);
  TMemoryStream out;
  EXPECT_EQ(archive.Reader().ExtractToStream(&out, "book.swf"), 1);
  EXPECT_EQ(Content(out), data);
}

// Sizes of 2^63 and above cannot be real: such an entry is damaged and nothing of it is read.
TEST(ExtractToStream, ImpossibleSizesMakeADamagedEntry) {
  ArchiveWriter writer;
  ziptest::Entry& e = writer.Add("book.swf", "small", 0);
  // 0xFFFFFFFF means that the real size stands in the Zip64 extra field, so the value set below is
  // the one that takes effect.
  e.Central.UncompressedSize = 0xFFFFFFFFu;
  ziptest::Zip64Values values;
  // One more than an int64_t can hold: converted to that type it turns negative, and a plain check
  // for too large a size would let it through.
  values.Uncompressed = uint64_t{1} << 63;
  e.CentralExtra = ziptest::Zip64Extra(values);
  writer.Add("next.txt", "next", 0);
  ArchiveFixture archive(writer);
  EventLog& log = archive.Logged();
  // The old text has to survive untouched; the five bytes of "small" would have overwritten it.
  TStringStream out("kept");
  EXPECT_EQ(archive.Reader().ExtractToStream(&out, "book.swf"), 0);
  EXPECT_EQ(Content(out), "kept");
  EXPECT_EQ(log.lines[2].rfind("badcrc 0 0 ", 0), 0u) << log.lines[2];
  TMemoryStream next;
  EXPECT_EQ(archive.Reader().ExtractToStream(&next, "next.txt"), 1);
}

}  // namespace
