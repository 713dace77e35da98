/*
 * Checks message boxes, the exception box, the open dialog and the message pump, partly on real Qt
 * widgets and partly through hooks that answer in their place. The fixture makes sure the shared
 * QApplication exists before each test. Hooks and Application belong to the whole process, so
 * whatever a test installs must be removed again: the fixture does this for the message box hook,
 * the tests themselves for the other two. A call that opens a modal box blocks, so the code that
 * answers it is queued on a timer beforehand.
 */
#include "platform/vcl/dialogs.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QTimer>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/message_box.h"
#include "platform/rtl/message_queue.h"
#include "platform/vcl/forms.h"
#include "tests/vcl/gui_app.h"

namespace {

class DialogsTest : public ::testing::Test {
 protected:
  void SetUp() override { GuiApp(); }
  // Runs even after a failed ASSERT, so a hook that captured a test's locals by reference is never
  // called by a later test.
  void TearDown() override { SetMessageBoxHook(nullptr); }
};

TEST_F(DialogsTest, MessageBoxFlagsGiveButtonsIconAndDefault) {
  using B = QMessageBox;
  struct Case {
    uint32_t flags;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton default_button;
    QMessageBox::Icon icon;
  };
  // The flags combine a button set, an icon and a default position: MB_DEFBUTTON2 on Yes/No/Cancel
  // gives No, while a third default on the two-button Yes/No falls back to Yes.
  const Case kCases[] = {
      {MB_OK, B::Ok, B::Ok, B::NoIcon},
      {0x30, B::Ok, B::Ok, B::Warning},  // the not-a-book warning
      {MB_OKCANCEL | MB_ICONINFORMATION, B::Ok | B::Cancel, B::Ok, B::Information},
      {MB_ABORTRETRYIGNORE | MB_ICONERROR, B::Abort | B::Retry | B::Ignore, B::Abort, B::Critical},
      {MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2, B::Yes | B::No | B::Cancel, B::No, B::Question},
      {MB_YESNO | 0x200, B::Yes | B::No, B::Yes, B::NoIcon},  // no third button: the first
      {MB_RETRYCANCEL, B::Retry | B::Cancel, B::Retry, B::NoIcon},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.flags);
    EXPECT_EQ(MessageBoxButtons(c.flags), c.buttons);
    EXPECT_EQ(MessageBoxDefaultButton(c.flags), c.default_button);
    EXPECT_EQ(MessageBoxIcon(c.flags), c.icon);
  }
  EXPECT_EQ(MessageBoxAnswer(B::Yes, MB_YESNO), IDYES);
  EXPECT_EQ(MessageBoxAnswer(B::Retry, MB_RETRYCANCEL), IDRETRY);
  // NoButton means that the box went away without a press. The answer is then IDCANCEL if the set
  // has a Cancel button, and IDNO for plain Yes/No.
  EXPECT_EQ(MessageBoxAnswer(B::NoButton, MB_YESNOCANCEL), IDCANCEL);
  EXPECT_EQ(MessageBoxAnswer(B::NoButton, MB_YESNO), IDNO);
}

TEST_F(DialogsTest, QtBoxAnswersWithTheWindowsCode) {
  InstallQtMessageBoxes();
  struct Case {
    QMessageBox::StandardButton press;
    int answer;
  };
  for (const Case& c : {Case{QMessageBox::No, IDNO}, Case{QMessageBox::Yes, IDYES}}) {
    SCOPED_TRACE(c.answer);
    std::string title;
    // The timer fires inside the event loop that MessageBox runs, when the box is already the
    // active modal widget.
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      title = box->windowTitle().toStdString();
      box->button(c.press)->click();
    });
    EXPECT_EQ(MessageBox("Overwrite?", "Confirm", MB_YESNO | MB_ICONQUESTION), c.answer);
    EXPECT_EQ(title, "Confirm");
  }
}

// A short message must not cut the box's title: the title bar shows the whole title beside the
// window manager's buttons.
TEST_F(DialogsTest, QtBoxIsWideEnoughForItsTitle) {
  InstallQtMessageBoxes();
  for (const char* title : {"Vantro Reader", "Not the VantroBook file"}) {
    SCOPED_TRACE(title);
    int width = 0, needed = 0;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      width = box->width();
      needed = QFontMetrics(box->font()).horizontalAdvance(box->windowTitle()) + 150;
      box->button(QMessageBox::Ok)->click();
    });
    // The text is a single letter, so the width needed for the title cannot come from the message.
    MessageBox("x", title, MB_OK | MB_ICONERROR);
    EXPECT_GE(width, needed);
  }
}

TEST_F(DialogsTest, StandardExceptionBoxEndsTheMessageWithAStop) {
  std::vector<std::string> shown;
  SetMessageBoxHook([&](const std::string& text, const std::string& caption, uint32_t flags) {
    // Joining the three arguments lets one comparison check caption, text, flags and the order of
    // the calls; the trailing 16 is MB_OK with MB_ICONERROR.
    shown.push_back(caption + "|" + text + "|" + std::to_string(flags));
    return IDOK;
  });
  Application->SetTitle("Reader");
  Application->HandleException(EFOpenError("Cannot open file \"/x.ovx\". No such file or directory"));
  Application->HandleException(Exception("Invalid index."));
  Application->HandleException(Exception("Done!"));
  // Only the first message gains a stop, since the others already end in "." or "!".
  EXPECT_EQ(shown, (std::vector<std::string>{
                       "Reader|Cannot open file \"/x.ovx\". No such file or directory.|16",
                       "Reader|Invalid index.|16", "Reader|Done!|16"}));
}

TEST_F(DialogsTest, FilterBecomesQtNameFilters) {
  // "*.*" must become "*", because Qt would otherwise match just names with a dot; an empty
  // pattern also means every file, but an empty filter stays empty.
  const std::pair<const char*, const char*> kCases[] = {
      {"Vantro Book Files|*.zip;*.ovx|All Files|*.*", "Vantro Book Files (*.zip *.ovx);;All Files (*)"},
      {"Text|*.txt", "Text (*.txt)"},
      {"Odd|", "Odd (*)"},
      {"", ""},
  };
  for (const auto& [filter, qt] : kCases) {
    SCOPED_TRACE(filter);
    EXPECT_EQ(FilterToQt(filter).toStdString(), qt);
  }
}

TEST_F(DialogsTest, OpenDialogHookAnswersExecute) {
  TOpenDialog dialog(nullptr);
  dialog.SetFileName("vantrobook.ovx");
  SetOpenDialogHook([](TOpenDialog& d) {
    EXPECT_EQ(d.FileName(), "vantrobook.ovx");
    d.SetFileName("/books/chosen.ovx");
    return true;
  });
  EXPECT_TRUE(dialog.Execute());
  EXPECT_EQ(dialog.FileName(), "/books/chosen.ovx");
  // A false result stands for a cancelled dialog.
  SetOpenDialogHook([](TOpenDialog&) { return false; });
  EXPECT_FALSE(dialog.Execute());
  SetOpenDialogHook(nullptr);
}

TEST_F(DialogsTest, PumpHookRunsQtEventsAndReportsTermination) {
  Application->Initialize();
  bool ran = false;
  QTimer::singleShot(0, [&] { ran = true; });
  // One pump call must deliver the waiting timer event and still report that the program goes on.
  EXPECT_FALSE(PumpPendingMessages());
  EXPECT_TRUE(ran);
  Application->Terminate();
  EXPECT_TRUE(PumpPendingMessages());
  SetPumpHook(nullptr);
}

}  // namespace
