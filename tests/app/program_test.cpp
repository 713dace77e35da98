// The real program as a user runs it: the setup switches without a window, and the window
// under a virtual X server: start page, a book from the command line, the kiosk book, the log,
// a missing book, a book asking for files it does not hold, fullscreen.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include <QImage>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include "platform/shell/registry.h"
#include "tests/app/program_runner.h"
#include "tools/sample_book.h"
#include "tools/zip_writer.h"

namespace {

namespace fs = std::filesystem;
using apptest::ReadFile;
using apptest::RunProgram;
using apptest::Sandbox;
using apptest::WaitFor;

// The desktop entry, mimeapps.list and the xdg-mime query must all use this same spelling for the
// association to hold.
constexpr char kMimeType[] = "application/x-vantroreader-ovx";

bool Exists(const std::string& path) {
  // The error code keeps a failed lookup from throwing; it counts as a file that is not there.
  std::error_code error;
  return fs::exists(path, error);
}

// Runs a desktop tool with the sandbox's environment, so that it looks at the private XDG folders
// and not at those of the user running the tests. The trailing newline is trimmed for exact
// comparison, and a tool that does not start gives an empty string.
std::string RunTool(const Sandbox& box, const QString& tool, const QStringList& args) {
  QProcess process;
  process.setProcessEnvironment(box.Environment());
  process.start(tool, args);
  process.waitForFinished(20000);
  return process.readAllStandardOutput().trimmed().toStdString();
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip inside SetUp keeps the test body from running, so the tests below can take the
    // program for granted.
    if (!apptest::ProgramPath()) GTEST_SKIP() << "the program is not built in this tree";
  }
};

// Registers with "-i" and removes with "-R" in one sandbox, so the second half checks that exactly
// what the first half found is gone again.
TEST_F(ProgramTest, RegisterAndRemoveTheBookFileType) {
  Sandbox box;
  const std::string desktop = box.DataHome() + "/applications/vantroreader-ovx.desktop";
  const std::string package = box.DataHome() + "/mime/packages/vantroreader-ovx.xml";

  apptest::RunResult run = RunProgram(box, {"-i"});
  ASSERT_TRUE(run.Finished);
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Err, "");
  // Points this process's registry at the file the program has just written in the sandbox, so the
  // keys can be read back here. It has to come after the run and before the first key is opened.
  SetRegistryStoreFile(box.ConfigHome() + "/bookreader/registry.reg");
  TRegistry registry;
  registry.SetRootKey(HKEY_CLASSES_ROOT);
  // The program's path and the "%1" are quoted separately, because either may hold blanks, and
  // "-s" is joined to the book's path without a blank. For a program at /tmp/x/bin/bookreader the
  // open command is "/tmp/x/bin/bookreader" -s"%1".
  const std::pair<std::string, std::string> kKeys[] = {
      {".ovx", "VantroReader.ovx"},
      {"VantroReader.ovx\\shell\\open\\command", "\"" + box.Exe() + "\" -s\"%1\""},
      {"VantroReader.ovx\\DefaultIcon", "\"" + box.Exe() + "\",0"},
  };
  for (const auto& [key, value] : kKeys) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(registry.OpenKeyReadOnly(key));
    EXPECT_EQ(registry.ReadString(""), value);
    registry.CloseKey();
  }
  const std::string entry = ReadFile(desktop);
  // The desktop entry marks the file's place with %f where the registry command has "%1". The
  // newline in the searched text pins the end of the line, so nothing may follow the %f.
  EXPECT_NE(entry.find("Exec=\"" + box.Exe() + "\" -s%f\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find(std::string("MimeType=") + kMimeType + ";\n"), std::string::npos);
  EXPECT_NE(ReadFile(package).find("<glob pattern=\"*.ovx\"/>"), std::string::npos);
  EXPECT_NE(ReadFile(box.ConfigHome() + "/mimeapps.list")
                .find(std::string(kMimeType) + "=vantroreader-ovx.desktop"),
            std::string::npos);
  // A setup run opens no window: no log, no recent-books folder.
  EXPECT_FALSE(Exists(box.LogFile()));
  EXPECT_FALSE(Exists(box.DataHome() + "/vantroBook"));
  // Where xdg-mime is installed, it has to come to the same answer from the written files as the
  // text checks above.
  if (!QStandardPaths::findExecutable("xdg-mime").isEmpty()) {
    EXPECT_EQ(RunTool(box, "xdg-mime", {"query", "default", kMimeType}), "vantroreader-ovx.desktop");
  }

  run = RunProgram(box, {"-R"});
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_FALSE(registry.KeyExists(".ovx"));
  EXPECT_FALSE(registry.KeyExists("VantroReader.ovx"));
  SetRegistryStoreFile("");
  EXPECT_FALSE(Exists(desktop));
  EXPECT_FALSE(Exists(package));
  // ReadFile gives an empty string for a missing file, so this holds whether the entry was taken
  // out or the whole file was deleted.
  EXPECT_EQ(ReadFile(box.ConfigHome() + "/mimeapps.list").find(kMimeType), std::string::npos);
}

// Removal in a fresh sandbox has nothing to undo. It must still succeed and print nothing, so that
// it can be repeated without harm.
TEST_F(ProgramTest, RemovingWhatWasNeverRegisteredSaysNothing) {
  Sandbox box;
  apptest::RunResult run = RunProgram(box, {"-r"});
  ASSERT_TRUE(run.Finished);
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Out, "");
  EXPECT_EQ(run.Err, "");
  EXPECT_FALSE(Exists(box.DataHome() + "/applications/vantroreader-ovx.desktop"));
}

