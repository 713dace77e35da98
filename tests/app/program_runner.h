// Runs the real program as a process in a sandbox of its own: a copy of the executable in a
// temporary folder (so that "log.txt" and a kiosk book beside it concern this test only) and a
// private home with its own XDG folders. A virtual X server with a window manager is started on
// demand for the tests that show the window.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>
#include <QProcessEnvironment>

namespace apptest {

// The built program and sample book, or nothing when this build has none.
std::optional<std::string> ProgramPath();
std::optional<std::string> SampleBookPath();

class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::string& Dir() const { return dir_; }
  const std::string& Home() const { return home_; }
  std::string Exe() const { return dir_ + "/bin/bookreader"; }
  std::string DataHome() const { return home_ + "/.local/share"; }
  std::string ConfigHome() const { return home_ + "/.config"; }
  std::string RecentsFile() const { return DataHome() + "/vantroBook/Reader/Recents/open.ini"; }
  std::string LogFile() const { return dir_ + "/bin/log.txt"; }
  QProcessEnvironment Environment(const std::string& display = std::string()) const;

 private:
  std::string dir_;
  std::string home_;
};

struct RunResult {
  int ExitCode = -1;
  bool Finished = false;
  std::string Out, Err;
};

// Runs to the end (or kills it after the timeout).
RunResult RunProgram(const Sandbox& box, const std::vector<std::string>& args,
                     std::chrono::seconds timeout = std::chrono::seconds(30),
                     const std::string& display = std::string());

// Polls until the condition holds or the time is up.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

std::string ReadFile(const std::string& path);

// Xvfb with openbox on a free display; nothing when they are not installed.
class VirtualDisplay {
 public:
  static std::unique_ptr<VirtualDisplay> Start(int width = 1280, int height = 1024);
  ~VirtualDisplay();
  const std::string& Name() const { return name_; }
  // The whole screen as a PNG file; empty when the grab failed.
  bool Screenshot(const std::string& png_path) const;

 private:
  VirtualDisplay() = default;
  std::string name_;
  std::string ready_file_;  // the window manager's output
  std::unique_ptr<QProcess> server_;
  std::unique_ptr<QProcess> window_manager_;
};

// The X tools on a display (xdotool, xwininfo): what they print.
std::string XTool(const std::string& display, const QString& tool, const QStringList& args);
// Every shown window on the display (the display is the test's own, so they are the program's).
std::vector<std::string> WindowIds(const std::string& display);
std::string WindowName(const std::string& display, const std::string& id);
// The window manager shows a caption followed by the application's title, unless they are the
// same.
bool IsCaption(const std::string& shown, const std::string& caption);
// Keys pressed on the X server go to the window that the window manager made active, which it
// does some time after the window shows: a test waits for these before it types.
// True while the window with this caption is the active one.
bool IsActive(const std::string& display, const std::string& caption);
// True while a dialog box (a message box, the Open dialog) is the active window.
bool DialogIsActive(const std::string& display);
// Left, top, width and height of the client area (menu bar included) of the window with this
// id or caption, from the X server itself: xdotool's position of a framed window is off by its
// title bar. Empty when there is no such window.
std::vector<int> WindowArea(const std::string& display, const std::string& id);
std::vector<int> ClientArea(const std::string& display, const std::string& caption);
// The movie's trace() lines in the program's standard error (the player's trace category on,
// with the category before each message), one line of output a line.
std::vector<std::string> TraceLines(const std::string& error_output);

// A suite whose tests run the program on one virtual display that the suite shares; each test is
// skipped where the program is not built or Xvfb is missing.
class DisplayedProgramTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;

  static VirtualDisplay* display_;
};

}  // namespace apptest
