/*
 * Checks the recent-files list from both ends: files are added through THistoryFiles, then the
 * tests read back the numbered keys of the ini section and the captions of the parent menu. The
 * fixture gives each test its own folder, a menu owner and a list limited to 8 items. The ini file
 * is the shared state between calls: tests can write it by hand and call RebuildHistoryMenu to
 * turn it into menu items. Message boxes are caught as text, so reported errors can be compared in
 * order.
 */
#include "app/history_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/rtl/ini_file.h"
#include "platform/rtl/message_box.h"
#include "tests/vcl/gui_app.h"

namespace {

class HistoryFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GuiApp();
    // mkdtemp replaces the X letters in place, so this must be a writable array; afterwards it
    // holds the real folder path.
    char pattern[] = "/tmp/history_files_test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = std::string(pattern) + "/";
    // Owns the two menus and the list, so deleting it in TearDown frees them together.
    owner_ = new TComponent(nullptr);
    file_menu_ = new TMenuItem(owner_);
    file_menu_->SetCaption("&File");
    recent_ = new TMenuItem(owner_);
    recent_->SetCaption("Recent files");
    history_ = new THistoryFiles(owner_);
    history_->SetIniFile(dir_ + "open.ini");
    history_->SetLocalPath(dir_);
    history_->SetMaxItems(8);
    // recent_ is not placed inside file_menu_, so both menus start empty and Captions shows
    // history items alone.
    history_->SetParentMenu(recent_);
    // Stores the text and marks it when the icon bits of the flags say error, then answers IDOK so
    // the caller goes on without a person.
    SetMessageBoxHook([this](const std::string& text, const std::string&, uint32_t flags) {
      messages_.push_back(text + ((flags & MB_ICONMASK) == MB_ICONERROR ? " (error)" : ""));
      return IDOK;
    });
  }
  void TearDown() override {
    // The hook holds this fixture's pointer, so it must be gone before the fixture is.
    SetMessageBoxHook(nullptr);
    delete owner_;
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  void StoreIni(const std::string& text) { std::ofstream(dir_ + "open.ini", std::ios::binary) << text; }
  std::string Key(int n) const { return TIniFile(dir_ + "open.ini").ReadString("History Files", std::to_string(n), "<none>"); }
  std::vector<std::string> Keys(int count) const {
    std::vector<std::string> v;
    for (int n = 1; n <= count; ++n) v.push_back(Key(n));
    return v;
  }
  std::vector<std::string> Captions(TMenuItem* menu) const {
    std::vector<std::string> v;
    for (int i = 0; i < menu->Count(); ++i) v.push_back(menu->Items(i)->Caption());
    return v;
  }
  void Touch(const std::string& name) { std::ofstream(dir_ + name) << "x"; }

  std::string dir_;
  TComponent* owner_ = nullptr;
  TMenuItem* file_menu_ = nullptr;
  TMenuItem* recent_ = nullptr;
  THistoryFiles* history_ = nullptr;
  std::vector<std::string> messages_;
};

// The third add replaces the entry of the first and brings its own spelling, leaving atlas before
// b. The two umlaut names differ in bytes and stay separate, which makes four files. With a limit
// of 8, keys 5 to 8 are written empty and key 9 does not exist.
TEST_F(HistoryFilesTest, AddPutsTheFileFirstWithoutDuplicatesAndPadsTheSection) {
  history_->AddHistoryFile("/books/Atlas.ovx");
  history_->AddHistoryFile("/books/b.ovx");
  history_->AddHistoryFile("/BOOKS/atlas.OVX");   // the same file in other letter case
  history_->AddHistoryFile("/books/\xC3\xA4.ovx");  // a-umlaut: no case folding beyond a to z
  history_->AddHistoryFile("/books/\xC3\x84.ovx");
  EXPECT_EQ(Keys(9), (std::vector<std::string>{"/books/\xC3\x84.ovx", "/books/\xC3\xA4.ovx", "/BOOKS/atlas.OVX",
                                               "/books/b.ovx", "", "", "", "", "<none>"}));
  EXPECT_EQ(Captions(recent_), (std::vector<std::string>{"&1 /books/\xC3\x84.ovx", "&2 /books/\xC3\xA4.ovx",
                                                         "&3 /BOOKS/atlas.OVX", "&4 /books/b.ovx"}));
  EXPECT_EQ(history_->HistoryList().Count(), 4);
  EXPECT_EQ(history_->InsertedCount(), 4);
}