// Removal reports nothing, also when the desktop's default-application list cannot be rewritten
// (here: a list that the system keeps, /proc/self/environ, holding our line).
TEST_F(ProgramTest, RemovalOverAListThatCannotBeRewrittenSaysNothing) {
  Sandbox box;
  ASSERT_EQ(RunProgram(box, {"-I"}).ExitCode, 0);
  const std::string list = box.ConfigHome() + "/mimeapps.list";
  fs::remove(list);
  fs::create_symlink("/proc/self/environ", list);
  QProcess process;
  QProcessEnvironment env = box.Environment();
  env.insert("READER_TEST_LINE", QString("\n") + kMimeType + "=vantroreader-ovx.desktop\n");
  process.setProcessEnvironment(env);
  process.start(QString::fromStdString(box.Exe()), {"-R"});
  ASSERT_TRUE(process.waitForFinished(30000));
  EXPECT_EQ(process.exitCode(), 0);
  EXPECT_EQ(process.readAllStandardError().toStdString(), "");
  EXPECT_FALSE(Exists(box.DataHome() + "/applications/vantroreader-ovx.desktop"));
}

// A registration that cannot be written is reported and fails the run; nothing is half done on
// the desktop's side.
TEST_F(ProgramTest, RegistrationThatCannotBeWrittenFails) {
  Sandbox box;
  // RunProgram takes its environment from the sandbox as it is, so a run with one changed variable
  // needs a process of its own.
  QProcess process;
  QProcessEnvironment env = box.Environment();
  // /dev/null is a device and not a folder, so creating anything beneath it fails even for root,
  // where a mere lack of write permission would not stop the run.
  env.insert("XDG_CONFIG_HOME", "/dev/null/config");  // a folder that can never be made
  process.setProcessEnvironment(env);
  process.start(QString::fromStdString(box.Exe()), {"-I"});
  ASSERT_TRUE(process.waitForFinished(30000));
  EXPECT_NE(process.exitCode(), 0);
  EXPECT_NE(process.readAllStandardError().toStdString().find("Failed to set data"), std::string::npos);
  // The data folder is still writable here, so a missing desktop entry shows that the registry
  // failure kept the run from getting that far.
  EXPECT_FALSE(Exists(box.DataHome() + "/applications/vantroreader-ovx.desktop"));
}

