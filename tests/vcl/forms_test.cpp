/*
 * Checks forms and their controls against the Qt widgets beneath them: layout, ownership, keys,
 * modal results, menus and window states. The tests drive the widgets with QTest events or direct
 * calls and compare what the handlers recorded with the state that both the form and its widget
 * report. Application and Screen are shared by the whole process, so a test that hands Application
 * a form or a handler takes it back before its locals die. Blocking calls such as ShowModal and
 * Run get their ending queued on a timer first, and window changes are followed by processEvents
 * so that Qt can deliver them.
 */
#include "platform/vcl/forms.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QTest>
#include <QTimer>

#include "platform/rtl/exceptions.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/menus.h"
#include "platform/vcl/stdctrls.h"
#include "tests/vcl/gui_app.h"

namespace {

class FormsTest : public ::testing::Test {
 protected:
  void SetUp() override { GuiApp(); }
};

TEST_F(FormsTest, AlignedChildrenShareTheClientAreaInOrder) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 400, 300);
  auto make = [&form](TAlign align, int w, int h) {
    auto* p = new TPanel(&form);
    p->SetBevelOuter(bvNone);
    p->SetBounds(0, 0, w, h);
    p->SetParent(&form);
    p->SetAlign(align);
    return p;
  };
  // Left is created after client, yet the client panel must get what remains after the other four:
  // 300 - 50 - 40 = 210 high and 400 - 30 - 100 = 270 wide.
  TPanel* top = make(alTop, 10, 50);
  TPanel* bottom = make(alBottom, 10, 40);
  TPanel* right = make(alRight, 100, 10);
  TPanel* client = make(alClient, 1, 1);
  TPanel* left = make(alLeft, 30, 10);
  struct Case {
    const char* name;
    TPanel* panel;
    int left, top, width, height;
  };
  const Case kCases[] = {
      {"top", top, 0, 0, 400, 50},        {"bottom", bottom, 0, 260, 400, 40},
      {"left", left, 0, 50, 30, 210},     {"right", right, 300, 50, 100, 210},
      {"client", client, 30, 50, 270, 210},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.panel->Left(), c.left);
    EXPECT_EQ(c.panel->Top(), c.top);
    EXPECT_EQ(c.panel->Width(), c.width);
    EXPECT_EQ(c.panel->Height(), c.height);
    // The control's own numbers could be right while the widget was never moved, so the Qt
    // geometry is compared as well.
    EXPECT_EQ(c.panel->Widget()->geometry(), QRect(c.left, c.top, c.width, c.height));
  }
  // Resizing the window realigns; hiding a control gives its room to the others.
  form.SetBounds(0, 0, 500, 300);
  top->SetVisible(false);
  // The new width less the side panels is 500 - 100 - 30 = 370; without the top panel the height
  // is 300 - 40 = 260.
  EXPECT_EQ(client->Width(), 370);
  EXPECT_EQ(client->Top(), 0);
  EXPECT_EQ(client->Height(), 260);
}

TEST_F(FormsTest, FreeingAParentFreesTheControlsOnIt) {
  // Made on the heap because the test itself deletes it and then looks at what went with it.
  auto* form = new TForm(nullptr);
  auto* frame = new TFrame(nullptr);  // no owner: only its parent frees it
  frame->SetParent(form);
  auto* label = new TLabel(frame);
  label->SetParent(frame);
  bool frame_freed = false;
  bool label_freed = false;
  // After the delete the pointers dangle, so the destroyed signals set flags that outlive the
  // objects.
  QObject::connect(frame, &QObject::destroyed, [&] { frame_freed = true; });
  QObject::connect(label, &QObject::destroyed, [&] { label_freed = true; });
  delete form;
  EXPECT_TRUE(frame_freed);
  EXPECT_TRUE(label_freed);
}

