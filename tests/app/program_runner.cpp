/*
 * Launches the built reader and the X command-line tools as child processes and turns what they
 * print or write into values a test can compare. Nothing here runs an event loop, so progress
 * comes from blocking QProcess waits and from polling through WaitFor. Sandbox's environment
 * points a child at private folders, while VirtualDisplay owns the server and window manager whose
 * display name the window queries take. Those queries all go through XTool, build on one another
 * from window ids to names to areas, and report a missing window as an empty result rather than an
 * error.
 */
#include "tests/app/program_runner.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <QStandardPaths>

namespace apptest {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> BuiltFile(const char* relative) {
  const char* binary_dir = std::getenv("READER_BINARY_DIR");
  if (binary_dir == nullptr) return std::nullopt;
  const std::string path = std::string(binary_dir) + "/" + relative;
  // The error_code overload keeps an unreadable path from throwing; it counts as not built.
  std::error_code error;
  if (!fs::exists(path, error)) return std::nullopt;
  return path;
}

bool Installed(const char* tool) {
  return !QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty();
}

}  // namespace

std::optional<std::string> ProgramPath() { return BuiltFile("app/bookreader"); }
std::optional<std::string> SampleBookPath() { return BuiltFile("tools/sample.ovx"); }

Sandbox::Sandbox() {
  char pattern[] = "/tmp/readerrunXXXXXX";  // no "-" that could make "-s" or "-d"
  // mkdtemp replaces the X characters in place, so the pattern has to be a writable array and not
  // a pointer to a literal.
  dir_ = mkdtemp(pattern);
  home_ = dir_ + "/home";
  fs::create_directories(dir_ + "/bin");
  fs::create_directories(home_ + "/.runtime");
  // XDG requires a runtime directory that only its owner can access, and Qt prints a warning
  // otherwise, which would upset tests that expect empty standard error.
  fs::permissions(home_ + "/.runtime", fs::perms::owner_all);
  // Without a built program the bin folder stays empty and Exe() names a file that does not exist,
  // so tests check ProgramPath() first.
  if (std::optional<std::string> program = ProgramPath()) {
    fs::copy_file(*program, Exe(), fs::copy_options::overwrite_existing);
  }
}

Sandbox::~Sandbox() {
  std::error_code error;
  fs::remove_all(dir_, error);
}

QProcessEnvironment Sandbox::Environment(const std::string& display) const {
  // Starting from the caller's environment keeps PATH and the like; only the entries below are
  // redirected.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", QString::fromStdString(home_));
  env.insert("XDG_DATA_HOME", QString::fromStdString(DataHome()));
  env.insert("XDG_CONFIG_HOME", QString::fromStdString(ConfigHome()));
  env.insert("XDG_CACHE_HOME", QString::fromStdString(home_ + "/.cache"));
  env.insert("XDG_RUNTIME_DIR", QString::fromStdString(home_ + "/.runtime"));
  env.remove("XDG_DATA_DIRS");
  env.insert("XDG_DATA_DIRS", QString::fromStdString(DataHome() + ":/usr/share"));
  if (display.empty()) {
    env.insert("QT_QPA_PLATFORM", "offscreen");
  } else {
    // An inherited platform setting, such as offscreen, would keep the window off the virtual
    // display.
    env.remove("QT_QPA_PLATFORM");
    env.insert("DISPLAY", QString::fromStdString(display));
  }
  return env;
}

RunResult RunProgram(const Sandbox& box, const std::vector<std::string>& args,
                     std::chrono::seconds timeout, const std::string& display) {
  QProcess process;
  process.setProcessEnvironment(box.Environment(display));
  QStringList list;
  for (const std::string& arg : args) list << QString::fromStdString(arg);
  process.start(QString::fromStdString(box.Exe()), list);
  RunResult result;
  // waitForFinished takes milliseconds, so the default 30 seconds becomes 30000.
  result.Finished = process.waitForFinished(static_cast<int>(timeout.count() * 1000));
  if (!result.Finished) {
    process.kill();
    // Waiting again after the kill lets the process end before its output is read; Finished stays
    // false, which is how a caller recognises the timeout.
    process.waitForFinished(5000);
  }
  result.ExitCode = process.exitCode();
  result.Out = process.readAllStandardOutput().toStdString();
  result.Err = process.readAllStandardError().toStdString();
  return result;
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // One last check after the deadline catches a condition that came true during the final sleep,
  // and means even a zero timeout tests it once. A slow condition can overrun the timeout, since
  // it is never interrupted.
  return condition();
}