// Anything but a setup switch alone starts the window (its creation makes the recents folder).
TEST_F(ProgramTest, OtherArgumentsStartTheWindow) {
  // Three near misses of a setup switch: one with a second argument after it, one with a slash for
  // the dash, and one with a letter too many.
  const std::vector<std::vector<std::string>> kArgs = {{"-I", "second"}, {"/I"}, {"-Ix"}};
  for (const std::vector<std::string>& args : kArgs) {
    SCOPED_TRACE(args[0] + " (" + std::to_string(args.size()) + " arguments)");
    // Each case gets a new sandbox; otherwise the recents folder of the case before would end the
    // wait at once.
    Sandbox box;
    QProcess process;
    process.setProcessEnvironment(box.Environment());
    QStringList list;
    for (const std::string& arg : args) list << QString::fromStdString(arg);
    process.start(QString::fromStdString(box.Exe()), list);
    EXPECT_TRUE(WaitFor([&] { return Exists(box.DataHome() + "/vantroBook/Reader/Recents"); },
                        std::chrono::seconds(20)));
    EXPECT_FALSE(process.waitForFinished(1000));  // the window is up and stays
    EXPECT_FALSE(Exists(box.DataHome() + "/applications/vantroreader-ovx.desktop"));
    // The window does not close by itself. The program has to be gone before the sandbox is
    // deleted at the end of this pass.
    process.kill();
    process.waitForFinished(5000);
  }
}

// --- Under a virtual X server ---

class DesktopTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    // The skip in the base class only returns from its own SetUp, so without this check an X
    // server would be started for a test that will not run.
    if (IsSkipped()) return;
    display_ = apptest::VirtualDisplay::Start();
    if (!display_) GTEST_SKIP() << "Xvfb is not installed";
  }
  // Runs also after a failed assertion or a skip; in a skipped test no process was ever made,
  // hence the null check.
  void TearDown() override {
    if (process_) {
      process_->kill();
      process_->waitForFinished(5000);
    }
  }

  void Start(const Sandbox& box, const std::vector<std::string>& args,
             const std::map<QString, QString>& extra_env = {}) {
    process_ = std::make_unique<QProcess>();
    QProcessEnvironment env = box.Environment(display_->Name());
    for (const auto& [name, value] : extra_env) env.insert(name, value);
    process_->setProcessEnvironment(env);
    // To a file: a process's pipes are read only while an event loop runs, and none runs here.
    error_file_ = box.Dir() + "/stderr.txt";
    process_->setStandardErrorFile(QString::fromStdString(error_file_));
    QStringList list;
    for (const std::string& arg : args) list << QString::fromStdString(arg);
    process_->start(QString::fromStdString(box.Exe()), list);
    ASSERT_TRUE(process_->waitForStarted(10000));
  }

  // Runs an X tool on the test's display and returns what it printed.
  std::string XTool(const QString& tool, const QStringList& args) {
    return apptest::XTool(display_->Name(), tool, args);
  }

  std::vector<std::string> WindowIds() { return apptest::WindowIds(display_->Name()); }

  std::vector<std::string> WindowNames() {
    std::vector<std::string> names;
    for (const std::string& id : WindowIds()) names.push_back(apptest::WindowName(display_->Name(), id));
    return names;
  }

  // "WIDTHxHEIGHT+LEFT+TOP" of the window whose caption this is; empty when none.
  std::string GeometryOf(const std::string& caption) {
    for (const std::string& id : WindowIds()) {
      std::string name = XTool("xdotool", {"getwindowname", QString::fromStdString(id)});
      if (!name.empty() && name.back() == '\n') name.pop_back();
      if (!IsCaption(name, caption)) continue;
      // With "--shell" the tool prints one KEY=VALUE pair on each line, and the map makes their
      // order irrelevant. WIDTH=1280, HEIGHT=1024, X=0 and Y=0 become "1280x1024+0+0". The first
      // window with a matching caption decides.
      std::istringstream shell(XTool("xdotool", {"getwindowgeometry", "--shell", QString::fromStdString(id)}));
      std::map<std::string, std::string> values;
      for (std::string line; std::getline(shell, line);) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
      }
      return values["WIDTH"] + "x" + values["HEIGHT"] + "+" + values["X"] + "+" + values["Y"];
    }
    return std::string();
  }

  static bool IsCaption(const std::string& shown, const std::string& caption) {
    return apptest::IsCaption(shown, caption);
  }

  bool IsActive(const std::string& caption) { return apptest::IsActive(display_->Name(), caption); }

  // The program's shown windows, its menus among them (they have no name of their own).
  std::vector<std::string> ProgramWindowIds() {
    std::vector<std::string> ids;
    std::istringstream lines(XTool("xdotool", {"search", "--onlyvisible", "--class", "bookreader"}));
    for (std::string id; std::getline(lines, id);) {
      if (!id.empty()) ids.push_back(id);
    }
    return ids;
  }

  bool HasWindowNamed(const std::string& caption) {
    for (const std::string& n : WindowNames()) {
      if (IsCaption(n, caption)) return true;
    }
    return false;
  }

  // What a client area must show: the least share of its pixels in each of some colour kinds.
  struct TLook {
    const char* what;
    std::vector<std::pair<std::function<bool(QRgb)>, double>> shares;
    bool no_menu_bar = false;  // the client area's top rows are the movie's, not a menu bar
    bool centred = false;      // the first kind's pixels lie around the middle, left to right
  };

  // The mean column of the picked pixels, as a share of the width (0.5: the middle).
  static double MeanColumn(const QImage& image, const std::function<bool(QRgb)>& pick) {
    double sum = 0;
    int count = 0;
    for (int y = 0; y < image.height(); y += 2) {
      for (int x = 0; x < image.width(); x += 2) {
        if (!pick(image.pixel(x, y))) continue;
        sum += x;
        ++count;
      }
    }
    return count == 0 || image.width() == 0 ? 0.0 : sum / count / image.width();
  }

  // The share of the image's pixels (every second one each way) that the test picks.
  static double Share(const QImage& image, const std::function<bool(QRgb)>& pick) {
    int all = 0, picked = 0;
    for (int y = 0; y < image.height(); y += 2) {
      for (int x = 0; x < image.width(); x += 2) {
        ++all;
        if (pick(image.pixel(x, y))) ++picked;
      }
    }
    return all == 0 ? 0.0 : static_cast<double>(picked) / all;
  }

  // Takes shots of the screen until the client area of the window with this caption (the frame
  // and title bar left out) looks as told; the last shot stays as name.png for a person to see.
  // A blank, black or half-painted window fails.
  bool ClientShows(const char* name, const std::string& caption, const TLook& look) {
    std::string seen;
    const bool ok = WaitFor(
        [&] {
          const std::vector<int> area = ClientArea(caption);
          if (area.size() != 4 || !display_->Screenshot(ShotPath(name))) return false;
          const QImage client = QImage(QString::fromStdString(ShotPath(name))).copy(area[0], area[1], area[2], area[3]);
          std::ostringstream shares;
          bool good = !client.isNull();
          for (const auto& [pick, least] : look.shares) {
            const double share = Share(client, pick);
            shares << share << " ";
            good = good && share >= least;
          }
          if (look.no_menu_bar) {
            // Rows 4 to 12: a menu bar would fill them; the window's edge may stand in the first.
            const double light = Share(client.copy(0, 4, client.width(), 8), [](QRgb c) { return qGray(c) > 200; });
            shares << "light top " << light << " ";
            good = good && light <= 0.1;
          }
          if (look.centred) {
            const double middle = MeanColumn(client, look.shares.front().first);
            shares << "middle " << middle;
            good = good && std::abs(middle - 0.5) <= 0.04;
          }
          seen = shares.str();
          return good;
        },
        std::chrono::seconds(20));
    if (!ok) ADD_FAILURE() << name << ": the window does not show " << look.what << " (shares " << seen << ")";
    return ok;
  }

  static bool Near(QRgb c, int r, int g, int b, int tolerance) {
    return std::abs(qRed(c) - r) <= tolerance && std::abs(qGreen(c) - g) <= tolerance &&
           std::abs(qBlue(c) - b) <= tolerance;
  }
  // The movies' warm paper, and the dark blue desk or background around it (not black).
  static bool Paper(QRgb c) { return Near(c, 249, 244, 230, 10); }
  static bool Desk(QRgb c) { return qRed(c) < 80 && qGreen(c) < 80 && qBlue(c) < 100 && qBlue(c) > qRed(c) + 8; }
  // The start page's panels and the window's face around the page.
  static bool PagePanel(QRgb c) { return Near(c, 248, 248, 249, 2); }
  static bool Face(QRgb c) { return Near(c, 240, 240, 240, 2); }

  static TLook MovieLook(const char* what, double paper, double desk) {
    return {what, {{Desk, desk}, {Paper, paper}}};
  }
  // Built and centred: the layout's unbuilt page stands further right.
  static TLook StartPageLook() { return {"the start page", {{PagePanel, 0.15}, {Face, 0.2}}, false, true}; }

  std::string ShotPath(const char* name) {
    const char* dir = std::getenv("READER_BINARY_DIR");
    // The pictures go to the build tree and not to the sandbox, so they outlive the test.
    return std::string(dir != nullptr ? dir : "/tmp") + "/tests/app/" + name + ".png";
  }

  // The program's standard error so far; the player's debug lines are there when switched on.
  std::string ErrorOutput() { return ReadFile(error_file_); }

  // Starts the program with the player's debug lines on, and waits until its movie has the
  // keyboard focus.
  bool StartMovie(const Sandbox& box, const std::string& book) {
    Start(box, {"-s" + book},
          {{"QT_LOGGING_RULES", "reader.player.debug=true\nreader.player.trace.info=true"},
           {"QT_MESSAGE_PATTERN", "%{category}: %{message}"}});
    return WaitFor([&] { return ErrorOutput().find("the movie has the keyboard focus") != std::string::npos; },
                   std::chrono::seconds(40));
  }

  // What the movie printed with trace(), line by line, from the player's trace category.
  std::vector<std::string> TraceLines() { return apptest::TraceLines(ErrorOutput()); }

  std::vector<int> ClientArea(const std::string& caption) {
    return apptest::ClientArea(display_->Name(), caption);
  }

  std::unique_ptr<apptest::VirtualDisplay> display_;
  std::unique_ptr<QProcess> process_;
  std::string error_file_;
};