TEST_F(FormsTest, KeysReachTheFocusedFormAsVirtualKeys) {
  TForm form(nullptr);
  std::vector<std::string> seen;
  form.OnKeyDown = [&](TObject*, uint16_t& key, TShiftState shift) {
    seen.push_back("down " + std::to_string(key) + ((shift & ssCtrl) ? " ctrl" : ""));
  };
  form.OnKeyPress = [&](TObject*, char& key) { seen.push_back("press " + std::to_string(int(key))); };
  form.OnKeyUp = [&](TObject*, uint16_t& key, TShiftState) { seen.push_back("up " + std::to_string(key)); };
  form.Show();
  QWidget* w = form.Widget();
  QTest::keyClick(w, Qt::Key_Escape);
  QTest::keyClick(w, Qt::Key_F11);
  QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
  // Escape carries a character and so gives a press between down and up, while F11 has none. With
  // Ctrl+A the modifier's own key 17 goes down first and up last, and the press carries the
  // control character 1 rather than 'A'.
  const std::vector<std::string> expected = {"down 27",      "press 27",     "up 27",   "down 122",
                                             "up 122",       "down 17 ctrl", "down 65 ctrl", "press 1",
                                             "up 65",        "up 17"};
  EXPECT_EQ(seen, expected);

  // A handler that zeroes the key consumes it: no key press follows.
  seen.clear();
  // OnKeyPress still records, so a press that slipped through would show up in seen.
  form.OnKeyDown = [&](TObject*, uint16_t& key, TShiftState) { key = 0; };
  QTest::keyClick(w, Qt::Key_Escape);
  EXPECT_EQ(seen, std::vector<std::string>{"up 27"});
}

TEST_F(FormsTest, KeysOfAFocusedChildDoNotReachTheForm) {
  TForm form(nullptr);
  auto* button = new TButton(&form);
  button->SetParent(&form);
  int form_keys = 0;
  form.OnKeyDown = [&](TObject*, uint16_t&, TShiftState) { ++form_keys; };
  form.Show();
  QApplication::setActiveWindow(form.Widget());
  button->SetFocus();
  // Without the focus on the button the count of zero below would prove nothing, so the test stops
  // here if the focus did not move.
  ASSERT_EQ(QApplication::focusWidget(), button->Widget());
  QTest::keyClick(button->Widget(), Qt::Key_Escape);
  EXPECT_EQ(form_keys, 0);
}

// OnShortCut sees every key pressed in the window first, whichever control has the focus; a key
// it handles goes no further.
TEST_F(FormsTest, EveryKeyOfTheWindowReachesOnShortCutFirst) {
  TForm form(nullptr);
  auto* button = new TButton(&form);
  button->SetParent(&form);
  std::vector<uint16_t> shortcuts;
  int form_keys = 0, button_keys = 0;
  bool handle = false;
  form.OnShortCut = [&](uint16_t key, TShiftState, bool& handled) {
    shortcuts.push_back(key);
    // The flag lets one handler first pass a key on and later swallow it.
    handled = handle;
  };
  form.OnKeyDown = [&](TObject*, uint16_t&, TShiftState) { ++form_keys; };
  button->OnKeyDown = [&](TObject*, uint16_t&, TShiftState) { ++button_keys; };
  form.Show();
  QApplication::setActiveWindow(form.Widget());
  button->SetFocus();
  // Sending keys to the window instead of a widget makes Qt choose the receiver, as it does for
  // real key presses. The handle exists only once the form's native window has been created, hence
  // after Show.
  QWindow* window = form.Widget()->windowHandle();
  ASSERT_NE(window, nullptr);
  QTest::keyClick(window, Qt::Key_A);
  EXPECT_EQ(shortcuts, std::vector<uint16_t>{0x41});
  EXPECT_EQ(button_keys, 1);
  EXPECT_EQ(form_keys, 0) << "the form's own key events stay for its own focus";
  handle = true;
  QTest::keyClick(window, Qt::Key_B);
  EXPECT_EQ(shortcuts, (std::vector<uint16_t>{0x41, 0x42}));
  // B reached OnShortCut but not the button, whose count still stands at one from A.
  EXPECT_EQ(button_keys, 1);
}

