// The about box: its layout, the version text written after the language file, its two product
// links, and closing through Quit by Enter and Escape.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/about_box.h"
#include "app/app_paths.h"
#include "app/locale_edition.h"
#include "app/main_form.h"
#include "app/start_page.h"
#include "platform/shell/version_info.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/menus.h"
#include "platform/vcl/stdctrls.h"
#include "tests/app/app_test_env.h"
#include "tests/app/edition_test_env.h"

namespace {

namespace fs = std::filesystem;

// sendEvent delivers on the spot, so the press is fully handled, modal result included, before the
// release goes out. The release goes to the same pointer, so the widget must survive its own key
// press.
void PressKey(QWidget* widget, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
  QApplication::sendEvent(widget, &release);
}

// Runs while_shown once the box is up; a box that does not close ends the showing as mrAbort,
// so a fault fails the test instead of hanging it.
void WhileShown(std::function<void()> while_shown) {
  // A zero timer waits for a running event loop, here the one inside ShowModal. WhileShown must
  // therefore be called before the blocking call that shows the box, and callers may capture
  // locals by reference because that call returns only after the box has closed.
  QTimer::singleShot(0, [while_shown] { while_shown(); });
  // This timer is not cancelled when the box closes in time, hence the look at frmAbout at the
  // moment it fires.
  QTimer::singleShot(5000, [] {
    if (frmAbout != nullptr) frmAbout->SetModalResult(mrAbort);
  });
}

class AboutBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseStandardEdition();
  }
  // The version reader and the edition are globals that outlive a test. Restoring them here rather
  // than in the test bodies also covers a test that stops early at a failed ASSERT.
  void TearDown() override {
    SetVersionReader(nullptr);
    UseStandardEdition();
  }
  // Built anew with the fixture, so each test starts with no recorded targets.
  apptest::OpenedTargets opened_;
};

TEST_F(AboutBoxTest, Layout) {
  TfrmAbout about(nullptr);
  EXPECT_EQ(about.Name(), "frmAbout");
  EXPECT_EQ(about.BorderStyle(), bsNone);
  EXPECT_EQ(about.ClientWidth(), 497);
  EXPECT_EQ(about.ClientHeight(), 369);
  EXPECT_EQ(about.Position(), poScreenCenter);
  EXPECT_EQ(about.Caption(), "About");
  EXPECT_EQ(about.Image1->Picture()->Width(), 500);
  EXPECT_EQ(about.Image1->Picture()->Height(), 370);
  EXPECT_TRUE(about.bQuit->Default());
  EXPECT_TRUE(about.bQuit->Cancel());
  EXPECT_EQ(about.bQuit->Left(), 392);
  EXPECT_EQ(about.bQuit->Top(), 334);
  EXPECT_EQ(about.bQuit->Width(), 75);
  EXPECT_EQ(about.bQuit->Height(), 25);
  // The caption is right-justified, so its right edge is what must hold: 455, four pixels before
  // the number at 459.
  EXPECT_EQ(about.lVersion->Left() + about.lVersion->Width(), 455);
  EXPECT_EQ(about.lblVersion->Left(), 459);
  EXPECT_EQ(about.lVersion->Alignment(), taRightJustify);
  for (TLabel* link : {about.Label5, about.Label3, about.lblURL}) {
    SCOPED_TRACE(link->Name());
    EXPECT_EQ(link->Cursor(), crHandPoint);
    EXPECT_EQ(link->Font()->Color(), clBlue);
    // A bit test, so further font styles beside underline would pass.
    EXPECT_TRUE(link->Font()->Style() & fsUnderline);
  }
  for (TLabel* label : {about.lVersion, about.lblVersion, about.lblUnReg, about.Label5,
                        about.Label1, about.Label3, about.Label2, about.lCopyright, about.lblURL}) {
    EXPECT_TRUE(label->Transparent()) << label->Name();
  }
  EXPECT_LT(about.lCopyright->Left() + about.lCopyright->Width(), about.lblURL->Left());
}

TEST_F(AboutBoxTest, ProductLinksOpenFixedPagesAndTheAddressDoesNothing) {
  UseChineseLinkSettings();  // the about box's links do not follow the edition
  TfrmAbout about(nullptr);
  about.Label5->Click();
  about.Label3->Click();
  about.lblURL->Click();
  // Exactly two targets, in click order: the third click must add nothing.
  EXPECT_EQ(opened_.Targets, (std::vector<std::string>{kProductPageUrl, kProfessionalPageUrl}));
  // Shows that the edition did change the variable; if both were equal, the check above could not
  // tell the fixed address from the edition's.
  EXPECT_NE(ProductPageUrl, kProductPageUrl);
}

TEST_F(AboutBoxTest, EnterAndEscapeCloseThroughQuit) {
  for (int key : {Qt::Key_Return, Qt::Key_Escape}) {
    SCOPED_TRACE(key);
    TfrmAbout about(nullptr);
    // The key goes to the form's widget, not to the button, so it reaches Quit through its Default
    // and Cancel settings. A fresh box per key keeps the first modal result out of the second
    // round.
    WhileShown([&about, key] { PressKey(about.Widget(), key); });
    EXPECT_EQ(about.ShowModal(), mrOk) << "mrOk comes from Quit; Close alone would give mrCancel";
    EXPECT_FALSE(about.Visible());
  }
}