std::string WriteBook(const std::string& path, const std::vector<TZipWriterEntry>& entries) {
  // The folders above the book are made as needed, since tests put books in folders that do not
  // exist yet.
  fs::create_directories(fs::path(path).parent_path());
  const std::vector<uint8_t> bytes = BuildZipArchive(entries);
  // The stream is a temporary that is closed at the end of this statement, so the book is complete
  // on disk before a test starts the program with it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  return path;
}

TEST_F(DesktopTest, SampleBookFromTheCommandLine) {
  std::optional<std::string> sample = apptest::SampleBookPath();
  if (!sample) GTEST_SKIP() << "no sample book in this tree";
  Sandbox box;
  // A "-D" inside the book's path switches the log on as well.
  const std::string book = box.Dir() + "/Books-Dir/sample.ovx";
  fs::create_directories(box.Dir() + "/Books-Dir");
  fs::copy_file(*sample, book);
  Start(box, {"-s" + book});

  const TSampleBookInfo info = SampleBookInfo();
  auto served = [&](const std::string& log, const std::string& name) {
    return log.find("Got .. url2[" + name + "]") != std::string::npos ||
           log.find("To load url 44_________[" + name + "]") != std::string::npos;
  };
  ASSERT_TRUE(WaitFor([&] { return served(ReadFile(box.LogFile()), "files/config.xml"); },
                      std::chrono::seconds(40)));
  const bool pages = WaitFor(
      [&] {
        const std::string log = ReadFile(box.LogFile());
        return served(log, info.pages.at(0)) && served(log, info.pages.at(1));
      },
      std::chrono::seconds(20));
  const std::string log = ReadFile(box.LogFile());
  EXPECT_TRUE(pages) << log;
  EXPECT_EQ(log.rfind("Loading book.swf...\r\n"), log.find(": ") + 2) << log;

  const std::string recents = ReadFile(box.RecentsFile());
  EXPECT_NE(recents.find("1=" + book), std::string::npos) << recents;
  EXPECT_NE(recents.find("8="), std::string::npos) << recents;
  ClientShows("sample_book", SampleBookInfo().title + "  ", MovieLook("the book's pages on its desk", 0.25, 0.1));
}

