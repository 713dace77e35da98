// What the main window does with books it cannot play: entries it refuses to serve and why, a
// movie that cannot be served or that the player gives up on, a name that does not exist, and
// the title and start page that follow. The player is the recording double.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <gtest/gtest.h>

#include "app/debug_log.h"
#include "app/file_type_registration.h"
#include "app/history_files.h"
#include "app/main_form.h"
#include "app/request_ceiling.h"
#include "app/start_page.h"
#include "archive/zip_reader.h"
#include "platform/rtl/code_page.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/stdctrls.h"
#include "tests/app/app_test_env.h"
#include "tests/app/fake_player.h"

namespace {

using ziptest::ArchiveWriter;

constexpr int64_t kCeiling = 1 << 20;
const std::string kPage = "<page>text</page>";

// The ways an entry cannot be served, each with the reason the log gives.
struct Trouble {
  const char* what;
  void (*add)(ArchiveWriter&, const std::string& name);
  std::string reason;  // the log's reason begins so
};

void Encrypted(ArchiveWriter& w, const std::string& name) {
  ziptest::Entry& e = w.Add(name, kPage, 0);
  e.Flags = 1;
  e.Payload = std::string(12, '\x5A') + kPage;
}
void UnknownMethod(ArchiveWriter& w, const std::string& name) {
  ziptest::Entry& e = w.Add(name, kPage, 14);
  e.Payload = kPage;
}
void StoredWrongChecksum(ArchiveWriter& w, const std::string& name) {
  ziptest::Entry& e = w.Add(name, kPage, 0);
  e.Local.Crc = e.Central.Crc = 0x12345678;
}
void DeflatedWrongChecksum(ArchiveWriter& w, const std::string& name) {
  ziptest::Entry& e = w.Add(name, kPage, 8);
  e.Local.Crc = e.Central.Crc = 0x12345678;
}
void Undecodable(ArchiveWriter& w, const std::string& name) {
  ziptest::Entry& e = w.Add(name, kPage, 8);
  e.Payload = std::string(8, '\xFF');  // a block type that does not exist
}
void OverTheCeiling(ArchiveWriter& w, const std::string& name) {
  w.Add(name, std::string(2 * kCeiling, 'x'), 8);
}

const Trouble kTroubles[] = {
    {"encrypted", Encrypted, "encrypted"},
    {"unknown method", UnknownMethod, "compression method 14 is not supported"},
    {"stored, wrong checksum", StoredWrongChecksum, "checksum mismatch (stored 12345678, computed "},
    {"deflated, wrong checksum", DeflatedWrongChecksum, "checksum mismatch (stored 12345678, computed "},
    {"over the ceiling", OverTheCeiling, "2097152 bytes, over the request ceiling of 1048576 bytes"},
};

bool Contains(const std::vector<std::string>& lines, const std::string& text) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

class UnplayableBooksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FakePlayer() = FakePlayerRecord();
    apptest::TakeBoxes();
    apptest::StartLog();
    SetRequestCeiling(kCeiling);
    form_ = apptest::NewMainWindow();
  }
  void TearDown() override {
    SetRequestCeiling(0);
    apptest::WhenBoxShows(nullptr);
    SetOpenDialogHook(nullptr);
  }

  std::unique_ptr<ziptest::TempFile> Book(ArchiveWriter& w) {
    return std::make_unique<ziptest::TempFile>(w.Build(), ".ovx");
  }

  std::unique_ptr<TfrmMain> form_;
};

