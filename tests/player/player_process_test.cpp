// The web engine as the player pack sets it up, with the real engine on a private X display:
// movies draw with WebGL on the engine's GPU thread while Qt itself draws without GL, and the
// page shows what they draw; a page nobody sees rests (frozen) and is active and shown again
// once its view is.
#include <gtest/gtest.h>

#include <QQuickWidget>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <map>
#include <string>

#include "platform/player/flash_player.h"
#include "tests/player/player_test_util.h"

namespace {

using State = QWebEnginePage::LifecycleState;

class PlayerProcessTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (StartTestApp()) LoadPlayerImage();
  }

  void SetUp() override {
    if (!StartTestApp()) GTEST_SKIP() << "no X display for the web engine";
    player = new TFlashPlayerControl(nullptr);
    player->Widget()->resize(320, 240);
    player->Widget()->show();
    player->OnFSCommand = [this](TObject*, const std::u16string& c, const std::u16string& a) {
      commands[Utf8(c)] = Utf8(a);
    };
    player->OnRendererChosen = [this](TObject*, const std::u16string& name) { renderer = Utf8(name); };
  }

  void TearDown() override { delete player; }

  // The probe movie played and shown.
  void PlayShown() {
    TStringStream movie(MakeProbeMovie(probe));
    player->PlayMovieStream(&movie);
    ASSERT_TRUE(WaitFor([&] { return commands.count("started") > 0; }));
    ASSERT_TRUE(WaitFor([&] { return ColorShare(Shot(), probe.box) > 0.15; }, 10000));
  }

  QImage Shot() { return player->Widget()->grab().toImage(); }
  QWebEnginePage* Page() {
    auto* view = player->Widget()->findChild<QWebEngineView*>();
    return view ? view->page() : nullptr;
  }

  TFlashPlayerControl* player = nullptr;
  TProbeMovie probe;
  std::map<std::string, std::string> commands;
  std::string renderer;
};

TEST_F(PlayerProcessTest, MoviesDrawWithWebGlWhileQtDrawsWithoutGl) {
  PlayShown();
  EXPECT_TRUE(WaitFor([&] { return !renderer.empty(); }, 10000));
  EXPECT_EQ(renderer, "wgpu-webgl");
  // The view's own scene is drawn by Qt Quick's software adaptation, not with GL.
  auto* scene = player->Widget()->findChild<QQuickWidget*>();
  ASSERT_NE(scene, nullptr);
  ASSERT_NE(scene->quickWindow()->rendererInterface(), nullptr);
  EXPECT_EQ(scene->quickWindow()->rendererInterface()->graphicsApi(), QSGRendererInterface::Software);
}

TEST_F(PlayerProcessTest, APageNobodySeesRestsAndComesBackWhenShown) {
  PlayShown();
  ASSERT_NE(Page(), nullptr);
  EXPECT_EQ(Page()->lifecycleState(), State::Active);
  const double shown = ColorShare(Shot(), probe.box);

  player->Widget()->hide();
  EXPECT_TRUE(WaitFor([&] { return Page()->lifecycleState() == State::Frozen; }, 10000));

  player->Widget()->show();
  EXPECT_TRUE(WaitFor([&] { return Page()->lifecycleState() == State::Active; }, 10000));
  EXPECT_TRUE(WaitFor([&] { return std::abs(ColorShare(Shot(), probe.box) - shown) < 0.01; }, 10000));
  // The movie goes on: it still takes keys.
  player->SendKeyMessage(0x100, 'A');
  EXPECT_TRUE(WaitFor([&] { return commands.count("keydown") > 0; }, 10000));
}

}  // namespace