TEST_F(DesktopTest, BookAskingForFilesItDoesNotHoldKeepsPlaying) {
  Sandbox box;
  // The movie asks for a file the book holds last: the program answers its requests one after
  // another, so once that one is served, the two before it have had their answers.
  const std::string book = WriteBook(box.Dir() + "/probe-D/probe.ovx",
                                     ProbeBookEntries({"files/missing.xml", "../../etc/passwd", "files/config.xml"}));
  Start(box, {"-s" + book});
  ASSERT_TRUE(WaitFor(
      [&] {
        const std::string log = ReadFile(box.LogFile());
        const size_t served = log.find("Got .. url2[files/config.xml]");
        return served != std::string::npos && log.find("missing.xml]") < served &&
               log.find("etc/passwd]") < served;
      },
      std::chrono::seconds(40)))
      << ReadFile(box.LogFile());
  const std::string log = ReadFile(box.LogFile());
  EXPECT_EQ(log.find("Got .. url2[files/missing.xml]"), std::string::npos);
  for (size_t got = log.find("Got .."); got != std::string::npos; got = log.find("Got ..", got + 1))
    EXPECT_EQ(log.substr(got, log.find('\n', got) - got).find("passwd"), std::string::npos) << log;
  EXPECT_EQ(log.find("_________[../../etc/passwd]"), std::string::npos);
  EXPECT_FALSE(process_->waitForFinished(500));  // still playing
  ClientShows("probe_book", book + "  ", MovieLook("the probe's page", 0.3, 0.1));
}

TEST_F(DesktopTest, StartPageWhenNothingIsOpened) {
  const std::vector<std::string> kCases[] = {{}, {"-s/books/not-a-book.zip"}};
  for (const std::vector<std::string>& args : kCases) {
    SCOPED_TRACE(args.empty() ? "no argument" : args[0]);
    Sandbox box;
    Start(box, args);
    EXPECT_TRUE(WaitFor([&] { return HasWindowNamed("Vantro Reader"); }, std::chrono::seconds(30)));
    EXPECT_EQ(ReadFile(box.RecentsFile()).find("1=/"), std::string::npos);
    ClientShows(args.empty() ? "start_page" : "start_page_zip", "Vantro Reader", StartPageLook());
    process_->kill();
    process_->waitForFinished(5000);
  }
}

TEST_F(DesktopTest, KioskBookBesideTheProgramWins) {
  std::optional<std::string> sample = apptest::SampleBookPath();
  if (!sample) GTEST_SKIP() << "no sample book in this tree";
  Sandbox box;
  const std::string kiosk = box.Dir() + "/bin/bookreader.ovx";
  fs::copy_file(*sample, kiosk);
  const std::string other = WriteBook(box.Dir() + "/other.ovx", FsCommandBookEntries("x", "y"));
  // The open goes on after the list is written, up to the movie's taking the keyboard.
  ASSERT_TRUE(StartMovie(box, other)) << ErrorOutput();
  EXPECT_NE(ReadFile(box.RecentsFile()).find("1=" + kiosk), std::string::npos) << ReadFile(box.RecentsFile());
  EXPECT_EQ(ReadFile(box.RecentsFile()).find(other), std::string::npos);
  // The movie, and no menu bar above it.
  TLook kiosk_look = MovieLook("the book without a menu bar", 0.25, 0.1);
  kiosk_look.no_menu_bar = true;
  ClientShows("kiosk_book", SampleBookInfo().title + "  ", kiosk_look);
}

TEST_F(DesktopTest, MissingBookShowsTheErrorBoxAndTheWindow) {
  Sandbox box;
  const std::string missing = box.Dir() + "/gone.ovx";
  Start(box, {"-s" + missing});
  // The error box (under the program's title) over the window, which is titled as with no book.
  EXPECT_TRUE(WaitFor([&] { return WindowNames() == std::vector<std::string>(2, "Vantro Reader"); },
                      std::chrono::seconds(30)))
      << testing::PrintToString(WindowNames());
  // Once its box is answered, the window shows the built start page.
  ASSERT_TRUE(WaitFor([&] { return apptest::DialogIsActive(display_->Name()); }, std::chrono::seconds(30)));
  XTool("xdotool", {"key", "Return"});
  ClientShows("missing_book", "Vantro Reader", StartPageLook());
  EXPECT_EQ(WindowIds().size(), 1u) << "the box is gone";
}

TEST_F(DesktopTest, MovieCommandFillsTheScreen) {
  Sandbox box;
  const std::string book = WriteBook(box.Dir() + "/full.ovx", FsCommandBookEntries("fullscreen", "true"));
  Start(box, {"-s" + book});
  const std::string caption = book + "  ";
  EXPECT_TRUE(WaitFor([&] { return GeometryOf(caption) == "1280x1024+0+0"; }, std::chrono::seconds(40)))
      << GeometryOf(caption);
  ClientShows("fullscreen", caption, MovieLook("the movie's page over the whole screen", 0.3, 0.1));
}

