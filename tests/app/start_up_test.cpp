// The window's creation and first show: the debug switch, the title, the recent-books list, and
// what the first show opens (kiosk book, "-s" book, or the start page).
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

#include "app/debug_log.h"
#include "app/file_type_registration.h"
#include "app/history_files.h"
#include "app/main_form.h"
#include "app/start_page.h"
#include "platform/shell/folders.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/menus.h"
#include "tests/app/app_test_env.h"
#include "tests/app/fake_player.h"

namespace {

namespace fs = std::filesystem;
using apptest::MakeBook;

// The program pretends to live in a folder of its own, so that a kiosk book can lie beside it.
class StartUpTest : public ::testing::Test {
 protected:
  // The player record, the program path and the log switches live outside the fixture, so they are
  // reset before each test. The counter gives each test a folder of its own, prog1, prog2 and so
  // on, so a bookreader.ovx left by one test cannot turn up as the kiosk book of the next.
  void SetUp() override {
    FakePlayer() = FakePlayerRecord();
    apptest::TakeBoxes();
    program_dir_ = apptest::HomeDir() + "/prog" + std::to_string(++count_);
    fs::create_directories(program_dir_);
    OverrideProgramFile(program_dir_ + "/bookreader");
    LogEnabled = false;
    LogFileName.clear();
  }
  void TearDown() override {
    OverrideProgramFile(std::nullopt);
    LogEnabled = false;
    LogFileName.clear();
  }

  // The program's own path goes in front, as in a real argv, so the caller's first string becomes
  // the first true argument. The command line has to be in place before the form is built, because
  // the constructor already acts on it: the log test never shows its form.
  std::unique_ptr<TfrmMain> Create(std::vector<std::string> args) {
    args.insert(args.begin(), program_dir_ + "/bookreader");
    SetCommandLine(args);
    return std::make_unique<TfrmMain>(nullptr);
  }

