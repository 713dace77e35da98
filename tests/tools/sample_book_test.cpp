/*
 * Checks the ZIP writer, the sample book and the test books with two readers: the installed unzip,
 * run through the shell, and ReadSwf, which throws when a movie's lengths do not add up. The tests
 * build their entries in memory, write an archive into a TempDir where a real file is needed, and
 * compare what comes back. Movies are judged by their tags and by the raw bytes of their action
 * code. Tests that need unzip, or built files under READER_BINARY_DIR, skip themselves when these
 * are absent.
 */
#include "tools/sample_book.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

#include "tests/tools/swf_reader.h"

namespace {

namespace fs = std::filesystem;

// The status is the exit code, or -1 when the command could not be started or did not exit
// normally, so -1 can't be mistaken for a code the tool returned.
struct TCommandResult {
  int status;
  std::string output;
};

TCommandResult RunCommand(const std::string& command) {
  TCommandResult result{-1, {}};
  // Standard error is merged into the output, so a failed expectation can print the tool's own
  // message and a test can search it.
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return result;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) result.output.append(buf.data(), n);
  int status = pclose(p);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

bool HaveUnzip() { return RunCommand("command -v unzip").status == 0; }

std::string Quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// Owns a fresh folder for one test; the destructor removes it with its contents, also when an
// ASSERT leaves the test early.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "sample_book_test.XXXXXX").string();
    // mkdtemp replaces the six X in place, so it needs the string's writable buffer and not a
    // temporary.
    FPath = mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(FPath); }
  const fs::path& Path() const { return FPath; }

 private:
  fs::path FPath;
};

// A file that can't be opened gives an empty vector, so a comparison with the expected bytes fails
// instead of throwing.
std::vector<uint8_t> ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// name -> size, as "unzip -l" lists them.
std::map<std::string, long> UnzipListing(const fs::path& zip) {
  TCommandResult r = RunCommand("unzip -l " + Quoted(zip));
  EXPECT_EQ(r.status, 0) << r.output;
  std::map<std::string, long> names;
  std::istringstream lines(r.output);
  std::string line;
  while (std::getline(lines, line)) {
    long size;
    char date[32], time[32], name[512];
    // Keeps the entry rows alone: the heading and the dashes have no leading number, and a total
    // such as "5003 3 files" yields three fields, not four. The name ends at the first space, so
    // listed names must not contain one.
    if (std::sscanf(line.c_str(), " %ld %31s %31s %511s", &size, date, time, name) == 4 &&
        std::string(date).find('-') != std::string::npos) {
      names[name] = size;
    }
  }
  return names;
}

// Joins the bodies of the frame and button actions. Strings lie in action code as plain bytes, so
// a substring search finds them without decoding the actions.
std::string AllActionText(const TSwfFile& f) {
  std::string text;
  for (const TSwfTag& t : f.tags) {
    if (t.code == swfDoAction || t.code == swfDefineButton2) text.append(t.body.begin(), t.body.end());
  }
  return text;
}

bool Contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

// The pointer refers into the given vector and holds while that vector lives unchanged; nullptr
// means no entry has the name.
const TZipWriterEntry* FindEntry(const std::vector<TZipWriterEntry>& entries, const std::string& name) {
  auto it = std::find_if(entries.begin(), entries.end(), [&](const TZipWriterEntry& e) { return e.name == name; });
  return it == entries.end() ? nullptr : &*it;
}

TEST(ZipWriter, UnzipListsAndVerifiesStoredAndDeflatedEntries) {
  if (!HaveUnzip()) GTEST_SKIP() << "unzip is not installed";
  TempDir dir;
  std::vector<uint8_t> text(5000, 'x');
  std::vector<TZipWriterEntry> entries = {
      {"book.swf", {'F', 'W', 'S'}, false}, {"files/config.xml", text, true}, {"empty.txt", {}, true}};
  fs::path zip = dir.Path() / "a.zip";
  ASSERT_TRUE(WriteBytesToFile(zip.string(), BuildZipArchive(entries)));

  std::map<std::string, long> listed = UnzipListing(zip);
  // Comparing whole maps also catches an entry that should not be there.
  EXPECT_EQ(listed, (std::map<std::string, long>{{"book.swf", 3}, {"files/config.xml", 5000}, {"empty.txt", 0}}));
  TCommandResult test = RunCommand("unzip -t " + Quoted(zip));
  EXPECT_EQ(test.status, 0) << test.output;
  EXPECT_TRUE(Contains(test.output, "No errors detected")) << test.output;
  TCommandResult config = RunCommand("unzip -p " + Quoted(zip) + " files/config.xml");
  EXPECT_EQ(config.output, std::string(5000, 'x'));
  // Stored as they are, the 5000 bytes would push the archive far past this limit.
  EXPECT_LT(fs::file_size(zip), 1000u);  // the repetitive entry really is deflated
}