// Nine adds against a limit of 8: /b/9 takes key 1, /b/2 ends at key 8 and /b/1 falls out.
TEST_F(HistoryFilesTest, ANinthFileDropsTheOldest) {
  for (int i = 1; i <= 9; ++i) history_->AddHistoryFile("/b/" + std::to_string(i) + ".ovx");
  EXPECT_EQ(Keys(9), (std::vector<std::string>{"/b/9.ovx", "/b/8.ovx", "/b/7.ovx", "/b/6.ovx", "/b/5.ovx",
                                               "/b/4.ovx", "/b/3.ovx", "/b/2.ovx", "<none>"}));
  EXPECT_EQ(recent_->Count(), 8);
}

// The ini file stores near.ovx with the local path in front, while the menu leaves that path off.
// A file from another folder keeps its full path until ShowFullPath is turned off.
TEST_F(HistoryFilesTest, BareNamesLiveUnderLocalPathAndShowByName) {
  history_->AddHistoryFile("/elsewhere/far.ovx");
  history_->AddHistoryFile("near.ovx");
  EXPECT_EQ(Key(1), dir_ + "near.ovx");
  EXPECT_EQ(Captions(recent_), (std::vector<std::string>{"&1 near.ovx", "&2 /elsewhere/far.ovx"}));
  history_->SetShowFullPath(false);
  history_->SetShowNumber(false);
  history_->RebuildHistoryMenu();
  EXPECT_EQ(Captions(recent_), (std::vector<std::string>{"near.ovx", "far.ovx"}));
}

TEST_F(HistoryFilesTest, HandEditedSectionWithGapsAndBlanks) {
  history_->SetMaxItems(12);
  // Key 2 is empty and keys 5 to 10 are absent, so they give no items. The quotes preserve the
  // three spaces of key 4, which therefore counts as a value and gets an item.
  StoreIni("[History Files]\r\n1=/b/one.ovx\r\n2=\r\n3=/b/three.ovx\r\n4=\"   \"\r\n11=/b/eleven.ovx\r\n");
  history_->RebuildHistoryMenu();
  EXPECT_EQ(Captions(recent_),
            (std::vector<std::string>{"&1 /b/one.ovx", "&3 /b/three.ovx", "&4    ", "&11 /b/eleven.ovx"}));
  // The tag is the key number in the ini file, not the place in the menu: the second item carries
  // 3 and the fourth 11.
  EXPECT_EQ(recent_->Items(1)->Tag(), 3);
  EXPECT_EQ(recent_->Items(3)->Tag(), 11);

  std::vector<std::string> clicked;
  history_->OnClickHistoryItem = [&](TObject* sender, TMenuItem* item, const std::string& file) {
    EXPECT_EQ(sender, history_);
    clicked.push_back(std::to_string(item->Tag()) + " " + file);
  };
  recent_->Items(1)->QtAction()->trigger();  // a click on the menu as Qt delivers it
  recent_->Items(3)->Click();
  EXPECT_EQ(clicked, (std::vector<std::string>{"3 /b/three.ovx", "11 /b/eleven.ovx"}));

  // The next add drops the blank value and closes the gaps.
  history_->AddHistoryFile("/b/new.ovx");
  EXPECT_EQ(Keys(5), (std::vector<std::string>{"/b/new.ovx", "/b/one.ovx", "/b/three.ovx", "/b/eleven.ovx", ""}));
}

