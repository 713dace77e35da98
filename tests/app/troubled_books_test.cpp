// Books that cannot be played, as a user meets them in the real program under a virtual X
// server: a movie that cannot be served or that the engine refuses, files of a book that are
// refused, a name in the Open dialog that does not exist, and the window's title after each.
// Every book is made here; the log is on through a "-D" in the books' folder.
#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QProcess>
#include <gtest/gtest.h>

#include "tests/app/program_runner.h"
#include "tests/support/archive_writer.h"
#include "tests/support/tool_runner.h"
#include "tools/sample_book.h"

namespace {

namespace fs = std::filesystem;
using apptest::ReadFile;
using apptest::Sandbox;
using apptest::WaitFor;
using ziptest::ArchiveWriter;

constexpr char kHome[] = "Vantro Reader";

std::string Text(const TSwfBytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The movie's config entry, so that a book passes the content check.
void AddConfig(ArchiveWriter& w) { w.Add("files/config.xml", "<book/>", 8); }

// An entry whose data are stored as they are but whose recorded checksum is another one.
void AddWithWrongChecksum(ArchiveWriter& w, const std::string& name, const std::string& data) {
  ziptest::Entry& e = w.Add(name, data, 0);
  e.Local.Crc = e.Central.Crc = ziptest::Crc32Of(data) ^ 0x5A5A5A5Au;
}

// An entry of a compression method the reader does not know (14, LZMA), its bytes as given.
void AddOfUnknownMethod(ArchiveWriter& w, const std::string& name, const std::string& data) {
  ziptest::Entry& e = w.Add(name, data, 14);
  e.Payload = data;
}

// An entry marked encrypted, as a zip tool writes it with a password: the header the cipher puts
// before the data, then the data (which the reader never gets to read without a password).
void AddEncrypted(ArchiveWriter& w, const std::string& name, const std::string& data) {
  ziptest::Entry& e = w.Add(name, data, 0);
  e.Flags = 1;
  e.Payload = std::string(12, '\x5A') + data;
}

class TroubledBooksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!apptest::ProgramPath()) GTEST_SKIP() << "the program is not built in this tree";
    display_ = apptest::VirtualDisplay::Start();
    if (!display_) GTEST_SKIP() << "Xvfb is not installed";
    fs::create_directories(Books());
  }
  void TearDown() override { Stop(); }

  // The books' folder; its "-D" switches the log on when a book of it is the first argument.
  std::string Books() const { return box_.Dir() + "/Books-D"; }
  std::string WriteBook(const std::string& name, ArchiveWriter& w) {
    const std::string path = Books() + "/" + name;
    ziptest::WriteFile(path, w.Build());
    return path;
  }

  void Start(const std::vector<std::string>& args) {
    process_ = std::make_unique<QProcess>();
    QProcessEnvironment env = box_.Environment(display_->Name());
    env.insert("QT_LOGGING_RULES", "reader.player.debug=true");
    env.insert("QT_MESSAGE_PATTERN", "%{category}: %{message}");
    process_->setProcessEnvironment(env);
    process_->setStandardErrorFile(QString::fromStdString(box_.Dir() + "/stderr.txt"));
    QStringList list;
    for (const std::string& arg : args) list << QString::fromStdString(arg);
    process_->start(QString::fromStdString(box_.Exe()), list);
    ASSERT_TRUE(process_->waitForStarted(10000));
  }
  void Stop() {
    if (!process_) return;
    process_->kill();
    process_->waitForFinished(5000);
    process_.reset();
  }

  std::string Log() const { return ReadFile(box_.LogFile()); }
  std::string ErrorOutput() const { return ReadFile(box_.Dir() + "/stderr.txt"); }
  std::string X(const QStringList& args) { return apptest::XTool(display_->Name(), "xdotool", args); }

  std::vector<std::string> Captions() {
    std::vector<std::string> names;
    for (const std::string& id : apptest::WindowIds(display_->Name()))
      names.push_back(apptest::WindowName(display_->Name(), id));
    return names;
  }
  // The windows on the screen are exactly these (in any order).
  bool ShowsWindows(std::vector<std::string> expected) {
    std::vector<std::string> shown = Captions();
    if (shown.size() != expected.size()) return false;
    for (const std::string& name : shown) {
      auto it = std::find_if(expected.begin(), expected.end(),
                             [&](const std::string& e) { return apptest::IsCaption(name, e); });
      if (it == expected.end()) return false;
      expected.erase(it);
    }
    return true;
  }
  void ExpectWindows(const std::vector<std::string>& expected, const char* when) {
    EXPECT_TRUE(WaitFor([&] { return ShowsWindows(expected); }, std::chrono::seconds(40)))
        << when << ": " << testing::PrintToString(Captions()) << "\n" << Log();
  }
  // Keys go to the active window, which the window manager picks a while after it shows.
  void WaitUntilActive(const std::string& caption) {
    EXPECT_TRUE(WaitFor([&] { return apptest::IsActive(display_->Name(), caption); }, std::chrono::seconds(30)))
        << caption << " does not get the keyboard";
  }
  void WaitUntilADialogIsActive() {
    EXPECT_TRUE(WaitFor([&] { return apptest::DialogIsActive(display_->Name()); }, std::chrono::seconds(30)))
        << "no dialog gets the keyboard";
  }

  Sandbox box_;
  std::unique_ptr<apptest::VirtualDisplay> display_;
  std::unique_ptr<QProcess> process_;
};

