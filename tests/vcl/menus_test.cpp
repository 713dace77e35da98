/*
 * Checks that menu items and the Qt actions and menus behind them stay in step as items are added,
 * moved out, freed, renamed or tied to an action. An item has an owner, here the fixture's
 * component, and separately a place in a parent item; the tests change one and watch the other.
 * Commands are run both through Click() and through the Qt action, so both ways in must lead to
 * the same handler.
 */
#include "platform/vcl/menus.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include "platform/vcl/actions.h"
#include "platform/vcl/controls.h"
#include "tests/vcl/gui_app.h"

namespace {

class MenusTest : public ::testing::Test {
 protected:
  void SetUp() override { GuiApp(); }
  // The item belongs to owner_ but is in no menu yet, so a test can place it, free it early or
  // leave it to be freed with the fixture.
  TMenuItem* Item(const char* caption) {
    auto* item = new TMenuItem(&owner_);
    item->SetCaption(caption);
    return item;
  }
  // A separator's action has no text, so "-" is written in its place to make lines visible in the
  // comparison.
  static std::vector<std::string> QtTexts(const QMenu* menu) {
    std::vector<std::string> v;
    for (const QAction* a : menu->actions()) v.push_back(a->isSeparator() ? "-" : a->text().toStdString());
    return v;
  }
  // Each test gets a fresh fixture and so an empty owner, which is what lets a test count its
  // components from zero.
  TComponent owner_{nullptr};
};

TEST_F(MenusTest, ItemsInsertDeleteAndShowInQt) {
  TMenuItem* file = Item("&File");
  TMenuItem* open = Item("&Open...");
  TMenuItem* line = Item("-");
  TMenuItem* exit = Item("E&xit");
  file->Add(open);
  file->Add(exit);
  // Inserting at 1 goes before the item already there: exit moves from index 1 to 2.
  file->Insert(1, line);
  ASSERT_EQ(file->Count(), 3);
  EXPECT_EQ(file->Items(1), line);
  EXPECT_EQ(file->IndexOf(exit), 2);
  EXPECT_EQ(exit->MenuIndex(), 2);
  EXPECT_EQ(exit->Parent(), file);
  ASSERT_NE(file->QtMenu(), nullptr);
  EXPECT_EQ(file->QtAction()->menu(), file->QtMenu());
  EXPECT_EQ(QtTexts(file->QtMenu()), (std::vector<std::string>{"&Open...", "-", "E&xit"}));

  EXPECT_THROW(file->Add(open), EMenuError);          // already in a menu
  // With three items, 5 lies beyond the end, so the insert is refused rather than moved to the
  // last place.
  EXPECT_THROW(file->Insert(5, Item("x")), EMenuError);
  EXPECT_THROW(file->Items(3), EMenuError);

  file->Delete(1);  // taken out, not freed
  EXPECT_EQ(line->Parent(), nullptr);
  EXPECT_EQ(QtTexts(file->QtMenu()), (std::vector<std::string>{"&Open...", "E&xit"}));
  delete exit;      // freeing an item takes it out of its parent
  EXPECT_EQ(file->Count(), 1);
  EXPECT_EQ(QtTexts(file->QtMenu()), (std::vector<std::string>{"&Open..."}));
  file->Remove(open);
  EXPECT_EQ(file->QtMenu(), nullptr);  // no sub-items: a plain command again
  // Leaving a menu does not change ownership: open has no parent now but is still freed with
  // owner_.
  EXPECT_EQ(open->Owner(), &owner_);
}

// Every "-" item is a bare line in Qt, even where Qt would collapse it (opening or ending a menu,
// next to another line); the item keeps its caption, and a caption set later turns it back.
TEST_F(MenusTest, LinesShowAsBareSeparatorsWhereverTheyStand) {
  TMenuItem* recent = Item("Recent files");
  TMenuItem* top = Item("-");
  TMenuItem* book = Item("&1 /b/x.ovx");
  TMenuItem* bottom = Item("-");
  TMenuItem* twice = Item("-");
  // This order covers the places where Qt would drop a line: first in the menu, last in it, and
  // next to another line.
  for (TMenuItem* item : {top, book, bottom, twice}) recent->Add(item);
  QMenu* menu = recent->QtMenu();
  ASSERT_NE(menu, nullptr);
  // Makes the menu lay itself out without being shown, so that the geometries read below are real.
  menu->adjustSize();
  for (TMenuItem* line : {top, bottom, twice}) {
    SCOPED_TRACE(line->MenuIndex());
    EXPECT_EQ(line->Caption(), "-");
    EXPECT_TRUE(line->QtAction()->isSeparator());
    EXPECT_TRUE(line->QtAction()->text().isEmpty()) << "no stray text beside the line";
    EXPECT_FALSE(menu->actionGeometry(line->QtAction()).isEmpty()) << "the line is shown";
  }
  EXPECT_GT(menu->actionGeometry(bottom->QtAction()).top(), menu->actionGeometry(book->QtAction()).top());

  twice->SetCaption("Later");
  EXPECT_FALSE(twice->QtAction()->isSeparator());
  EXPECT_EQ(twice->QtAction()->text().toStdString(), "Later");
}

TEST_F(MenusTest, FreeingAnItemFreesItsSubItems) {
  TMenuItem* file = Item("&File");
  TMenuItem* recent = Item("Recent files");
  file->Add(recent);
  recent->Add(Item("&1 a.ovx"));
  recent->Add(Item("&2 b.ovx"));
  // The four are file, recent and its two entries. All belong directly to owner_, so the count of
  // zero afterwards comes from freeing down the menu tree, two levels deep, and not from
  // ownership.
  ASSERT_EQ(owner_.ComponentCount(), 4);
  delete file;
  EXPECT_EQ(owner_.ComponentCount(), 0);
}

TEST_F(MenusTest, ClicksAndStateFollowTheItemOrItsAction) {
  TAction action(nullptr);
  action.SetCaption("&Open...");
  int executed = 0;
  action.OnExecute = [&](TObject* sender) {
    EXPECT_EQ(sender, &action);
    ++executed;
  };
  TMenuItem* item = Item("placeholder");
  item->SetAction(&action);
  // Taking an action replaces the item's own caption, so "placeholder" is gone.
  EXPECT_EQ(item->Caption(), "&Open...");
  item->QtAction()->trigger();
  EXPECT_EQ(executed, 1);

  action.SetEnabled(false);  // clients follow the action
  EXPECT_FALSE(item->Enabled());
  EXPECT_FALSE(item->QtAction()->isEnabled());
  // A disabled item ignores Click() as well, so the count stays at 1.
  item->Click();
  EXPECT_EQ(executed, 1);
  // Enabled again first, so that visibility is tested by itself and the click below is not
  // blocked.
  action.SetEnabled(true);
  action.SetVisible(false);
  EXPECT_FALSE(item->QtAction()->isVisible());

  int clicks = 0;
  item->OnClick = [&](TObject*) { ++clicks; };  // an own handler wins over the action
  item->Click();
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(executed, 1);
}

TEST_F(MenusTest, FreedActionIsForgottenByItsClients) {
  auto* action = new TAction(nullptr);
  TMenuItem* item = Item("x");
  item->SetAction(action);
  delete action;
  // The action was freed while the item still pointed to it, so it must clear that pointer in its
  // clients or the next click would use freed memory.
  EXPECT_EQ(item->Action(), nullptr);
  item->Click();  // nothing to run, no crash
}

TEST_F(MenusTest, ShortCutsAsQtKeySequences) {
  // A shortcut is a key code with modifier flags joined to it, so the flags and the key are
  // translated separately and combined again. Zero means no shortcut and gives an empty sequence.
  EXPECT_EQ(ShortCutToKeySequence(scCtrl | 'O'), QKeySequence(Qt::CTRL | Qt::Key_O));
  EXPECT_EQ(ShortCutToKeySequence(VK_F11), QKeySequence(Qt::Key_F11));
  EXPECT_EQ(ShortCutToKeySequence(scShift | scAlt | VK_RETURN), QKeySequence(Qt::SHIFT | Qt::ALT | Qt::Key_Return));
  EXPECT_EQ(ShortCutToKeySequence(0), QKeySequence());
}

}  // namespace