TEST(ZipWriter, RefusesWhatAPlainZipCannotHold) {
  EXPECT_THROW(BuildZipArchive({{"", {1}}}), std::invalid_argument);
  // 65536 is one more than the largest 16-bit count, 65535.
  std::vector<TZipWriterEntry> tooMany(65536, {"a", {}, false});  // the end record counts in 16 bits
  EXPECT_THROW(BuildZipArchive(tooMany), std::length_error);
  EXPECT_FALSE(WriteBytesToFile("/nonexistent-folder/x.zip", {1, 2, 3}));
}

TEST(SampleBook, ArchiveHoldsTheMovieTheConfigAndEveryPageItNames) {
  if (!HaveUnzip()) GTEST_SKIP() << "unzip is not installed";
  TempDir dir;
  fs::path book = dir.Path() / "sample.ovx";
  ASSERT_TRUE(WriteBytesToFile(book.string(), BuildZipArchive(SampleBookEntries())));
  std::map<std::string, long> listed = UnzipListing(book);
  EXPECT_TRUE(listed.count("book.swf"));
  EXPECT_TRUE(listed.count("files/config.xml"));
  EXPECT_TRUE(listed.count("ExeConfig.xml"));
  TSampleBookInfo info = SampleBookInfo();
  EXPECT_GE(info.pages.size(), 3u);
  // The three are the movie, the config and ExeConfig.xml checked above; anything else must be a
  // page.
  EXPECT_EQ(listed.size(), info.pages.size() + 3);

  std::string config = RunCommand("unzip -p " + Quoted(book) + " files/config.xml").output;
  EXPECT_TRUE(Contains(config, "title=\"" + info.title + "\"")) << config;
  size_t last = 0;
  for (const std::string& page : info.pages) {
    SCOPED_TRACE(page);
    EXPECT_TRUE(listed.count(page));
    size_t at = config.find("<page src=\"" + page + "\"/>");
    // npos is the largest size_t and would pass the order check below, so a missing page has to
    // end the test here.
    ASSERT_NE(at, std::string::npos);
    EXPECT_GT(at, last);  // in reading order
    last = at;
  }
  TCommandResult test = RunCommand("unzip -t " + Quoted(book));
  EXPECT_EQ(test.status, 0) << test.output;
}

TEST(SampleBook, EveryMovieReadsBackWhole) {
  for (const TZipWriterEntry& e : SampleBookEntries()) {
    // The length test comes first because size() - 4 would wrap around for a shorter name and make
    // substr throw.
    if (e.name.size() < 4 || e.name.substr(e.name.size() - 4) != ".swf") continue;
    SCOPED_TRACE(e.name);
    TSwfFile f;
    ASSERT_NO_THROW(f = ReadSwf(e.data));
    // front() is valid here: ReadSwf returns only after it has stored an End tag, so the list is
    // not empty.
    EXPECT_EQ(f.tags.front().code, swfFileAttributes);
    EXPECT_EQ(f.frameCount, 1);
    EXPECT_TRUE(std::any_of(f.tags.begin(), f.tags.end(), [](const TSwfTag& t) { return t.code == swfDefineEditText; }));
  }
}

TEST(SampleBook, MovieLoadsTheConfigAndSendsBothFullscreenCommands) {
  TSwfFile f = ReadSwf(SampleBookMovie());
  std::string actions = AllActionText(f);
  for (const char* s : {"files/config.xml", "XML", "onLoad", "loadMovie", "turn"}) {
    SCOPED_TRACE(s);
    EXPECT_TRUE(Contains(actions, s));
  }
  // The length is given because the text holds zero bytes, at which a plain C string would stop:
  // 20 characters, a zero, "true" and a zero make 26.
  EXPECT_TRUE(Contains(actions, std::string("FSCommand:fullscreen\0true\0", 26)));
  EXPECT_TRUE(Contains(actions, std::string("FSCommand:fullscreen\0false\0", 27)));
  // The pages come from the config file, not from the movie.
  EXPECT_FALSE(Contains(actions, "pages/page1.swf"));
  EXPECT_TRUE(std::any_of(f.tags.begin(), f.tags.end(), [](const TSwfTag& t) { return t.code == swfDefineButton2; }));
}