// The book's settings enter fullscreen at the open; the movie then leaves it, and the window is
// back at the size and place it had before, with its frame.
TEST_F(DesktopTest, LeavingFullscreenRestoresTheWindow) {
  Sandbox box;
  std::vector<TZipWriterEntry> entries = FsCommandBookEntries("fullscreen", "false");
  TZipWriterEntry config;
  config.name = "ExeConfig.xml";
  const std::string xml =
      "<ExeConfig><ExeCaption>Round trip</ExeCaption><WindowOpenMode>3</WindowOpenMode>"
      "<WindowOpenWidth>1</WindowOpenWidth><WindowOpenHeight>1</WindowOpenHeight></ExeConfig>";
  config.data.assign(xml.begin(), xml.end());
  entries.push_back(config);
  const std::string book = WriteBook(box.Dir() + "/round.ovx", entries);
  Start(box, {"-s" + book});
  EXPECT_TRUE(WaitFor([&] { return GeometryOf("Round trip  ").rfind("800x600+", 0) == 0; },
                      std::chrono::seconds(40)))
      << GeometryOf("Round trip  ");
  const std::string geometry = GeometryOf("Round trip  ");
  EXPECT_NE(geometry, "800x600+0+0");
  ClientShows("left_fullscreen", "Round trip  ", MovieLook("the movie's page", 0.3, 0.1));
}

// File > Exit closes the window and ends the program cleanly.
TEST_F(DesktopTest, ExitFromTheFileMenuEndsTheProgram) {
  std::optional<std::string> sample = apptest::SampleBookPath();
  if (!sample) GTEST_SKIP() << "no sample book in this tree";
  Sandbox box;
  ASSERT_TRUE(StartMovie(box, *sample)) << ErrorOutput();
  const std::string caption = SampleBookInfo().title + "  ";
  ASSERT_TRUE(WaitFor([&] { return IsActive(caption); }, std::chrono::seconds(30)));
  const std::vector<std::string> shown = ProgramWindowIds();
  XTool("xdotool", {"key", "alt+f"});
  ASSERT_TRUE(WaitFor([&] { return ProgramWindowIds().size() > shown.size(); }, std::chrono::seconds(20)))
      << "the File menu does not open";
  XTool("xdotool", {"key", "Up", "Return"});  // from Open upwards to the last item, Exit
  ASSERT_TRUE(process_->waitForFinished(20000));
  EXPECT_EQ(process_->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process_->exitCode(), 0);
}

