// A program may end with its player control still alive (a main window that is never freed):
// the application object's end must then take the page down before the web engine, without a
// crash or the engine's complaint. Run in a child process, since it ends the application.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/player/flash_player.h"
#include "tests/player/player_test_util.h"
#include "tests/player/xvfb_display.h"

namespace {

constexpr char kChildVariable[] = "PLAYER_SHUTDOWN_CHILD";

// The child's part: play a movie, leave the event loop, and end the application object while
// the control lives on.
int RunChild() {
  static int argc = 1;
  static char name[] = "player_shutdown_child";
  static char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  LoadPlayerImage();
  auto* player = new TFlashPlayerControl(nullptr);
  player->Widget()->resize(320, 240);
  player->Widget()->show();
  bool started = false;
  player->OnFSCommand = [&](TObject*, const std::u16string&, const std::u16string&) { started = true; };
  TStringStream movie(MakeProbeMovie(TProbeMovie{}));
  player->PlayMovieStream(&movie);
  WaitFor([&] { return started; });
  std::fprintf(stderr, started ? "child: movie started\n" : "child: movie did not start\n");
  return started ? 0 : 3;  // the control is left alive on purpose
}

TEST(PlayerShutdownTest, ApplicationEndsCleanlyWhileAControlLives) {
  if (std::getenv(kChildVariable)) {
    // Inside the child: the result is its exit status.
    std::exit(RunChild());
  }
  if (!EnsureXDisplay()) GTEST_SKIP() << "no X display for the web engine";
  const std::string out = ::testing::TempDir() + "player_shutdown_child.txt";
  const std::string command = std::string(kChildVariable) + "=1 /proc/" + std::to_string(getpid()) +
                              "/exe --gtest_filter=PlayerShutdownTest.* > " + out + " 2>&1";
  int status = std::system(command.c_str());
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  ASSERT_TRUE(WIFEXITED(status)) << text.str();
  EXPECT_EQ(WEXITSTATUS(status), 0) << text.str();
  EXPECT_NE(text.str().find("child: movie started"), std::string::npos) << text.str();
  EXPECT_EQ(text.str().find("Expect troubles"), std::string::npos) << text.str();
}

}  // namespace