TEST_F(AboutBoxTest, AboutFromTheStartPageIsModalAndFreedAfter) {
  auto form = apptest::NewMainWindow();
  form->ShowStartPage();
  TfrmAbout* shown = nullptr;
  std::string version;
  WhileShown([&] {
    shown = frmAbout;
    if (frmAbout == nullptr) return;
    EXPECT_TRUE(frmAbout->Modal());
    // Copied while the box is up, because its labels are gone once the click below returns. For
    // the same reason shown is later compared with nullptr but not dereferenced.
    version = frmAbout->lblVersion->Caption();
    apptest::SaveScreenshot(frmAbout->Widget(), "about_en.png");
    frmAbout->bQuit->Click();
  });
  form->FrameStartup1->Label19->Click();
  EXPECT_NE(shown, nullptr);
  EXPECT_EQ(frmAbout, nullptr);
  EXPECT_EQ(version, GetVersionString());
}

// A language file whose entry the box cannot apply fails its showing; from the menu as from the
// start page, that is the standard error box, and the program goes on.
TEST_F(AboutBoxTest, ALanguageFileTheBoxCannotApplyIsReported) {
  const std::string file = apptest::HomeDir() + "/bad-about.lng";
  // The temporary stream closes at the end of this statement, so the file is complete before
  // anything reads it.
  std::ofstream(file, std::ios::binary) << "[frmAbout]\r\nbQuit.Tag=abc\r\n";
  auto form = apptest::NewMainWindow();
  form->ShowStartPage();
  // Set after the window and its start page are built, so that those steps run before the bad file
  // is named.
  LanguageFileName = file;
  // Drops boxes recorded so far; the count of one below then belongs to the click alone.
  apptest::TakeBoxes();
  const std::pair<const char*, std::function<void()>> kWays[] = {
      {"Help > About", [&] { form->About1->QtAction()->trigger(); }},
      {"the start page's link", [&] { apptest::ClickControl(form->FrameStartup1->Label19); }},
  };
  for (const auto& [way, click] : kWays) {
    SCOPED_TRACE(way);
    // Matters when the box opens in spite of the bad entry: it is closed at once, and the missing
    // error box fails the test.
    WhileShown([] {
      if (frmAbout != nullptr) frmAbout->SetModalResult(mrOk);
    });
    click();
    const std::vector<apptest::ShownBox> boxes = apptest::TakeBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].Text.find("abc"), std::string::npos) << boxes[0].Text;
    EXPECT_EQ(frmAbout, nullptr);
  }
}

TEST_F(AboutBoxTest, TheVersionIsWrittenAfterTheLanguageFile) {
  const std::string temp = apptest::HomeDir() + "/tmp-about";
  fs::create_directories(temp);
  // Both variables must be in place before ApplyLocaleEdition runs, and they hold until the test
  // ends.
  apptest::ScopedEnv temp_dir("XDG_RUNTIME_DIR", temp);
  apptest::ScopedEnv locale("LC_ALL", "zh_CN.UTF-8");
  auto form = apptest::NewMainWindow();
  form->ApplyLocaleEdition();

  struct Case {
    const char* name;
    TVersionReader reader;
    std::string expected;
  };
  // A reader's outcome decides the text: 2, 5, 7, 0 with the flag set gives "2.5.7 Beta", without
  // the fourth number. A reader returning false gives zeros and a trailing space, and one that
  // throws gives "INVALID".
  const Case kCases[] = {
      {"the build's version", nullptr, GetVersionString()},
      {"a pre-release",
       [](TFileVersion& v) {
         v = TFileVersion{2, 5, 7, 0, true};
         return true;
       },
       "2.5.7 Beta"},
      {"no version information", [](TFileVersion&) { return false; }, "0.0.0 "},
      {"reading the version fails",
       [](TFileVersion&) -> bool { throw std::runtime_error("no resource"); }, "INVALID"},
  };
  // Measured on a box whose FormShow has not run, and which is destroyed before the loop starts.
  const int version_right = [] {
    TfrmAbout english(nullptr);
    return english.lVersion->Left() + english.lVersion->Width();
  }();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SetVersionReader(c.reader);
    TfrmAbout about(nullptr);
    // Called directly, so the show handler's work can be checked without a modal loop.
    about.FormShow(&about);
    EXPECT_EQ(about.lblVersion->Caption(), c.expected) << "not the file's 1.0.0";
    EXPECT_EQ(about.Caption(), "关于");
    EXPECT_EQ(about.bQuit->Caption(), "退出");
    EXPECT_EQ(about.lVersion->Caption(), "版本：");
    // Left has to move as the width changes: with a right edge of 455, a caption 40 wide starts at
    // 415 and one 50 wide at 405.
    EXPECT_EQ(about.lVersion->Left() + about.lVersion->Width(), version_right)
        << "the translated caption still ends where the English one did";
    for (TLabel* blank : {about.Label5, about.Label3, about.Label1, about.Label2}) {
      EXPECT_EQ(blank->Caption(), "") << blank->Name();
    }
  }
  // The last case left a throwing reader in place; the real showing below uses the build's version
  // again.
  SetVersionReader(nullptr);

  TfrmAbout* shown = nullptr;
  WhileShown([&] {
    shown = frmAbout;
    if (frmAbout == nullptr) return;
    apptest::SaveScreenshot(frmAbout->Widget(), "about_zh.png");
    PressKey(frmAbout->Widget(), Qt::Key_Escape);
  });
  form->About1Click(nullptr);
  // Without this, a box that did not appear would go unnoticed, since the callback just returns on
  // nullptr.
  EXPECT_NE(shown, nullptr);
}

}  // namespace
