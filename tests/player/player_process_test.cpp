// The web engine as the player pack sets it up, with the real engine on a private X display:
// movies draw with WebGL on the engine's GPU thread while Qt itself draws without GL, and the
// page shows what they draw; a page nobody sees rests (frozen) unless it sounds, and is active
// and shown again once its view is.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <map>
#include <string>

#include "platform/player/flash_player.h"
#include "tests/player/player_test_util.h"
#include "tests/player/shown_player_test.h"

namespace {

using State = QWebEnginePage::LifecycleState;

class PlayerProcessTest : public ShownPlayerTest {
 protected:
  void SetUp() override {
    ShownPlayerTest::SetUp();
    if (IsSkipped()) return;
    player->OnRendererChosen = [this](TObject*, const std::u16string& name) { renderer = Utf8(name); };
  }

  // The probe movie played and shown.
  void PlayShown() {
    TStringStream movie(MakeProbeMovie(probe));
    player->PlayMovieStream(&movie);
    ASSERT_TRUE(WaitFor([&] { return commands.count("started") > 0; }));
    ASSERT_TRUE(WaitFor([&] { return ColorShare(Shot(), probe.box) > 0.15; }, 10000));
  }

  TProbeMovie probe;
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

// Hidden, a page that sounds goes on sounding, as a hidden browser tab does: it is not frozen,
// the engine hears its output, and its audio clock runs on. Once the movie has been silent for
// a minute (a pause before its next sound is no end) the page rests; shown again it is active
// and shows the movie.
TEST_F(PlayerProcessTest, AHiddenPageGoesOnSoundingAndRestsWhenItFallsSilent) {
  ASSERT_NE(Page(), nullptr);
  // The page's audio clocks, from the contexts the engine makes for the movie.
  ASSERT_TRUE(WaitFor([&] { return RunScript(QStringLiteral("!!window.playerBridge")).toBool(); }));
  RunScript(QStringLiteral("window.audioClocks = [];"
                     "window.AudioContext = class extends window.AudioContext {"
                     "  constructor(o) { super(o); audioClocks.push(this); } };"));
  const auto clock = [&] {
    const QVariant t = RunScript(QStringLiteral("audioClocks.length ? audioClocks[0].currentTime : -1"));
    return t.isValid() ? t.toDouble() : -1;
  };
  probe.sounding = true;
  PlayShown();
  ASSERT_TRUE(WaitFor([&] { return clock() >= 0; })) << "the movie's sound plays through no audio context";
  // Without any output the engine falls back to a silent one of its own and still hears what
  // the page plays; a build without that has no audio path to test.
  if (!WaitFor([&] { return Page()->recentlyAudible(); }))
    GTEST_SKIP() << "the web engine hears nothing the page plays: no audio output path here";

  player->Widget()->hide();
  ASSERT_TRUE(WaitFor([&] { return !Page()->isVisible(); }));
  const double hidden_at = clock();
  bool stayed_active = true;
  EXPECT_TRUE(WaitFor([&] {
    stayed_active = stayed_active && Page()->lifecycleState() == State::Active;
    return !stayed_active || clock() > hidden_at + 3;
  }));
  EXPECT_TRUE(stayed_active);
  EXPECT_TRUE(Page()->recentlyAudible());

  // A key makes the movie stop every sound.
  player->SendKeyMessage(0x100, 'A');
  ASSERT_TRUE(WaitFor([&] { return !Page()->recentlyAudible(); }));
  QElapsedTimer silent;
  silent.start();
  EXPECT_EQ(Page()->lifecycleState(), State::Active);
  EXPECT_TRUE(WaitFor([&] { return Page()->lifecycleState() == State::Frozen; }, 120000));
  EXPECT_GT(silent.elapsed(), 50000);

  player->Widget()->show();
  EXPECT_TRUE(WaitFor([&] { return Page()->lifecycleState() == State::Active; }, 10000));
  EXPECT_TRUE(WaitFor([&] { return ColorShare(Shot(), probe.box) > 0.15; }, 10000));
}

}  // namespace