// Every road of a request refuses the entry, the same way: nothing served, the reason in the log
// and told to the player; the book stays open and serves its other files.
TEST_F(UnplayableBooksTest, EntriesThatCannotBeServedAreRefusedWithTheirReason) {
  for (const Trouble& t : kTroubles) {
    SCOPED_TRACE(t.what);
    apptest::StartLog();
    FakePlayer().Refusals.clear();
    ArchiveWriter w;
    w.Add("book.swf", "FWS", 0);
    w.Add("files/config.xml", "<c/>", 8);
    t.add(w, "files/p.xml");
    auto book = Book(w);
    ASSERT_TRUE(form_->OpenBook(book->Path()));

    TFlashPlayerControl* player = form_->FlashPlayerControl1;
    TMemoryStream filled;
    player->OnLoadExternalResource(player, u"files/p.xml", &filled);
    EXPECT_EQ(filled.Size(), 0);
    std::unique_ptr<TStream> returned;
    player->OnLoadExternalResourceAsync(player, u"files/p.xml", returned);
    ASSERT_NE(returned, nullptr);
    EXPECT_EQ(returned->Size(), 0);
    // A reader busy elsewhere: the second reader refuses alike.
    form_->Unzipper()->SetIsBusy(true);
    TMemoryStream second;
    player->OnLoadExternalResource(player, u"files/p.xml", &second);
    form_->Unzipper()->SetIsBusy(false);
    EXPECT_EQ(second.Size(), 0);

    const std::vector<std::string> lines = apptest::LogLines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& l) {
                              return l.find("[Refused]files/p.xml|" + t.reason) != std::string::npos;
                            }),
              3)
        << testing::PrintToString(lines);
    EXPECT_FALSE(Contains(lines, "[Error]"));
    ASSERT_EQ(FakePlayer().Refusals.size(), 3u);
    EXPECT_EQ(FakePlayer().Refusals[0].find(Utf8ToUtf16(t.reason)), 0u);
    TMemoryStream config;
    player->OnLoadExternalResource(player, u"files/config.xml", &config);
    EXPECT_EQ(config.ToString(), "<c/>");
  }
  EXPECT_TRUE(apptest::TakeBoxes().empty()) << "a request is never reported to the user";
}

// A book whose movie cannot be served fails its open with the file's error: nothing of it is
// taken in (recent list, window settings), the previous book is closed, and the window is
// titled as with no book.
TEST_F(UnplayableBooksTest, AMovieThatCannotBeServedFailsTheOpen) {
  std::vector<Trouble> troubles(std::begin(kTroubles), std::end(kTroubles));
  // Data the decoder rejects: for a request an error of the log; for the movie, the same failure.
  troubles.push_back({"undecodable", Undecodable, "damaged data: "});
  for (const Trouble& t : troubles) {
    SCOPED_TRACE(t.what);
    FakePlayer() = FakePlayerRecord();
    ArchiveWriter good;
    good.Add("book.swf", "FWS-good", 0);
    good.Add("files/book.bin", "b", 0);
    auto first = Book(good);
    ASSERT_TRUE(form_->OpenBook(first->Path()));
    form_->HideStartPage();

    ArchiveWriter w;
    t.add(w, "book.swf");
    w.Add("files/config.xml", "<c/>", 8);
    w.Add("ExeConfig.xml",
          "<ExeConfig><ExeCaption>Never</ExeCaption><WindowOpenMode>3</WindowOpenMode>"
          "<WindowOpenWidth>1</WindowOpenWidth><WindowOpenHeight>1</WindowOpenHeight></ExeConfig>",
          8);
    auto book = Book(w);
    try {
      form_->OpenBook(book->Path());
      ADD_FAILURE() << "the open went through";
    } catch (const Exception& error) {
      EXPECT_EQ(error.Message().rfind("Cannot play file \"" + book->Path() +
                                          "\". Its movie \"book.swf\" cannot be read (" + t.reason,
                                      0),
                0u)
          << error.Message();
    }
    EXPECT_EQ(FakePlayer().Played, std::vector<std::string>{"FWS-good"});
    EXPECT_EQ(FakePlayer().Loaded, std::vector<std::u16string>{u" "});
    EXPECT_EQ(form_->Unzipper(), nullptr);
    EXPECT_EQ(form_->Caption(), "Vantro Reader");
    EXPECT_FALSE(form_->IsFullscreen);
    EXPECT_TRUE(form_->pnlStartUp->Visible());
    const TStringList& recent = form_->Historyprojects->HistoryList();
    for (int i = 0; i < recent.Count(); ++i) EXPECT_NE(recent[i], book->Path());
  }
}