// A handler that the event loop runs and that fails goes to the application's exception box;
// the program goes on.
TEST_F(FormsTest, FailingHandlersReachTheExceptionBox) {
  TForm form(nullptr);
  auto* button = new TButton(&form);
  button->SetParent(&form);
  auto* label = new TLabel(&form);
  label->SetParent(&form);
  label->SetBounds(0, 40, 50, 20);
  TMainMenu menu(&form);
  auto* item = new TMenuItem(&form);
  menu.Items()->Add(item);
  form.SetMenu(&menu);
  std::vector<std::string> reported;
  Application->OnException = [&](TObject*, const std::exception& error) { reported.push_back(error.what()); };
  // Builds a handler that throws its own name, so the reported list shows which handlers failed
  // and in what order. Only the pointer is captured, which is enough for string literals.
  const auto fail = [](const char* what) { return [what](TObject*) { throw EConvertError(what); }; };
  item->OnClick = fail("menu");
  button->OnClick = fail("button");
  label->OnClick = fail("label");
  form.OnKeyDown = [](TObject*, uint16_t&, TShiftState) { throw EConvertError("key"); };
  form.Show();
  QApplication::setActiveWindow(form.Widget());

  item->QtAction()->trigger();
  static_cast<QAbstractButton*>(button->Widget())->click();
  QTest::mouseClick(label->Widget(), Qt::LeftButton);
  // Takes the focus away from the button, since the form's OnKeyDown answers to the form's own
  // focus.
  form.Widget()->setFocus();
  QTest::keyClick(form.Widget(), Qt::Key_Z);
  EXPECT_EQ(reported, (std::vector<std::string>{"menu", "button", "label", "key"}));
  // The handler refers to the local vector and must be gone before the test returns.
  Application->OnException = nullptr;
}

TEST_F(FormsTest, ShowModalEndsWithTheButtonsResult) {
  struct Case {
    const char* name;
    std::function<void(TForm&, TButton&)> act;
    int expected;
  };
  // The one button is both default and cancel button, so a click, Enter and Escape all end in
  // mrOk; closing the form without the button gives mrCancel.
  const Case kCases[] = {
      {"click", [](TForm&, TButton& b) { QTest::mouseClick(b.Widget(), Qt::LeftButton); }, mrOk},
      {"enter", [](TForm& f, TButton&) { QTest::keyClick(f.Widget(), Qt::Key_Return); }, mrOk},
      {"escape", [](TForm& f, TButton&) { QTest::keyClick(f.Widget(), Qt::Key_Escape); }, mrOk},
      {"close", [](TForm& f, TButton&) { f.Close(); }, mrCancel},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TForm form(nullptr);
    auto* quit = new TButton(&form);
    quit->SetParent(&form);
    quit->SetModalResult(mrOk);
    quit->SetDefault(true);
    quit->SetCancel(true);
    int shows = 0;
    form.OnShow = [&](TObject*) { ++shows; };
    // Queued before ShowModal, which returns only after the action has ended the modal loop.
    QTimer::singleShot(0, [&] { c.act(form, *quit); });
    EXPECT_EQ(form.ShowModal(), c.expected);
    EXPECT_FALSE(form.Widget()->isVisible());
    EXPECT_EQ(shows, 1);
  }
}

TEST_F(FormsTest, LabelClickRaisesOnClickAndMayFreeTheLabel) {
  TForm form(nullptr);
  auto* label = new TLabel(&form);
  label->SetParent(&form);
  label->SetCaption("Open...");
  form.Show();
  int clicks = 0;
  // The control is destroyed while its own mouse event is still being handled, so the code that
  // raised the event must not touch it afterwards.
  label->OnClick = [&](TObject* sender) {
    ++clicks;
    delete static_cast<TLabel*>(sender);  // a link that rebuilds its page
  };
  QTest::mouseClick(label->Widget(), Qt::LeftButton);
  EXPECT_EQ(clicks, 1);
  // The label has to leave its owner's list at once, even if its widget goes later.
  EXPECT_EQ(form.ComponentCount(), 0);
  // Carries out deletions postponed with deleteLater while the form is still alive, so that a
  // problem in them shows up inside this test.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(FormsTest, MainFormCloseTerminatesAndHides) {
  TForm form(nullptr);
  EXPECT_FALSE(form.Visible());  // until shown
  Application->SetMainForm(&form);
  form.Show();
  EXPECT_TRUE(form.Visible());
  int closes = 0;
  form.OnClose = [&](TObject*, TCloseAction&) { ++closes; };
  form.Close();
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(Application->Terminated());
  EXPECT_FALSE(form.Widget()->isVisible());
  // Application outlives the form on the stack and would be left with a dangling pointer.
  Application->SetMainForm(nullptr);
}