// The newest file stands first, so item 1 is a.ovx. Its handler adds the same file again, which
// rebuilds the menu while the click is still being delivered.
TEST_F(HistoryFilesTest, AClickThatReopensTheBookRebuildsTheMenuSafely) {
  history_->AddHistoryFile("/b/a.ovx");
  history_->AddHistoryFile("/b/b.ovx");
  std::string opened;
  history_->OnClickHistoryItem = [&](TObject*, TMenuItem*, const std::string& file) {
    history_->AddHistoryFile(file);  // what opening a book does: the clicked item is freed
    // Read after the rebuild on purpose: the file name passed to the handler must outlive the menu
    // item it came from.
    opened = file;
  };
  recent_->Items(1)->QtAction()->trigger();
  // Qt holds back deferred deletes until an event loop runs or they are sent by name, so this
  // makes them happen inside the test.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(opened, "/b/a.ovx");
  EXPECT_EQ(Captions(recent_), (std::vector<std::string>{"&1 /b/a.ovx", "&2 /b/b.ovx"}));
}

// Sorting decides the key, not the time of adding: c, A, b are stored as A, b, c, and the later a2
// lands at key 2 instead of key 1.
TEST_F(HistoryFilesTest, SortedListDropsTheLastInOrderWhenFull) {
  history_->SetMaxItems(3);
  history_->SetSorted(true);
  for (const char* f : {"/b/c.ovx", "/b/A.ovx", "/b/b.ovx"}) history_->AddHistoryFile(f);
  EXPECT_EQ(Keys(3), (std::vector<std::string>{"/b/A.ovx", "/b/b.ovx", "/b/c.ovx"}));
  history_->AddHistoryFile("/b/a2.ovx");  // the list is full: key 3 ("c") is the one dropped
  EXPECT_EQ(Keys(3), (std::vector<std::string>{"/b/A.ovx", "/b/a2.ovx", "/b/b.ovx"}));
}

TEST_F(HistoryFilesTest, FileMustExistRemovesMissingFilesFromTheSection) {
  history_->SetMaxItems(5);
  Touch("1.ovx");
  Touch("4.ovx");
  Touch("5.ovx");
  // A folder with a book's name, to show that only a regular file counts as existing.
  ASSERT_EQ(mkdir((dir_ + "folder.ovx").c_str(), 0755), 0);
  StoreIni("[History Files]\n1=" + dir_ + "1.ovx\n2=" + dir_ + "gone.ovx\n3=" + dir_ + "folder.ovx\n4=" + dir_ +
           "4.ovx\n5=" + dir_ + "5.ovx\n");
  history_->SetFileMustExist(true);
  history_->RebuildHistoryMenu();
  // Entries 2 and 3 go, and the files from keys 4 and 5 move up to keys 2 and 3.
  EXPECT_EQ(Keys(6), (std::vector<std::string>{dir_ + "1.ovx", dir_ + "4.ovx", dir_ + "5.ovx", "", "", ""}));
  EXPECT_EQ(Captions(recent_), (std::vector<std::string>{"&1 1.ovx", "&2 4.ovx", "&3 5.ovx"}));
}

TEST_F(HistoryFilesTest, SeparatorsStandOnlyAroundItems) {
  struct Case {
    TSeparatorStyle style;
    std::vector<std::string> with_items;
  };
  const Case kCases[] = {
      {sepNone, {"Before", "&1 /b/x.ovx", "After"}},
      {sepTop, {"Before", "-", "&1 /b/x.ovx", "After"}},
      {sepBottom, {"Before", "&1 /b/x.ovx", "-", "After"}},
      {sepBoth, {"Before", "-", "&1 /b/x.ovx", "-", "After"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.style));
    TMenuItem menu(nullptr);
    for (const char* caption : {"Before", "After"}) {
      auto* item = new TMenuItem(&menu);
      item->SetCaption(caption);
      menu.Add(item);
    }
    // Declared after the menu, so it is destroyed first and its parent menu is still alive at that
    // moment.
    THistoryFiles history(nullptr);
    history.SetIniFile(dir_ + "sep.ini");
    history.SetParentMenu(&menu);
    // Comes after SetParentMenu because the range is judged by the parent's item count; 1 puts the
    // history between Before and After.
    history.SetPosition(1);
    history.SetSeparator(c.style);
    // The cases share this file name. Without the removal, the file added by one case would show
    // up in the next one's first rebuild, which must find no history and add no separators.
    std::remove((dir_ + "sep.ini").c_str());
    history.RebuildHistoryMenu();
    EXPECT_EQ(Captions(&menu), (std::vector<std::string>{"Before", "After"}));
    history.AddHistoryFile("/b/x.ovx");
    EXPECT_EQ(Captions(&menu), c.with_items);
    history.RebuildHistoryMenu();  // a rebuild replaces the items, it does not add more
    EXPECT_EQ(Captions(&menu), c.with_items);
  }
}