  std::string program_dir_;
  // Static because gtest builds a new fixture object for each test; a plain member would start at
  // zero every time and give every test the same folder.
  static int count_;
};
int StartUpTest::count_ = 0;

// Only the constructor runs here, FormShow is never called. The argument is "x-d", so the debug
// switch counts even when it does not begin the argument.
TEST_F(StartUpTest, CreationSetsUpLogTitleAndRecentBooks) {
  auto form = Create({"x-d"});
  EXPECT_TRUE(LogEnabled);
  EXPECT_EQ(LogFileName, program_dir_ + "/log.txt");
  EXPECT_EQ(Application->Title(), "Vantro Reader");
  const std::string folder = apptest::HomeDir() + "/data/vantroBook/Reader/Recents/";
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(form->Historyprojects->LocalPath(), folder);
  EXPECT_EQ(form->Historyprojects->IniFile(), folder + "open.ini");
  EXPECT_EQ(form->Historyprojects->MaxItems(), 8);
  ASSERT_NE(form->FlashPlayerControl1, nullptr);
  EXPECT_TRUE(FakePlayer().GlobalHandler);
  // The title keeps the layout's caption whatever the caption becomes later.
  form->SetWindowCaption(u"another caption");
  EXPECT_EQ(Application->Title(), "Vantro Reader");
}

TEST_F(StartUpTest, NoDebugSwitchNoLog) {
  const std::vector<std::string> kArgs[] = {{}, {"-s/b/x.ovx"}, {"-I", "-D"}};
  for (const std::vector<std::string>& args : kArgs) {
    SCOPED_TRACE(args.empty() ? "none" : args.back());
    auto form = Create(args);
    EXPECT_FALSE(LogEnabled);
  }
}

TEST_F(StartUpTest, FirstShowOpensTheCommandLineBookOrShowsTheStartPage) {
  // Books at paths of our own: a random name could hold "-s" itself.
  auto book = MakeBook({{"book.swf", "FWS"}, {"files/config.xml", "<c/>"}});
  const std::string ovx = program_dir_ + "/atlas.ovx";
  const std::string upper = program_dir_ + "/ATLAS.OVX";
  const std::string zip = program_dir_ + "/atlas.zip";
  // One archive under three names, so only the name can make the rows below differ. The file
  // system must tell capitals from small letters: otherwise atlas.ovx and ATLAS.OVX are one file
  // and the second copy_file throws, as its target exists.
  for (const std::string& path : {ovx, upper, zip}) fs::copy_file(book->Path(), path);
  auto refused_book = MakeBook({{"book.swf", "FWS"}});
  const std::string refused = program_dir_ + "/nobook.ovx";
  // This archive has no files/config.xml, which is enough for the book to be refused. The refusal
  // raises nothing and ends at the start page.
  fs::copy_file(refused_book->Path(), refused);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool opened;
  } const kCases[] = {
      {"no argument", {}, false},
      {"-s and the book", {"-s" + ovx}, true},
      {"capitals", {"-S" + upper}, true},
      {"-s and a zip", {"-s" + zip}, false},
      {"no -s", {"--" + ovx}, false},
      {"a refused book", {"-s" + refused}, false},
      {"a second argument is not looked at", {"-s" + ovx, "-s" + zip}, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // The record outlasts the forms, so without clearing it a book played in one row would be
    // counted in the next.
    FakePlayer().Played.clear();
    auto form = Create(c.args);
    form->FormShow(form.get());
    EXPECT_EQ(FakePlayer().Played.size(), c.opened ? 1u : 0u);
    EXPECT_EQ(form->pnlStartUp->Visible(), !c.opened);
    EXPECT_TRUE(form->File1->Visible());
  }
}

// The kiosk book is found by name: the program file bookreader gives bookreader.ovx in the same
// folder. The command line names a book with other movie bytes, so Played[0] tells which of the
// two was opened.
TEST_F(StartUpTest, KioskBookBesideTheProgram) {
  auto book = MakeBook({{"book.swf", "FWS-kiosk"}, {"files/config.xml", "<c/>"}});
  const std::string kiosk = program_dir_ + "/bookreader.ovx";
  fs::copy_file(book->Path(), kiosk);
  auto other = MakeBook({{"book.swf", "FWS-other"}, {"files/config.xml", "<c/>"}});
  auto form = Create({"-s" + other->Path()});
  form->FormShow(form.get());
  ASSERT_EQ(FakePlayer().Played.size(), 1u);
  EXPECT_EQ(FakePlayer().Played[0], "FWS-kiosk");
  EXPECT_EQ(BookFileName, kiosk);
  EXPECT_FALSE(form->pnlStartUp->Visible());
  EXPECT_FALSE(form->File1->Visible());
  EXPECT_FALSE(form->Options1->Visible());
  EXPECT_FALSE(form->Help1->Visible());

  // A refused kiosk book: the start page, and the menus stay hidden.
  auto refused = MakeBook({{"book.swf", "FWS"}});
  // The first kiosk book still lies at this path, and copy_file throws on an existing target
  // unless told to overwrite.
  fs::copy_file(refused->Path(), kiosk, fs::copy_options::overwrite_existing);
  FakePlayer().Played.clear();
  auto second = Create({});
  second->FormShow(second.get());
  EXPECT_TRUE(FakePlayer().Played.empty());
  EXPECT_TRUE(second->pnlStartUp->Visible());
  EXPECT_FALSE(second->File1->Visible());
}

// A book that cannot be read at start is reported like any failed open, and the window then
// shows a built start page, not the unbuilt one of its layout.
TEST_F(StartUpTest, BookThatCannotBeReadAtStartShowsTheStartPage) {
  // A deflated "book.swf" whose data starts with a block type that does not exist.
  ziptest::ArchiveWriter writer;
  writer.Add("book.swf", std::string(200, 'F'), 8);
  writer.Add("files/config.xml", "<c/>", 0);
  ziptest::Bytes bytes = writer.Build();
  bytes[writer.Offsets().Data[0]] = static_cast<char>(0xFF);
  ziptest::TempFile damaged(bytes, ".ovx");

  const struct {
    const char* what;
    std::string path;
  } kCases[] = {
      {"missing file", program_dir_ + "/gone.ovx"},
      {"damaged book.swf", damaged.Path()},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    apptest::TakeBoxes();
    auto form = Create({"-s" + c.path});
    EXPECT_NO_THROW(form->FormShow(form.get()));
    EXPECT_EQ(apptest::TakeBoxes().size(), 1u);
    // The title shows what is open: nothing.
    EXPECT_EQ(form->Caption(), "Vantro Reader");
    EXPECT_TRUE(FakePlayer().Played.empty());

    TFrameStartup* page = form->FrameStartup1;
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Parent(), form->pnlStartUp);
    EXPECT_TRUE(form->pnlStartUp->Visible());
    EXPECT_EQ(form->pnlStartUp->Align(), alClient);
    EXPECT_EQ(form->pnlStartUp->Caption(), "");
    EXPECT_EQ(page->Label18->Caption(), "Vantro Reader");
    EXPECT_TRUE(!page->lbRtPJ->Visible() || page->lbRtPJ->Caption() != "Sample1...")
        << "the layout's placeholder link";
  }
}

}  // namespace