TEST_F(FormsTest, RunShowsTheMainFormUntilItCloses) {
  TForm form(nullptr);
  Application->SetMainForm(&form);
  bool shown_while_running = false;
  // Run blocks, so the look at the window and the close have to be queued first; the flag proves
  // that the form was shown by Run itself.
  QTimer::singleShot(0, [&] {
    shown_while_running = form.Widget()->isVisible();
    form.Close();
  });
  Application->Run();
  EXPECT_TRUE(shown_while_running);
  EXPECT_TRUE(Application->Terminated());
  Application->SetMainForm(nullptr);
}

TEST_F(FormsTest, MenuBarTakesItsHeightFromTheClientArea) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 300, 200);
  EXPECT_EQ(form.ClientHeight(), 200);
  auto* menu = new TMainMenu(&form);
  auto* file = new TMenuItem(&form);
  file->SetCaption("&File");
  menu->Items()->Add(file);
  form.SetMenu(menu);
  ASSERT_NE(form.MenuBar(), nullptr);
  // The bar's height depends on the style and font, so the test asks only for less than the full
  // 200.
  EXPECT_LT(form.ClientHeight(), 200);
  EXPECT_EQ(form.MenuBar()->actions().size(), 1);
  EXPECT_EQ(form.MenuBar()->actions()[0]->text(), "&File");
  // Deleting the menu while the form still uses it must detach the bar and give its room back.
  delete menu;
  EXPECT_EQ(form.ClientHeight(), 200);
}

TEST_F(FormsTest, MenuBarWithEveryItemHiddenLeavesItsRoomToTheClient) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 300, 200);
  // Declared after the form and therefore destroyed before it, so the form no longer has this
  // stack object among its components when it frees them.
  TPanel panel(&form);
  panel.SetParent(&form);
  panel.SetAlign(alClient);
  auto* menu = new TMainMenu(&form);
  TMenuItem* items[2];
  for (TMenuItem*& item : items) {
    item = new TMenuItem(&form);
    item->SetCaption("&Item");
    menu->Items()->Add(item);
  }
  form.SetMenu(menu);
  form.Show();
  // The menu bar's height settles through Qt events, so they are processed before each
  // measurement.
  QCoreApplication::processEvents();
  ASSERT_LT(form.ClientHeight(), 200);
  // One item left: the bar keeps its height.
  items[0]->SetVisible(false);
  QCoreApplication::processEvents();
  EXPECT_LT(form.ClientHeight(), 200);
  // All hidden after the first show: no strip, the client fills the window.
  items[1]->SetVisible(false);
  QCoreApplication::processEvents();
  EXPECT_EQ(form.ClientHeight(), 200);
  EXPECT_EQ(panel.Height(), 200);
  // Height alone would not reveal a panel still pushed down by the old strip; mapping its corner
  // into the window does.
  EXPECT_EQ(panel.Widget()->mapTo(form.Widget(), QPoint(0, 0)), QPoint(0, 0));
  // And shown again, the bar comes back.
  items[1]->SetVisible(true);
  QCoreApplication::processEvents();
  EXPECT_LT(form.ClientHeight(), 200);
  EXPECT_EQ(panel.Height(), form.ClientHeight());
  delete menu;
}

