// The fixture of the tests that play movies in the real player control: the application on a
// display of its own, the code image loaded, and a control shown at 320 x 240 whose commands
// are recorded. Without an X display every test skips.
//
//   class MyTest : public ShownPlayerTest {};
//   TEST_F(MyTest, X) { /* player, commands, log, Shot(), Page(), RunScript() */ }
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QVariant>
#include <QWebEngineScript>
#include <map>
#include <string>
#include <vector>

#include "platform/player/flash_player.h"

class QWebEnginePage;

class ShownPlayerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  // A fixture that adds to it returns at once when this skipped (IsSkipped()).
  void SetUp() override;
  void TearDown() override;

  QImage Shot();
  // The page of the control's web view; null before the view exists.
  QWebEnginePage* Page();
  // The script's value, run in the page's own world or in another; invalid when no answer came.
  QVariant RunScript(const QString& script, quint32 world = QWebEngineScript::MainWorld);

  TFlashPlayerControl* player = nullptr;
  std::map<std::string, std::string> commands;  // the last argument of each command
  std::vector<std::string> log;                 // every command as "name=argument", in order
};
