/*
 * Carries a player control through each test: shown before the body runs, its commands recorded as
 * the event loop delivers them, and deleted afterwards.
 */
#include "tests/player/shown_player_test.h"

#include <QWebEnginePage>
#include <QWebEngineView>
#include <memory>
#include <utility>

#include "tests/player/player_test_util.h"

void ShownPlayerTest::SetUpTestSuite() {
  if (StartTestApp()) LoadPlayerImage();
}

void ShownPlayerTest::SetUp() {
  // A skip here leaves player null; TearDown still runs, and deleting null does nothing.
  if (!StartTestApp()) GTEST_SKIP() << "no X display for the web engine";
  player = new TFlashPlayerControl(nullptr);
  player->Widget()->resize(320, 240);
  player->Widget()->show();
  player->OnFSCommand = [this](TObject* sender, const std::u16string& c, const std::u16string& a) {
    EXPECT_EQ(sender, player);
    // A repeated command overwrites its entry here, while the log keeps both.
    commands[Utf8(c)] = Utf8(a);
    log.push_back(Utf8(c) + "=" + Utf8(a));
  };
}

void ShownPlayerTest::TearDown() { delete player; }

QImage ShownPlayerTest::Shot() { return player->Widget()->grab().toImage(); }

QWebEnginePage* ShownPlayerTest::Page() {
  auto* view = player->Widget()->findChild<QWebEngineView*>();
  return view ? view->page() : nullptr;
}

// Turns the asynchronous call into a waiting one, for at most 10 seconds.
QVariant ShownPlayerTest::RunScript(const QString& script, quint32 world) {
  QWebEnginePage* page = Page();
  if (page == nullptr) return {};
  // Shared with the callback, which may still come after the wait has given up.
  auto answer = std::make_shared<std::pair<bool, QVariant>>();
  page->runJavaScript(script, world, [answer](const QVariant& v) { *answer = {true, v}; });
  WaitFor([&] { return answer->first; }, 10000);
  return answer->second;
}