TEST_F(FormsTest, WindowCoversTheScreenAndComesBack) {
  TForm form(nullptr);
  form.SetBounds(100, 80, 400, 300);
  form.Show();
  QCoreApplication::processEvents();
  // Into fullscreen: no title bar, maximised, the screen's size.
  form.SetHasTitleBar(false);
  form.SetWindowState(wsMaximized);
  form.SetBounds(0, 0, Screen->Width(), Screen->Height());
  QCoreApplication::processEvents();
  EXPECT_TRUE(form.Widget()->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(form.WindowState(), wsMaximized);
  EXPECT_EQ(form.Width(), Screen->Width());
  EXPECT_EQ(form.Height(), Screen->Height());
  // And back: the bounds set while maximised are where the normal window returns to.
  form.SetWindowState(wsNormal);
  form.SetHasTitleBar(true);
  form.SetWindowState(wsMaximized);
  // Bounds given to a maximised window do not resize it but become its normal place, so the next
  // line returns to 400 by 300 at (100, 80) and not to the screen's size.
  form.SetBounds(100, 80, 400, 300);
  form.SetWindowState(wsNormal);
  QCoreApplication::processEvents();
  EXPECT_FALSE(form.Widget()->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(form.Widget()->isVisible());
  EXPECT_EQ(form.WindowState(), wsNormal);
  EXPECT_EQ(form.Widget()->size(), QSize(400, 300));
  EXPECT_EQ(form.Width(), 400);
  EXPECT_EQ(form.Left(), 100);

  // Maximised and restored without new bounds: the window returns to its normal place.
  form.SetWindowState(wsMaximized);
  QCoreApplication::processEvents();
  EXPECT_GT(form.Width(), Screen->Width() - 10);  // the screen less the window frame
  form.SetWindowState(wsNormal);
  QCoreApplication::processEvents();
  EXPECT_EQ(form.Widget()->size(), QSize(400, 300));
  EXPECT_EQ(form.Width(), 400);
}

TEST_F(FormsTest, MaximisedWindowLaysOutItsRealSizeWhileBoundsWait) {
  TForm form(nullptr);
  form.SetBounds(100, 80, 400, 300);
  TPanel panel(&form);
  panel.SetParent(&form);
  panel.SetAlign(alClient);
  form.Show();
  QCoreApplication::processEvents();
  form.SetWindowState(wsMaximized);
  // Bounds set now wait for the return to normal; the client still fills the real window.
  form.SetBounds(0, 0, 200, 100);
  QCoreApplication::processEvents();
  // Width answers with the bounds that were asked for, here 200, while the layout must follow the
  // widget's real size; the two differ until the window is restored.
  EXPECT_EQ(form.Width(), 200);
  EXPECT_EQ(panel.Width(), form.Widget()->width());
  EXPECT_GT(panel.Width(), 200);
  EXPECT_GT(panel.Height(), 100);
}

TEST_F(FormsTest, RestoreByTheWindowManagerAppliesBoundsSetWhileMaximised) {
  TForm form(nullptr);
  form.SetBounds(100, 80, 400, 300);
  form.Show();
  QCoreApplication::processEvents();
  form.SetWindowState(wsMaximized);
  QCoreApplication::processEvents();
  form.SetBounds(50, 40, 320, 200);
  // The window manager's restore button: the widget itself returns to normal.
  form.Widget()->showNormal();
  QCoreApplication::processEvents();
  EXPECT_EQ(form.WindowState(), wsNormal);
  EXPECT_EQ(form.Widget()->size(), QSize(320, 200));
  EXPECT_EQ(form.Width(), 320);
  EXPECT_EQ(form.Height(), 200);
  // Nothing waits any more: the window's own later size is the form's size.
  form.Widget()->resize(360, 220);
  QCoreApplication::processEvents();
  EXPECT_EQ(form.Width(), 360);
  EXPECT_EQ(form.Height(), 220);
}

TEST_F(FormsTest, ScreenAndFonts) {
  EXPECT_GT(Screen->Width(), 0);
  EXPECT_GT(Screen->Height(), 0);
  // The lower-case name shows that the lookup ignores case; the test needs the DejaVu Sans family
  // to be installed.
  EXPECT_TRUE(Screen->HasFont("dejavu sans"));
  EXPECT_FALSE(Screen->HasFont("No Such Font Family"));
  EXPECT_FALSE(Screen->HasFont(""));
}

}  // namespace