// The player gives up on the movie (no movie it can read, or a failure while playing): the
// reader's own box, over the start page, once the player's call has returned; the book closed;
// the player's reason in the log.
TEST_F(UnplayableBooksTest, TheEnginesFailureIsToldInTheReadersOwnBox) {
  ArchiveWriter w;
  w.Add("book.swf", "not a movie", 0);
  w.Add("files/book.bin", "b", 0);
  auto book = Book(w);
  ASSERT_TRUE(form_->OpenBook(book->Path()));
  bool page_in_view = false;
  apptest::WhenBoxShows([&](const apptest::ShownBox&) { page_in_view = form_->pnlStartUp->Visible(); });
  TFlashPlayerControl* player = form_->FlashPlayerControl1;
  player->OnMovieFailed(player, u"Not a valid swf: player://b1/book.swf");
  EXPECT_TRUE(apptest::TakeBoxes().empty()) << "not inside the player's call";
  QCoreApplication::processEvents();
  const std::vector<apptest::ShownBox> boxes = apptest::TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, "This VantroBook file cannot be played!");
  EXPECT_EQ(boxes[0].Caption, "Cannot play the VantroBook file");
  EXPECT_EQ(boxes[0].Flags, 0x30u);
  EXPECT_TRUE(page_in_view);
  EXPECT_EQ(FakePlayer().Loaded, std::vector<std::u16string>{u" "});
  EXPECT_EQ(form_->Unzipper(), nullptr);
  EXPECT_EQ(form_->Caption(), "Vantro Reader");
  EXPECT_TRUE(Contains(apptest::LogLines(), "[Player error]Not a valid swf: player://b1/book.swf"));

  // A failure of a movie that has since been replaced concerns nobody.
  ASSERT_TRUE(form_->OpenBook(book->Path()));
  player->OnMovieFailed(player, u"late");
  ASSERT_TRUE(form_->OpenBook(book->Path()));
  QCoreApplication::processEvents();
  EXPECT_TRUE(apptest::TakeBoxes().empty());
  EXPECT_NE(form_->Unzipper(), nullptr);
}

// File > Open with a name that does not exist fails as the command line's book does: the file's
// error reaches the user.
TEST_F(UnplayableBooksTest, OpenWithANameThatDoesNotExist) {
  const std::string missing = apptest::HomeDir() + "/nowhere/gone.ovx";
  SetOpenDialogHook([&](TOpenDialog& dialog) {
    dialog.SetFileName(missing);
    return true;
  });
  try {
    form_->actOpenExecute(nullptr);
    ADD_FAILURE() << "nothing reported";
  } catch (const Exception& error) {
    EXPECT_EQ(error.Message(), "Cannot open file \"" + missing + "\". No such file or directory");
  }
  EXPECT_EQ(form_->Caption(), "Vantro Reader");
  EXPECT_EQ(form_->Unzipper(), nullptr);
}

// At start, a box about the book stands over a built start page, never the layout's unbuilt one.
TEST_F(UnplayableBooksTest, TheStartUpBoxStandsOverABuiltStartPage) {
  ArchiveWriter refused;
  refused.Add("book.swf", "FWS", 0);
  auto not_a_book = Book(refused);
  const std::string missing = apptest::HomeDir() + "/gone.ovx";
  for (const std::string& path : {not_a_book->Path(), missing}) {
    SCOPED_TRACE(path);
    SetCommandLine(std::vector<std::string>{"bookreader", "-s" + path});
    auto form = std::make_unique<TfrmMain>(nullptr);
    int boxes = 0;
    apptest::WhenBoxShows([&](const apptest::ShownBox&) {
      ++boxes;
      TFrameStartup* page = form->FrameStartup1;
      ASSERT_NE(page, nullptr);
      EXPECT_EQ(page->Parent(), form->pnlStartUp);
      EXPECT_EQ(form->pnlStartUp->Align(), alClient);
      EXPECT_EQ(form->pnlStartUp->Caption(), "");
      EXPECT_EQ(page->Label18->Caption(), "Vantro Reader");
      EXPECT_TRUE(!page->lbRtPJ->Visible() || page->lbRtPJ->Caption() != "Sample1...");
    });
    form->FormShow(form.get());
    apptest::WhenBoxShows(nullptr);
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(form->Caption(), "Vantro Reader");
    apptest::TakeBoxes();
  }
  SetCommandLine(std::vector<std::string>{"bookreader"});
}

}  // namespace
