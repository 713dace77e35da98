// The window's frame changes (fullscreen in and out) in the real program under a virtual X
// server with a window manager: the movie keeps the keyboard, with each key as pressed (Shift,
// location, case), and the window comes back exactly where it was.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <QProcess>
#include <gtest/gtest.h>

#include "tests/app/program_runner.h"
#include "tools/zip_writer.h"

namespace {

namespace fs = std::filesystem;
using apptest::ReadFile;
using apptest::WaitFor;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class FrameChangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!apptest::ProgramPath()) GTEST_SKIP() << "the program is not built in this tree";
    const char* source = std::getenv("READER_SOURCE_DIR");
    movie_ = std::string(source != nullptr ? source : ".") + "/../shared/movies/avm2-key_input_location";
    if (!fs::exists(movie_ + "/test.swf")) GTEST_SKIP() << "../shared/movies is not here";
    display_ = apptest::VirtualDisplay::Start();
    if (!display_) GTEST_SKIP() << "Xvfb is not installed";
  }
  void TearDown() override {
    if (!process_) return;
    process_->kill();
    process_->waitForFinished(5000);
  }

  std::string X(const QStringList& args) { return apptest::XTool(display_->Name(), "xdotool", args); }
  std::string ErrorOutput() { return ReadFile(box_.Dir() + "/stderr.txt"); }

  // Starts the key movie as a book, with the player's debug and trace lines on, and waits until
  // the movie has the keyboard focus.
  bool StartKeyMovie() {
    const std::string swf = ReadFile(movie_ + "/test.swf");
    const std::string book = box_.Dir() + "/keys.ovx";
    if (!WriteBytesToFile(book, BuildZipArchive({{"book.swf", std::vector<uint8_t>(swf.begin(), swf.end())},
                                                 {"files/config.xml", {'<', 'b', '/', '>'}}}))) {
      return false;
    }
    caption_ = book + "  ";
    process_ = std::make_unique<QProcess>();
    QProcessEnvironment env = box_.Environment(display_->Name());
    env.insert("QT_LOGGING_RULES", "reader.player.debug=true\nreader.player.trace.info=true");
    env.insert("QT_MESSAGE_PATTERN", "%{category}: %{message}");
    process_->setProcessEnvironment(env);
    process_->setStandardErrorFile(QString::fromStdString(box_.Dir() + "/stderr.txt"));
    process_->start(QString::fromStdString(box_.Exe()), {QString::fromStdString("-s" + book)});
    return process_->waitForStarted(10000) &&
           WaitFor([&] { return ErrorOutput().find("the movie has the keyboard focus") != std::string::npos; },
                   std::chrono::seconds(40));
  }

  std::vector<int> Area() { return apptest::ClientArea(display_->Name(), caption_); }
  // The window manager has framed the window (or taken its frame) and given it the keyboard.
  bool Active() { return apptest::IsActive(display_->Name(), caption_); }

  // Options > Fullscreen with the mouse (Alt would be a key of the movie's too).
  void FullscreenFromTheMenu() {
    const std::vector<int> area = Area();
    ASSERT_EQ(area.size(), 4u);
    X({"mousemove", QString::number(area[0] + 60), QString::number(area[1] + 8), "click", "1"});
    // The menu is a window of the program's own, without a name.
    auto windows = [&] { return Lines(X({"search", "--onlyvisible", "--class", "bookreader"})).size(); };
    ASSERT_TRUE(WaitFor([&] { return windows() == 2; }, std::chrono::seconds(10))) << "the Options menu does not open";
    X({"mousemove", QString::number(area[0] + 80), QString::number(area[1] + 31), "click", "1"});
  }

  // The movie's key events of input.json, pressed on the X server; its trace must end in
  // output.txt exactly (keys pressed before, such as Escape, print before it). Num Lock is on
  // before, off after. X key codes: a, Shift_L, Shift_R, Control_L, Control_R, Alt_L, KP_1,
  // Num_Lock, KP_1 again (now KP_End).
  void KeysReachTheMovieAsPressed(const char* when) {
    const std::vector<std::string> expected = Lines(ReadFile(movie_ + "/output.txt"));
    X({"key", "38", "50", "62", "37", "105", "64", "87", "77", "87"});
    std::vector<std::string> seen;
    const bool ok = WaitFor(
        [&] {
          seen = apptest::TraceLines(ErrorOutput());
          return seen.size() >= expected.size() &&
                 std::equal(expected.begin(), expected.end(), seen.end() - static_cast<long>(expected.size()));
        },
        std::chrono::seconds(20));
    if (!ok) {
      const size_t from = seen.size() > expected.size() + 14 ? seen.size() - expected.size() - 14 : 0;
      ADD_FAILURE() << when << ": the movie's last lines\n"
                    << testing::PrintToString(std::vector<std::string>(seen.begin() + static_cast<long>(from), seen.end()));
    }
  }

  apptest::Sandbox box_;
  std::unique_ptr<apptest::VirtualDisplay> display_;
  std::unique_ptr<QProcess> process_;
  std::string movie_;
  std::string caption_;
};

TEST_F(FrameChangeTest, KeysAndPlaceSurviveFullscreenInAndOut) {
  X({"key", "77"});  // the fresh server starts with Num Lock off; the movie's first keypad key is a digit
  ASSERT_TRUE(StartKeyMovie()) << ErrorOutput();
  ASSERT_TRUE(WaitFor([&] { return Active(); }, std::chrono::seconds(30)));
  const std::vector<int> windowed = Area();
  ASSERT_EQ(windowed.size(), 4u);
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    if (round > 1) X({"key", "77"});  // Num Lock on again
    FullscreenFromTheMenu();
    ASSERT_TRUE(WaitFor([&] { return Area() == std::vector<int>{0, 0, 1280, 1024} && Active(); },
                        std::chrono::seconds(30)))
        << testing::PrintToString(Area());
    KeysReachTheMovieAsPressed("fullscreen");

    X({"key", "77", "Escape"});
    // Back in its frame, and exactly where it was.
    EXPECT_TRUE(WaitFor([&] { return Area() == windowed && Active(); }, std::chrono::seconds(30)))
        << testing::PrintToString(Area()) << " after, " << testing::PrintToString(windowed) << " before";
    KeysReachTheMovieAsPressed("back in the window");
  }
}

}  // namespace