std::optional<std::string> SharedMovie(const std::string& name) {
  const char* source = std::getenv("READER_SOURCE_DIR");
  if (source == nullptr) return std::nullopt;
  const std::string dir = std::string(source) + "/../shared/movies/" + name;
  if (!Exists(dir + "/test.swf")) return std::nullopt;
  return dir;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Real key presses on the X server reach the movie once each, as pressed: left and right
// modifier keys, Alt on its own (which must not hand the keyboard to the menu bar) and the
// keypad with and without Num Lock. The movie's output.txt says what it must print.
TEST_F(DesktopTest, KeysReachTheMovieOnceAsPressed) {
  std::optional<std::string> movie = SharedMovie("avm2-key_input_location");
  if (!movie) GTEST_SKIP() << "../shared/movies is not here";
  Sandbox box;
  const std::string swf = ReadFile(*movie + "/test.swf");
  const std::string book = WriteBook(box.Dir() + "/keys.ovx",
                                     {{"book.swf", ToBytes(swf)}, {"files/config.xml", ToBytes("<book/>")}});
  // The fresh server starts with Num Lock off; the movie's first keypad key is a digit.
  XTool("xdotool", {"key", "77"});
  ASSERT_TRUE(StartMovie(box, book)) << ErrorOutput();
  ASSERT_TRUE(WaitFor([&] { return IsActive(book + "  "); }, std::chrono::seconds(30)));

  // X key codes: a, Shift_L, Shift_R, Control_L, Control_R, Alt_L, KP_1, Num_Lock, KP_1 again
  // (now KP_End): the events of the movie's input.json. Then "a" once more, whose lines come
  // after any key that came twice.
  XTool("xdotool", {"key", "38", "50", "62", "37", "105", "64", "87", "77", "87", "38"});
  std::vector<std::string> expected = Lines(ReadFile(*movie + "/output.txt"));
  ASSERT_EQ(expected.front(), "Key down:");
  const std::vector<std::string> a(expected.begin(),
                                   std::find(std::find(expected.begin(), expected.end(), "Key up:"), expected.end(), "Key down:"));
  expected.insert(expected.end(), a.begin(), a.end());
  WaitFor([&] { return TraceLines().size() >= expected.size(); }, std::chrono::seconds(30));
  EXPECT_EQ(TraceLines(), expected) << ErrorOutput();
}

// The sample book turns with the arrow keys from its first frame on, and after its own "Full
// screen" button; Escape then leaves fullscreen. Each key turns once: a doubled Right would ask
// for the last spread's pages.
TEST_F(DesktopTest, SampleBookTurnsWithKeysBeforeAndAfterItsFullscreenButton) {
  std::optional<std::string> sample = apptest::SampleBookPath();
  if (!sample) GTEST_SKIP() << "no sample book in this tree";
  Sandbox box;
  const std::string book = box.Dir() + "/Books-Dir/sample.ovx";  // "-D": the log is on
  fs::create_directories(box.Dir() + "/Books-Dir");
  fs::copy_file(*sample, book);
  ASSERT_TRUE(StartMovie(box, book)) << ErrorOutput();
  const TSampleBookInfo info = SampleBookInfo();
  auto requests = [&](size_t page) {
    const std::string log = ReadFile(box.LogFile());
    const std::string line = "Got .. url2[" + info.pages.at(page) + "]";
    int count = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++count;
    return count;
  };
  const std::string caption = info.title + "  ";
  ASSERT_TRUE(WaitFor([&] { return requests(1) == 1 && !ClientArea(caption).empty() && IsActive(caption); },
                      std::chrono::seconds(30)));

  XTool("xdotool", {"key", "Right"});
  EXPECT_TRUE(WaitFor([&] { return requests(2) == 1; }, std::chrono::seconds(30))) << ReadFile(box.LogFile());

  // The button's middle on the stage (960 x 640, shown at the player's width below the menu
  // bar, centred in the height left).
  const std::vector<int> area = ClientArea(caption);
  ASSERT_EQ(area.size(), 4u);
  const double scale = area[2] / 960.0;
  const int menu_bar = 22;
  const int x = area[0] + static_cast<int>(884 * scale);
  const int y = area[1] + menu_bar + static_cast<int>((area[3] - menu_bar - 640 * scale) / 2 + 616 * scale);
  XTool("xdotool", {"mousemove", QString::number(x), QString::number(y), "click", "1"});
  // The window manager gives the reframed window the keyboard back.
  ASSERT_TRUE(WaitFor([&] { return GeometryOf(caption) == "1280x1024+0+0" && IsActive(caption); },
                      std::chrono::seconds(30)))
      << GeometryOf(caption);

  XTool("xdotool", {"key", "Left"});
  EXPECT_TRUE(WaitFor([&] { return requests(0) == 2; }, std::chrono::seconds(30))) << ReadFile(box.LogFile());
  XTool("xdotool", {"key", "Right"});
  EXPECT_TRUE(WaitFor([&] { return requests(2) == 2; }, std::chrono::seconds(30))) << ReadFile(box.LogFile());
  // Left once more: its turn back comes after that of a Right that came twice.
  XTool("xdotool", {"key", "Left"});
  EXPECT_TRUE(WaitFor([&] { return requests(0) == 3; }, std::chrono::seconds(30))) << ReadFile(box.LogFile());
  EXPECT_EQ(requests(4), 0) << "a key came twice";
  // Keys that the window handled itself (those it passes on) are logged once each.
  const std::string log = ReadFile(box.LogFile());
  for (const char* line : {"FormKeyDown[37]", "FormKeyUp[37]", "FormKeyDown[39]", "FormKeyUp[39]"}) {
    const size_t first = log.find(line);
    EXPECT_TRUE(first == std::string::npos || log.find(line, first + 1) == std::string::npos) << line;
  }

  XTool("xdotool", {"key", "Escape"});
  EXPECT_TRUE(WaitFor([&] { return GeometryOf(caption).rfind("1000x720+", 0) == 0; }, std::chrono::seconds(15)))
      << GeometryOf(caption);
}

}  // namespace