// A file that cannot be opened reads as an empty string, so callers can poll for a log that does
// not exist yet. Binary mode keeps line ends as written.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::unique_ptr<VirtualDisplay> VirtualDisplay::Start(int width, int height) {
  if (!Installed("Xvfb")) return nullptr;
  // The constructor is private, so std::make_unique cannot be used here.
  std::unique_ptr<VirtualDisplay> display(new VirtualDisplay);
  display->server_ = std::make_unique<QProcess>();
  QProcess& server = *display->server_;
  // The server takes a free display number itself and prints it once it accepts connections:
  // tests that start at the same moment never end up on one server.
  server.setStandardErrorFile(QProcess::nullDevice());
  server.start("Xvfb", {"-displayfd", "1", "-screen", "0", QString("%1x%2x24").arg(width).arg(height),
                        "-nolisten", "tcp"});
  std::string number;
  WaitFor(
      [&] {
        if (server.state() == QProcess::NotRunning) return true;
        // This wait also moves data from the pipe into QProcess. The number may arrive in pieces,
        // so it is gathered until its newline.
        server.waitForReadyRead(100);
        number += server.readAllStandardOutput().toStdString();
        return number.find('\n') != std::string::npos;
      },
      std::chrono::seconds(60));
  // Only digits ended by a newline are accepted: "99\n" becomes ":99" below. On a return here the
  // destructor of display stops the server.
  if (number.empty() || number.back() != '\n' || number.find_first_not_of("0123456789\n") != std::string::npos)
    return nullptr;
  number.pop_back();
  display->name_ = ":" + number;
  if (Installed("openbox")) {
    display->window_manager_ = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", QString::fromStdString(display->name_));
    display->window_manager_->setProcessEnvironment(env);
    QProcess& manager = *display->window_manager_;
    // A window that shows while the manager is still starting is framed but never given the
    // keyboard. The manager runs its start-up command once it has started: that writes "ready"
    // to the manager's standard output, a file of the display's own.
    char pattern[] = "/tmp/readerwmXXXXXX";
    const int fd = mkstemp(pattern);
    // Only the unique file name is needed, because QProcess opens the file itself.
    if (fd >= 0) close(fd);
    display->ready_file_ = pattern;
    manager.setStandardOutputFile(QString::fromStdString(display->ready_file_));
    manager.setStandardErrorFile(QProcess::nullDevice());
    manager.start("openbox", {"--sm-disable", "--startup", "echo ready"});
    WaitFor(
        [&] {
          return manager.state() == QProcess::NotRunning ||
                 ReadFile(display->ready_file_).find("ready") != std::string::npos;
        },
        std::chrono::seconds(60));
  }
  return display;
}

VirtualDisplay::~VirtualDisplay() {
  // The window manager is a client of the server, so it is stopped first. Each process gets three
  // seconds to end by itself before it is killed.
  for (QProcess* process : {window_manager_.get(), server_.get()}) {
    if (process == nullptr) continue;
    process->terminate();
    if (!process->waitForFinished(3000)) {
      process->kill();
      process->waitForFinished(3000);
    }
  }
  if (!ready_file_.empty()) std::remove(ready_file_.c_str());
}

bool VirtualDisplay::Screenshot(const std::string& png_path) const {
  if (!Installed("import")) return false;
  QProcess grab;
  grab.start("import", {"-display", QString::fromStdString(name_), "-window", "root",
                        QString::fromStdString(png_path)});
  return grab.waitForFinished(20000) && grab.exitCode() == 0 && fs::exists(png_path);
}

std::string XTool(const std::string& display, const QString& tool, const QStringList& args) {
  QProcess run;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DISPLAY", QString::fromStdString(display));
  run.setProcessEnvironment(env);
  run.start(tool, args);
  // After ten seconds whatever was printed so far is returned; a tool that cannot start gives an
  // empty string.
  run.waitForFinished(10000);
  return run.readAllStandardOutput().toStdString();
}