TEST(SampleBook, TitlePageCarriesAPicture) {
  TSwfFile f = ReadSwf(SamplePageMovie(0));
  EXPECT_TRUE(std::any_of(f.tags.begin(), f.tags.end(), [](const TSwfTag& t) { return t.code == swfDefineBitsLossless2; }));
  // Pages count from 0, so the page count is the first index past the end, and it must give an
  // empty movie.
  EXPECT_TRUE(SamplePageMovie(SampleBookInfo().pages.size()).empty());
}

TEST(SampleBook, BuiltBookMatchesTheLibrary) {
  const char* binary = std::getenv("READER_BINARY_DIR");
  if (!binary) GTEST_SKIP() << "READER_BINARY_DIR is not set";
  fs::path built = fs::path(binary) / "tools" / "sample.ovx";
  if (!fs::exists(built)) GTEST_SKIP() << built << " is not built";
  // Byte equality needs an archive that depends on nothing that varies between runs, such as the
  // current time.
  EXPECT_EQ(ReadFile(built), BuildZipArchive(SampleBookEntries()));
}

TEST(SampleBook, MakerReportsUsageAndUnwritablePaths) {
  const char* binary = std::getenv("READER_BINARY_DIR");
  if (!binary) GTEST_SKIP() << "READER_BINARY_DIR is not set";
  fs::path maker = fs::path(binary) / "tools" / "make_sample_book";
  if (!fs::exists(maker)) GTEST_SKIP() << maker << " is not built";
  // The exit codes tell the cases apart: 2 without an argument, 1 when the book can't be written,
  // 0 on success.
  EXPECT_EQ(RunCommand(Quoted(maker)).status, 2);
  TCommandResult bad = RunCommand(Quoted(maker) + " /nonexistent-folder/book.ovx");
  EXPECT_EQ(bad.status, 1);
  EXPECT_TRUE(Contains(bad.output, "/nonexistent-folder/book.ovx")) << bad.output;
  TempDir dir;
  fs::path out = dir.Path() / "b.ovx";
  EXPECT_EQ(RunCommand(Quoted(maker) + " " + Quoted(out)).status, 0);
  EXPECT_EQ(ReadFile(out), BuildZipArchive(SampleBookEntries()));
  // No partial file may stay beside the finished book.
  EXPECT_FALSE(fs::exists(dir.Path() / "b.ovx.part"));
}

TEST(TestBooks, EachHoldsWhatItsCaseNeeds) {
  struct Case {
    const char* name;
    std::vector<TZipWriterEntry> entries;
    // Compared in both directions: where this is false, the config must really be absent.
    bool hasConfig;
    std::vector<std::string> inActions;
  };
  const Case kCases[] = {
      {"probe", ProbeBookEntries({"files/missing.xml", "../../etc/passwd"}), true,
       {"files/missing.xml", "../../etc/passwd", "load", "onLoad"}},
      {"without config", BookWithoutConfigEntries(), false, {}},
      {"fscommand at start", FsCommandBookEntries("fullscreen", "true"), true,
       {std::string("FSCommand:fullscreen\0true\0", 26)}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const TZipWriterEntry* movie = FindEntry(c.entries, "book.swf");
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(FindEntry(c.entries, "files/config.xml") != nullptr, c.hasConfig);
    TSwfFile f = ReadSwf(movie->data);
    std::string actions = AllActionText(f);
    for (const std::string& s : c.inActions) EXPECT_TRUE(Contains(actions, s)) << s;
  }
}

TEST(TestBooks, ProbeKeepsPlayingAndFsCommandComesFirst) {
  TSwfFile probe = ReadSwf(ProbeMovie({"a.xml"}));
  EXPECT_EQ(probe.frameCount, 3);  // frames 2 and 3 loop
  // Inside this test fs now names the movie and hides the namespace alias.
  TSwfFile fs = ReadSwf(FsCommandMovie("fullscreen", "false"));
  const TSwfTag* first = nullptr;
  for (const TSwfTag& t : fs.tags) {
    if (t.code == swfDoAction) {
      first = &t;
      break;
    }
  }
  ASSERT_NE(first, nullptr);
  TSwfActions expected;
  expected.FsCommand("fullscreen", "false").Stop();
  // Comparing the whole body shows that no other action comes before the command or after the
  // stop.
  EXPECT_EQ(first->body, expected.Code());
}

}  // namespace