// A book whose "book.swf" cannot be served fails as a damaged book does: the error box over the
// start page, the window titled as with no book, the book out of the recent list, the reason in
// the log.
TEST_F(TroubledBooksTest, AMovieThatCannotBeServedFailsTheOpen) {
  const std::string movie = Text(PlainMovie("never shown"));
  struct Case {
    const char* what;
    void (*add)(ArchiveWriter&, const std::string&, const std::string&);
    std::string reason;
  } const kCases[] = {
      {"encrypted", AddEncrypted, "encrypted"},
      {"unknown method", AddOfUnknownMethod, "compression method 14 is not supported"},
      {"wrong checksum", AddWithWrongChecksum, "checksum mismatch (stored "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    ArchiveWriter w;
    c.add(w, "book.swf", movie);
    AddConfig(w);
    const std::string book = WriteBook(std::string(c.what) + ".ovx", w);
    Start({"-s" + book});
    ExpectWindows({kHome, kHome}, "the error box over the start page");
    EXPECT_NE(Log().find("[Refused]book.swf|" + c.reason), std::string::npos) << Log();
    WaitUntilADialogIsActive();
    X({"key", "Return"});
    ExpectWindows({kHome}, "the box answered");
    EXPECT_EQ(ReadFile(box_.RecentsFile()).find(book), std::string::npos);
    Stop();
  }
}

// The movie a zip tool protects with a password ("zip -P", here 7-Zip's ZipCrypto).
TEST_F(TroubledBooksTest, APasswordProtectedMovieFailsTheOpen) {
  if (!ziptest::HaveTool("7zz")) GTEST_SKIP() << "7-Zip (7zz) is not installed";
  const std::string dir = box_.Dir() + "/content";
  ziptest::WriteFile(dir + "/book.swf", Text(PlainMovie("never shown")));
  ziptest::WriteFile(dir + "/files/config.xml", "<book/>");
  const std::string book = Books() + "/secret.ovx";
  std::string out;
  ASSERT_TRUE(ziptest::RunCommand("cd " + ziptest::Quote(dir) + " && 7zz a -tzip -mem=ZipCrypto -psecret " +
                                      ziptest::Quote(book) + " book.swf files/config.xml",
                                  out))
      << out;
  Start({"-s" + book});
  ExpectWindows({kHome, kHome}, "the error box over the start page");
  EXPECT_NE(Log().find("[Refused]book.swf|encrypted"), std::string::npos) << Log();
  WaitUntilADialogIsActive();
  X({"key", "Return"});
  ExpectWindows({kHome}, "the box answered");
  EXPECT_EQ(ReadFile(box_.RecentsFile()).find(book), std::string::npos);
}

// A "book.swf" that is no movie: the engine refuses it. The user gets the reader's own box, never
// the engine's panel, the engine's reason goes to the log, and the book is closed.
TEST_F(TroubledBooksTest, AMovieTheEngineRefusesIsReportedInTheReadersOwnBox) {
  ArchiveWriter w;
  w.Add("book.swf", "this is a page of text, not a movie", 8);
  AddConfig(w);
  const std::string book = WriteBook("text.ovx", w);
  Start({"-s" + book});
  ExpectWindows({kHome, "Cannot play the VantroBook file"}, "the reader's box over the start page");
  EXPECT_NE(Log().find("[Player error]Not a valid swf"), std::string::npos) << Log();
  WaitUntilADialogIsActive();
  X({"key", "Return"});
  ExpectWindows({kHome}, "the box answered");
}

// Entries that cannot be served are refused, and both logs say why: the program's log and the
// player's category, which would otherwise say "not found".
TEST_F(TroubledBooksTest, RefusedEntriesAreLoggedForWhatTheyAre) {
  const std::string xml = "<page>text</page>";
  ArchiveWriter w;
  w.Add("book.swf", Text(ProbeMovie({"files/secret.xml", "files/lzma.xml", "files/broken.xml",
                                      "files/fine.xml"})),
        8);
  AddConfig(w);
  AddEncrypted(w, "files/secret.xml", xml);
  AddOfUnknownMethod(w, "files/lzma.xml", xml);
  AddWithWrongChecksum(w, "files/broken.xml", xml);
  w.Add("files/fine.xml", xml, 0);
  const std::string book = WriteBook("probe.ovx", w);
  Start({"-s" + book});
  const struct {
    const char* name;
    std::string reason;
  } kRefused[] = {
      {"files/secret.xml", "encrypted"},
      {"files/lzma.xml", "compression method 14 is not supported"},
      {"files/broken.xml", "checksum mismatch (stored "},
  };
  EXPECT_TRUE(WaitFor([&] { return Log().find("Got .. url2[files/fine.xml]") != std::string::npos; },
                      std::chrono::seconds(40)))
      << Log();
  for (const auto& r : kRefused) {
    SCOPED_TRACE(r.name);
    EXPECT_TRUE(WaitFor(
        [&] {
          return Log().find(std::string("[Refused]") + r.name + "|" + r.reason) != std::string::npos &&
                 ErrorOutput().find(std::string(r.name) + " - " + r.reason) != std::string::npos;
        },
        std::chrono::seconds(20)))
        << Log() << ErrorOutput();
    EXPECT_EQ(ErrorOutput().find(std::string("not found: ") + r.name), std::string::npos);
  }
  EXPECT_EQ(Log().find("[Refused]files/fine.xml"), std::string::npos);
  ExpectWindows({book + "  "}, "the book keeps playing");
}

// File > Open with a name that does not exist reports it as "-s" does, in the file error's box;
// with a book open, that book is closed first. The title then shows that nothing is open.
TEST_F(TroubledBooksTest, OpeningANameThatDoesNotExist) {
  ArchiveWriter w;
  w.Add("book.swf", Text(PlainMovie("a book")), 8);
  AddConfig(w);
  const std::string book = WriteBook("open.ovx", w);
  const std::string missing = box_.Dir() + "/nowhere/gone.ovx";
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string caption;  // before the open
    QStringList typed;    // into the dialog's name field, after its pre-filled name
  } kCases[] = {
      {"the pre-filled name, no book open", {"-D"}, kHome, {}},
      {"a typed name, a book open", {"-s" + book}, book + "  ", {"--delay", "20", QString::fromStdString(missing)}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Start(c.args);
    ExpectWindows({c.caption}, "started");
    WaitUntilActive(c.caption);
    X({"key", "alt+f"});
    X({"key", "Return"});  // the menu's first item, Open
    ASSERT_TRUE(WaitFor([&] { return Captions().size() == 2; }, std::chrono::seconds(20)))
        << testing::PrintToString(Captions());
    WaitUntilADialogIsActive();
    if (!c.typed.isEmpty()) {
      X({"key", "ctrl+a"});
      X(QStringList{"type"} + c.typed);
    }
    X({"key", "Return"});
    ExpectWindows({kHome, kHome}, "the file's error over the start page");
    WaitUntilADialogIsActive();
    X({"key", "Return"});
    ExpectWindows({kHome}, "the box answered");
    EXPECT_EQ(ReadFile(box_.RecentsFile()).find("gone.ovx"), std::string::npos);
    Stop();
  }
}

// After File > Close the start page is titled as the window is with no book.
TEST_F(TroubledBooksTest, TheTitleAfterClose) {
  ArchiveWriter w;
  w.Add("book.swf", Text(PlainMovie("a book")), 8);
  AddConfig(w);
  const std::string book = WriteBook("close.ovx", w);
  Start({"-s" + book});
  ExpectWindows({book + "  "}, "the book open");
  WaitUntilActive(book + "  ");
  X({"key", "alt+f"});
  X({"key", "Down", "Return"});  // Close, the second item
  ExpectWindows({kHome}, "closed");
}

}  // namespace