std::vector<std::string> WindowIds(const std::string& display) {
  std::vector<std::string> ids;
  // The pattern "." matches any name of at least one character, so windows without a name are left
  // out.
  std::istringstream lines(XTool(display, "xdotool", {"search", "--onlyvisible", "--name", "."}));
  for (std::string id; std::getline(lines, id);) {
    if (!id.empty()) ids.push_back(id);
  }
  return ids;
}

std::string WindowName(const std::string& display, const std::string& id) {
  std::string name = XTool(display, "xdotool", {"getwindowname", QString::fromStdString(id)});
  // Only the tool's own newline is cut. Trailing spaces must survive, because the tests look for
  // captions that end in two spaces.
  if (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

bool IsCaption(const std::string& shown, const std::string& caption) {
  return shown == caption || shown.rfind(caption + " \u2014 ", 0) == 0;
}

namespace {

std::string ActiveWindow(const std::string& display) {
  std::string id = XTool(display, "xdotool", {"getactivewindow"});
  if (!id.empty() && id.back() == '\n') id.pop_back();
  return id;
}

}  // namespace

bool IsActive(const std::string& display, const std::string& caption) {
  const std::string id = ActiveWindow(display);
  // With no active window the id is empty, and no name is asked for.
  return !id.empty() && IsCaption(WindowName(display, id), caption);
}

bool DialogIsActive(const std::string& display) {
  const std::string id = ActiveWindow(display);
  return !id.empty() && XTool(display, "xprop", {"-id", QString::fromStdString(id), "_NET_WM_WINDOW_TYPE"})
                                .find("_NET_WM_WINDOW_TYPE_DIALOG") != std::string::npos;
}

std::vector<int> WindowArea(const std::string& display, const std::string& id) {
  std::istringstream info(XTool(display, "xwininfo", {"-id", QString::fromStdString(id)}));
  std::map<std::string, int> values;
  for (std::string line; std::getline(info, line);) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string key = line.substr(0, colon);
    key.erase(0, key.find_first_not_of(' '));
    // A line "  Width: 1280" is stored as "Width" with 1280. Values that are not numbers become 0,
    // which is harmless as only the four numeric entries are read.
    values[key] = std::atoi(line.c_str() + colon + 1);
  }
  // A missing width means that xwininfo described no window; without this check the lookups below
  // would yield zeros.
  if (!values.count("Width")) return {};
  return {values["Absolute upper-left X"], values["Absolute upper-left Y"], values["Width"],
          values["Height"]};
}

std::vector<int> ClientArea(const std::string& display, const std::string& caption) {
  for (const std::string& id : WindowIds(display)) {
    if (IsCaption(WindowName(display, id), caption)) return WindowArea(display, id);
  }
  return {};
}

std::vector<std::string> TraceLines(const std::string& error_output) {
  std::vector<std::string> lines;
  std::istringstream all(error_output);
  const std::string mark = "reader.player.trace: ";
  for (std::string line; std::getline(all, line);) {
    // An empty trace message may come without the space that ends the mark. It still counts as a
    // line, so the result keeps the movie's line count.
    if (line + " " == mark) {
      lines.emplace_back();
    } else if (line.starts_with(mark)) {
      lines.push_back(line.substr(mark.size()));
    }
  }
  return lines;
}

// Owned by the suite from SetUpTestSuite to TearDownTestSuite, and null when no display could be
// started.
VirtualDisplay* DisplayedProgramTest::display_ = nullptr;

void DisplayedProgramTest::SetUpTestSuite() {
  if (ProgramPath()) display_ = VirtualDisplay::Start().release();
}

void DisplayedProgramTest::TearDownTestSuite() {
  delete display_;
  display_ = nullptr;
}

void DisplayedProgramTest::SetUp() {
  // This check comes first because display_ is null as well when the program is not built, and the
  // skip message should give that reason.
  if (!ProgramPath()) GTEST_SKIP() << "the program is not built in this tree";
  if (!display_) GTEST_SKIP() << "Xvfb is not installed";
}

}  // namespace apptest