// A position may run from 0 to the parent's item count. With one item, 2 and -1 are each reported
// and leave the old value 0, while 1, just behind the item, is accepted.
TEST_F(HistoryFilesTest, ConfigurationErrorsAreReported) {
  history_->AddHistoryFile("/b/x.ovx");
  history_->SetPosition(2);  // the parent has one item
  history_->SetPosition(-1);
  EXPECT_EQ(history_->Position(), 0);
  history_->SetPosition(1);
  EXPECT_EQ(history_->Position(), 1);

  THistoryFiles orphan(nullptr);
  orphan.SetIniFile(dir_ + "open.ini");
  orphan.RebuildHistoryMenu();
  EXPECT_EQ(messages_, (std::vector<std::string>{"Position out of range (error)", "Position out of range (error)",
                                                 "ParentMenu not assigned (error)"}));
}

TEST_F(HistoryFilesTest, RefusedWriteRaisesAndLeavesTheMenu) {
  history_->AddHistoryFile("/b/x.ovx");
  // The folder does not exist, so the next add cannot write its section.
  history_->SetIniFile(dir_ + "missing/open.ini");
  try {
    history_->AddHistoryFile("/b/y.ovx");
    ADD_FAILURE() << "no exception";
  } catch (const EIniFileException& e) {
    EXPECT_EQ(e.Message(), "Unable to write to " + dir_ + "missing/open.ini");
  }
  // The menu still shows the last list that was stored, so a failed write must come before any
  // change to the items.
  EXPECT_EQ(Captions(recent_), (std::vector<std::string>{"&1 /b/x.ovx"}));
}

TEST_F(HistoryFilesTest, ChangingParentTakesTheItemsAlongAndFreeingTheListKeepsThem) {
  history_->AddHistoryFile("/b/x.ovx");
  // Only takes the items out of the old menu; they appear in the new one at the next rebuild.
  history_->SetParentMenu(file_menu_);
  EXPECT_EQ(recent_->Count(), 0);
  history_->RebuildHistoryMenu();
  EXPECT_EQ(Captions(file_menu_), (std::vector<std::string>{"&1 /b/x.ovx"}));
  // The items belong to the menu and stay in it. The list leaves its owner when deleted, so
  // TearDown does not free it a second time.
  delete history_;
  history_ = nullptr;
  EXPECT_EQ(Captions(file_menu_), (std::vector<std::string>{"&1 /b/x.ovx"}));
}

TEST_F(HistoryFilesTest, PublishedPropertiesAndFileNameKey) {
  const QMetaObject* meta = history_->metaObject();
  for (const char* name : {"MaxItems", "IniKey", "LocalPath", "ShowFullPath", "IniFile", "ParentMenu", "Separator",
                           "Position", "FileMustExist", "Sorted", "ShowNumber"}) {
    SCOPED_TRACE(name);
    // Qt answers -1 for a property name it does not know.
    EXPECT_GE(meta->indexOfProperty(name), 0);
  }
  // Only the letters a to z are raised; the two bytes of the umlaut pass unchanged, which is why
  // the first test keeps both umlaut files.
  EXPECT_EQ(FileNameKey("/Books/\xC3\xA4-a.ovx"), "/BOOKS/\xC3\xA4-A.OVX");
}

}  // namespace
