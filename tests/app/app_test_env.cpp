/*
 * Prepares the process for tests that build real windows, and keeps the records they inspect. A
 * global environment, registered during static initialisation, makes the temporary home and the
 * application object before the first test and removes them after the last. In between, a message
 * box hook appends to a shared list that TakeBoxes empties, and StartLog points the program's log
 * at a new file that LogLines reads back.
 */
#include "tests/app/app_test_env.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <QApplication>
#include <QMouseEvent>
#include <gtest/gtest.h>

#include "app/debug_log.h"
#include "app/file_type_registration.h"
#include "app/main_form.h"
#include "platform/rtl/message_box.h"
#include "platform/vcl/controls.h"

namespace apptest {
namespace {

std::vector<ShownBox> g_boxes;
std::function<void(const ShownBox&)> g_when_box_shows;
std::string g_home;
std::string g_log;
int g_log_count = 0;

class AppEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    char pattern[] = "/tmp/apptestXXXXXX";  // no "-" that could make "-s" or "-d"
    g_home = mkdtemp(pattern);
    setenv("HOME", g_home.c_str(), 1);
    // The XDG variables take precedence over HOME, so values inherited from the user's session
    // would lead out of the temporary folder.
    setenv("XDG_DATA_HOME", (g_home + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (g_home + "/config").c_str(), 1);
    // QApplication keeps references to argc and argv for its whole life, so they must outlast
    // SetUp.
    static int argc = 1;
    static char name[] = "app_test";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
    SetMessageBoxHook([](const std::string& text, const std::string& caption, uint32_t flags) {
      g_boxes.push_back({text, caption, flags});
      // The callback gets a reference into g_boxes; showing another box or calling TakeBoxes from
      // it can invalidate that reference.
      if (g_when_box_shows) g_when_box_shows(g_boxes.back());
      return SafeMessageBoxAnswer(flags);
    });
  }
  void TearDown() override {
    SetMessageBoxHook(nullptr);
    delete app_;
    // With an error code, remove_all reports failure without throwing out of the tear-down.
    std::error_code error;
    std::filesystem::remove_all(g_home, error);
  }

 private:
  QApplication* app_ = nullptr;
};

// The initialiser's side effect is what counts; googletest owns and deletes the environment.
[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new AppEnvironment);

}  // namespace

void WhenBoxShows(std::function<void(const ShownBox&)> look) { g_when_box_shows = std::move(look); }

std::vector<ShownBox> TakeBoxes() {
  std::vector<ShownBox> boxes;
  boxes.swap(g_boxes);
  return boxes;
}

const std::string& HomeDir() { return g_home; }

std::unique_ptr<ziptest::TempFile> MakeBook(
    const std::vector<std::pair<std::string, std::string>>& entries, uint16_t method) {
  ziptest::ArchiveWriter writer;
  for (const auto& [name, data] : entries) writer.Add(name, data, method);
  return std::make_unique<ziptest::TempFile>(writer.Build(), ".ovx");
}

std::unique_ptr<TfrmMain> NewMainWindow() {
  SetCommandLine(std::vector<std::string>{"bookreader"});
  return std::make_unique<TfrmMain>(nullptr);
}

void StartLog() {
  // A new name per call (log-1.txt, log-2.txt) keeps earlier lines out of LogLines.
  g_log = g_home + "/log-" + std::to_string(++g_log_count) + ".txt";
  LogFileName = g_log;
  LogEnabled = true;
}

std::vector<std::string> LogLines() {
  std::vector<std::string> lines;
  std::ifstream in(g_log, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    // Binary mode keeps the CR of a CR LF ending, so it is cut here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

void ClickControl(TControl* control) {
  QWidget* widget = control->Widget();
  const QPointF at(1, 1);
  QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  // On release the left button is the cause but no longer held, hence NoButton for the pressed
  // set.
  QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
  QApplication::sendEvent(widget, &release);
}

}  // namespace apptest
