// The start page: its layout and link look, the recent-book rows made from the "Recent files"
// items, where each link leads, the centring in the main window, and both editions on screen.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/app_paths.h"
#include "app/history_files.h"
#include "app/locale_edition.h"
#include "app/main_form.h"
#include "app/start_page.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/menus.h"
#include "platform/vcl/stdctrls.h"
#include "tests/app/app_test_env.h"
#include "tests/app/edition_test_env.h"
#include "tests/app/fake_player.h"

namespace {

namespace fs = std::filesystem;

// The expected font colour for links, compared both with labels that come from the page's layout
// and with the row label that is made while the page is built, so the two kinds cannot drift
// apart.
constexpr TColor kLinkColor = 9593686;

// One recent-book row as it appears on screen. A top of -1 means the row has no such part: with
// two pictures and one label, the second row gets label_top -1 and empty texts.
struct Row {
  int picture_top;
  int label_top;
  std::string text, hint;
};

// The visible recent-book rows of the page, top to bottom.
std::vector<Row> RecentRows(TFrameStartup* page) {
  std::vector<int> pictures;
  std::vector<TLabel*> labels;
  TWinControl* panel = page->Panelmain1;
  // The panel also holds the heading and the "Open" line, so Label1, LbOpen and Image3 are left
  // out by identity. Hidden controls are skipped because ImgPJ and lbRtPJ stay in the panel,
  // invisible, when there are no recent books.
  for (int i = 0; i < panel->ControlCount(); ++i) {
    TControl* c = panel->Controls(i);
    if (!c->Visible()) continue;
    if (auto* image = dynamic_cast<TImage*>(c); image && image != page->Image3) {
      pictures.push_back(image->Top());
    } else if (auto* label = dynamic_cast<TLabel*>(c);
               label && label != page->Label1 && label != page->LbOpen) {
      labels.push_back(label);
    }
  }
  // Pictures and labels are sorted apart and then paired by rank, since nothing in the panel ties
  // a picture to its label and the order of its controls need not be the order on screen.
  std::sort(pictures.begin(), pictures.end());
  std::sort(labels.begin(), labels.end(), [](TLabel* a, TLabel* b) { return a->Top() < b->Top(); });
  std::vector<Row> rows;
  // Running to the longer of the two lists keeps a picture without a label, or the reverse, as a
  // row of its own, so a caller's check of the row count fails instead of the stray control going
  // unnoticed.
  for (size_t i = 0; i < std::max(pictures.size(), labels.size()); ++i) {
    Row row{i < pictures.size() ? pictures[i] : -1, i < labels.size() ? labels[i]->Top() : -1, "", ""};
    if (i < labels.size()) row.text = labels[i]->Caption(), row.hint = labels[i]->Hint();
    rows.push_back(row);
  }
  return rows;
}

// The visible book labels in the panel's control order, not sorted by position as in RecentRows.
// Callers rely on lbRtPJ coming first, then the labels made for older books. The pointers belong
// to the page and must not be used after another ShowStartPage.
std::vector<TLabel*> RecentLinks(TFrameStartup* page) {
  std::vector<TLabel*> links;
  for (int i = 0; i < page->Panelmain1->ControlCount(); ++i) {
    auto* label = dynamic_cast<TLabel*>(page->Panelmain1->Controls(i));
    if (label && label->Visible() && label != page->Label1 && label != page->LbOpen) links.push_back(label);
  }
  return links;
}

class StartPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The edition outlives a single window, so it is set before the window is created and put back
    // in TearDown; BothEditionsOnScreen leaves another one behind.
    UseStandardEdition();
    FakePlayer() = FakePlayerRecord();
    form_ = apptest::NewMainWindow();
    form_->SetBounds(0, 0, 800, 600);
    std::error_code error;
    // The recent list is a file on disk that would carry books over from an earlier test. The
    // error_code overload keeps a failed removal from throwing, and the menu is rebuilt afterwards
    // because it still shows the items of the removed file.
    fs::remove(form_->Historyprojects->IniFile(), error);
    form_->Historyprojects->RebuildHistoryMenu();
    // Drops boxes recorded so far, so that a later count of boxes covers only what the test itself
    // caused.
    apptest::TakeBoxes();
  }
  void TearDown() override {
    UseStandardEdition();
  }

  // Books 1 to n added in order, so book n is the most recent.
  std::vector<std::string> AddBooks(int n) {
    // The result is reversed to match the page: index 0 is the newest book and belongs to the top
    // row. With n = 0 nothing is added and the history is left untouched, so the caller has to
    // rebuild the menu itself.
    std::vector<std::string> paths;
    for (int i = 1; i <= n; ++i) {
      paths.push_back(apptest::HomeDir() + "/books/Book " + std::to_string(i) + ".ovx");
      form_->Historyprojects->AddHistoryFile(paths.back());
    }
    std::reverse(paths.begin(), paths.end());
    return paths;
  }
  TFrameStartup* Page() const { return form_->FrameStartup1; }

  std::unique_ptr<TfrmMain> form_;
  apptest::OpenedTargets opened_;
};

TEST_F(StartPageTest, LayoutAndLinkLook) {
  form_->ShowStartPage();
  TFrameStartup* page = Page();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->Name(), "FrameStartup1");
  EXPECT_EQ(page->Parent(), form_->pnlStartUp);
  EXPECT_EQ(page->Width(), 547);
  EXPECT_EQ(page->Height(), 434);
  EXPECT_TRUE(form_->pnlStartUp->Visible());
  EXPECT_EQ(form_->pnlStartUp->Caption(), "");
  EXPECT_EQ(form_->pnlStartUp->BevelOuter(), bvNone) << "the page's panel is flat";
  EXPECT_EQ(form_->pnlStartUp->BevelInner(), bvNone);

  struct Place {
    TControl* control;
    int left, top, width, height;
  };
  // The panels tile the page exactly: heights 89 + 264 + 81 give 434 and, in the middle band,
  // widths 378 + 169 give 547. A change to one of these numbers needs a matching change in its
  // neighbour.
  const Place kPlaces[] = {
      {page->Paneltop, 0, 0, 547, 89},       {page->Panelbottom, 0, 353, 547, 81},
      {page->Panelmain3, 378, 89, 169, 264}, {page->Panelmain1, 0, 89, 378, 264},
      {page->Image6, 17, 16, 49, 49},        {page->ImgPJ, 23, 35, 19, 20},
  };
  for (const Place& p : kPlaces) {
    SCOPED_TRACE(p.control->Name());
    EXPECT_EQ(p.control->Left(), p.left);
    EXPECT_EQ(p.control->Top(), p.top);
    EXPECT_EQ(p.control->Width(), p.width);
    EXPECT_EQ(p.control->Height(), p.height);
  }
  EXPECT_EQ(page->Image2->Picture()->Width(), 547);
  EXPECT_EQ(page->Image2->Picture()->Height(), 89);
  EXPECT_EQ(page->Image6->Picture()->Width(), 48);
  EXPECT_EQ(page->ImgPJ->Picture()->Width(), 18);
  EXPECT_EQ(page->Image3->Picture()->Width(), 16);
  EXPECT_EQ(page->Label18->Font()->Height(), -27);
  EXPECT_EQ(page->Label18->Caption(), "Vantro Reader");
  EXPECT_EQ(page->Label17->Caption(), CreditLineText);

  struct Link {
    TLabel* label;
    TColor color;
    bool bold;
  };
  const Link kLinks[] = {
      {page->Label16, clWindowText, true}, {page->lbRtPJ, kLinkColor, false},
      {page->LbOpen, kLinkColor, false},   {page->Label5, kLinkColor, true},
      {page->Label3, kLinkColor, true},    {page->Label14, kLinkColor, false},
      {page->Label19, kLinkColor, false},
  };
  // The mouse handlers are called directly, so no pointer has to move. Bold is checked again after
  // leaving because the underline must be added to and taken from the style set; assigning a whole
  // new style would lose the bold of Label16, Label5 and Label3.
  for (const Link& link : kLinks) {
    SCOPED_TRACE(link.label->Name());
    EXPECT_EQ(link.label->Cursor(), crHandPoint);
    EXPECT_TRUE(link.label->Transparent());
    EXPECT_EQ(link.label->Font()->Height(), -11);
    EXPECT_EQ(link.label->Font()->Color(), link.color);
    EXPECT_EQ(bool(link.label->Font()->Style() & fsBold), link.bold);
    link.label->OnMouseEnter(link.label);
    EXPECT_TRUE(link.label->Font()->Style() & fsUnderline);
    link.label->OnMouseLeave(link.label);
    EXPECT_FALSE(link.label->Font()->Style() & fsUnderline);
    EXPECT_EQ(bool(link.label->Font()->Style() & fsBold), link.bold);
  }
  EXPECT_FALSE(page->Label2->OnClick) << "looks like a link, does nothing";
}

TEST_F(StartPageTest, RecentBooksMakeRowsAboveOpen) {
  struct Case {
    int books;
    std::vector<int> tops;
    int open_top;
  };
  // Rows start at 35 and are 22 apart, and "Open" sits 24 below the last one: five books end at 35
  // + 4 * 22 = 123, so "Open" is at 147. Seven books give the same page, as no more than five rows
  // are made. With no books "Open" moves up to 35.
  const Case kCases[] = {
      {0, {}, 35},
      {1, {35}, 59},
      {5, {35, 57, 79, 101, 123}, 147},
      {7, {35, 57, 79, 101, 123}, 147},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.books);
    std::error_code error;
    fs::remove(form_->Historyprojects->IniFile(), error);
    const std::vector<std::string> paths = AddBooks(c.books);
    // AddBooks(0) adds nothing, so without this call the menu would still offer the previous
    // case's items.
    if (c.books == 0) form_->Historyprojects->RebuildHistoryMenu();
    form_->ShowStartPage();

    const std::vector<Row> rows = RecentRows(Page());
    ASSERT_EQ(rows.size(), c.tops.size());
    // The loop runs over rows, not paths: for seven books, paths has seven entries and the five
    // rows must match the first five, the newest ones. Labels sit 2 pixels below the top of their
    // picture.
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].picture_top, c.tops[i]);
      EXPECT_EQ(rows[i].label_top, c.tops[i] + 2);
      EXPECT_EQ(rows[i].hint, paths[i]);
      EXPECT_EQ(rows[i].text, ExtractFileNameNoExt(paths[i]));
    }
    EXPECT_EQ(Page()->ImgPJ->Visible(), c.books > 0);
    EXPECT_EQ(Page()->lbRtPJ->Visible(), c.books > 0);
    EXPECT_EQ(Page()->LbOpen->Top(), c.open_top);
    EXPECT_EQ(Page()->Image3->Top(), c.open_top);
  }
}

TEST_F(StartPageTest, ALinkCarriesItsBooksNameAndPath) {
  AddBooks(2);
  // Items the list did not make: a disabled one is skipped like the separators.
  auto* disabled = new TMenuItem(form_->Recent1);
  disabled->SetCaption("&9 /books/Hidden.ovx");
  disabled->SetEnabled(false);
  // At position 1 at least one book item still follows, so the page must step over the disabled
  // item and go on; stopping there would lose "Book 1". The insertion comes before ShowStartPage
  // because the rows are made from the menu when the page is built.
  form_->Recent1->Insert(1, disabled);
  form_->ShowStartPage();

  const std::vector<TLabel*> links = RecentLinks(Page());
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0], Page()->lbRtPJ);
  EXPECT_EQ(links[0]->Caption(), "Book 2");
  EXPECT_EQ(links[0]->Hint(), apptest::HomeDir() + "/books/Book 2.ovx");
  EXPECT_TRUE(links[0]->ShowHint());
  // This label is not in the layout but made for the second book, so its look and its mouse
  // handlers have to be set in code to match lbRtPJ.
  TLabel* made = links[1];
  EXPECT_EQ(made->Caption(), "Book 1");
  EXPECT_TRUE(made->ShowHint());
  EXPECT_EQ(made->Cursor(), crHandPoint);
  EXPECT_TRUE(made->Transparent());
  EXPECT_EQ(made->Font()->Color(), kLinkColor);
  EXPECT_EQ(made->Font()->Name(), Page()->Panelmain1->Font()->Name());
  made->OnMouseEnter(made);
  EXPECT_TRUE(made->Font()->Style() & fsUnderline);
  made->OnMouseLeave(made);
  EXPECT_FALSE(made->Font()->Style() & fsUnderline);
}

TEST_F(StartPageTest, StripMenuAccelerator) {
  // Only the position of the first blank decides, not the ampersand: a blank among the first four
  // characters is cut off with what precedes it. In "&10 /books/x.ovx" it is the fourth character,
  // so the path remains; in "abcd e" it is the fifth, so the text stays whole. "abc d" shows that
  // plain text is cut as well.
  const std::pair<const char*, const char*> kCases[] = {
      {"&1 /books/My Book.ovx", "/books/My Book.ovx"},  // only the first blank counts
      {"&10 /books/x.ovx", "/books/x.ovx"},
      {"/books/My Book.ovx", "/books/My Book.ovx"},     // a blank past the fourth character
      {"abcd e", "abcd e"},
      {"abc d", "d"},
      {"NoBlank.ovx", "NoBlank.ovx"},
      {"&1 ", ""},
      {"", ""},
  };
  for (const auto& [caption, path] : kCases) {
    SCOPED_TRACE(caption);
    EXPECT_EQ(StripMenuAccelerator(caption), path);
  }
}

TEST_F(StartPageTest, RecentLinksOpenTheirBook) {
  auto book = apptest::MakeBook({{"book.swf", "FWS movie"}, {"files/config.xml", "<c/>"}});
  const std::string missing = apptest::HomeDir() + "/books/Gone.ovx";
  // Added first, the missing book is the older one and gets links[1]; the readable book gets
  // links[0].
  form_->Historyprojects->AddHistoryFile(missing);
  form_->Historyprojects->AddHistoryFile(book->Path());
  form_->ShowStartPage();
  TFrameStartup* page = Page();
  const std::vector<TLabel*> links = RecentLinks(page);
  ASSERT_EQ(links.size(), 2u);

  // A book that cannot be read: the standard error box, and the page stays.
  apptest::ClickControl(links[1]);
  EXPECT_EQ(apptest::TakeBoxes().size(), 1u);
  EXPECT_EQ(Page(), page);
  EXPECT_TRUE(form_->pnlStartUp->Visible());
  EXPECT_TRUE(FakePlayer().Played.empty());

  // The link is still valid here because the failed open kept the same page, as checked above.
  links[0]->Click();
  ASSERT_EQ(FakePlayer().Played.size(), 1u);
  EXPECT_EQ(FakePlayer().Played[0], "FWS movie");
  EXPECT_FALSE(form_->pnlStartUp->Visible());
  EXPECT_EQ(Page(), page) << "hiding keeps the page";

  // Closing shows a new page whose first link is the book just closed.
  form_->actCloseExecute(nullptr);
  EXPECT_TRUE(form_->pnlStartUp->Visible());
  EXPECT_EQ(Page()->lbRtPJ->Hint(), book->Path());
}

TEST_F(StartPageTest, OpenRunsTheFileDialog) {
  auto book = apptest::MakeBook({{"book.swf", "FWS opened"}, {"files/book.bin", "b"}});
  form_->ShowStartPage();
  TFrameStartup* page = Page();
  int asked = 0;
  std::string chosen;
  // The hook stands in for the dialog, and returning false means cancelled. It captures by
  // reference, so assigning chosen later changes the next answer. It must be removed before the
  // test ends, since it refers to local variables.
  SetOpenDialogHook([&](TOpenDialog& dialog) {
    ++asked;
    dialog.SetFileName(chosen);
    return !chosen.empty();
  });

  page->LbOpen->Click();  // nothing chosen
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(FakePlayer().Played.empty());
  EXPECT_TRUE(form_->pnlStartUp->Visible());
  EXPECT_EQ(Page(), page);

  chosen = book->Path();
  page->LbOpen->Click();
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(FakePlayer().Played, std::vector<std::string>{"FWS opened"});
  EXPECT_FALSE(form_->pnlStartUp->Visible());
  SetOpenDialogHook(nullptr);
}

// The real dialog, as the user meets it: the suggested name, the default extension and the
// filter it is given; a book typed into it opens.
TEST_F(StartPageTest, TheOpenDialogIsGivenTheBookNameExtensionAndFilter) {
  auto book = apptest::MakeBook({{"book.swf", "FWS typed"}, {"files/book.bin", "b"}});
  form_->ShowStartPage();
  struct Seen {
    std::string name, suffix, filter;
    QStringList filters;
  };
  // Cancelling goes first: it leaves the start page up for the second round, and Played is still
  // empty when it is checked.
  for (const bool choose : {false, true}) {
    SCOPED_TRACE(choose ? "a book typed in" : "cancelled");
    std::optional<Seen> seen;
    // The click below does not return until the modal dialog closes, so the answer is scheduled
    // beforehand and runs inside the dialog's own event loop. If no file dialog is active then,
    // seen stays empty and the assertion after the click reports it.
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr) return;
      auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
      seen = Seen{edit ? edit->text().toStdString() : "", dialog->defaultSuffix().toStdString(),
                  dialog->selectedNameFilter().toStdString(), dialog->nameFilters()};
      if (!choose) return dialog->reject();
      dialog->selectFile(QString::fromStdString(book->Path()));
      static_cast<QDialog*>(dialog)->accept();  // QFileDialog keeps its own accept protected
    });
    // A way out if the dialog is still open after ten seconds: it is rejected, so the test can
    // fail instead of hanging.
    QTimer::singleShot(10000, [] {
      if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
    });
    apptest::ClickControl(Page()->LbOpen);
    ASSERT_TRUE(seen.has_value()) << "no file dialog";
    EXPECT_EQ(seen->name, "vantrobook.ovx");
    EXPECT_EQ(seen->suffix, "ovx");
    EXPECT_EQ(seen->filters, (QStringList{"Vantro Book Files (*.zip *.ovx)", "All Files (*)"}));
    EXPECT_EQ(seen->filter, "Vantro Book Files (*.zip *.ovx)");
    EXPECT_EQ(FakePlayer().Played, choose ? std::vector<std::string>{"FWS typed"} : std::vector<std::string>{});
  }
}

TEST_F(StartPageTest, TheLayoutsPageStaysUnbuiltUntilTheFirstShow) {
  TFrameStartup* layout = PlaceLayoutStartPage(form_.get());
  // QPointer turns null when the page is destroyed, which lets the test check the deletion without
  // touching a dangling pointer.
  QPointer<TFrameStartup> alive(layout);
  EXPECT_EQ(Page(), layout);
  EXPECT_EQ(layout->Owner(), form_.get());
  EXPECT_EQ(layout->Left(), 102);
  EXPECT_EQ(layout->Top(), -9);
  EXPECT_EQ(layout->lbRtPJ->Caption(), "Sample1...");
  EXPECT_TRUE(layout->lbRtPJ->Visible());
  layout->Label16->Click();
  layout->Label5->Click();
  EXPECT_EQ(opened_.Targets, (std::vector<std::string>{HomePageUrl, ProductPageUrl}));

  // Counted while the layout's page is still owned by the form. One component fewer after the show
  // means that page is gone and its replacement did not join the form's component list.
  const int owned = form_->ComponentCount();
  form_->ShowStartPage();
  EXPECT_TRUE(alive.isNull()) << "the first show frees the layout's page";
  EXPECT_EQ(form_->ComponentCount(), owned - 1);
  EXPECT_NE(Page(), nullptr);
}

TEST_F(StartPageTest, WebLinksOpenTheEditionsPages) {
  form_->ShowStartPage();
  TFrameStartup* page = Page();
  struct Case {
    const char* name;
    std::function<void()> click;
    std::string target;
  };
  // Labels with a bound click are clicked; the unbound handlers are called directly, with a null
  // sender, so they must not depend on it.
  const Case kCases[] = {
      {"Home Page", [&] { page->Label16->Click(); }, HomePageUrl},
      {"Get Vantro PDF", [&] { page->Label5->Click(); }, ProductPageUrl},
      {"Get Vantro PDF Professional", [&] { page->Label3->Click(); }, kProfessionalPageUrl},
      {"Contact us", [&] { page->Label14->Click(); }, ContactUrl},
      {"share help (unbound)", [&] { page->Label11Click(nullptr); }, ShareOnlineHelpUrl},
      {"upload help (unbound)", [&] { page->Label24Click(nullptr); }, UploadOnlineHelpUrl},
      {"professional index (unbound)", [&] { page->Label7Click(nullptr); }, kProfessionalIndexUrl},
      {"help document (unbound)", [&] { page->Label6Click(nullptr); }, AppFilePath("help.pdf")},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    opened_.Targets.clear();
    c.click();
    ASSERT_EQ(opened_.Targets.size(), 1u);
    EXPECT_EQ(opened_.Targets[0], c.target);
  }
  opened_.Targets.clear();
  page->Label20Click(nullptr);
  page->Label2->Click();
  EXPECT_TRUE(opened_.Targets.empty());
}

TEST_F(StartPageTest, CentredInThePanelWithOffsetsTruncatedTowardZero) {
  form_->ShowStartPage();
  TPanel* panel = form_->pnlStartUp;
  EXPECT_EQ(panel->Align(), alClient);
  EXPECT_EQ(Page()->Align(), alNone);
  EXPECT_EQ(Page()->Left(), (panel->Width() - 547) / 2);
  EXPECT_EQ(Page()->Top(), (panel->Height() - 434) / 2);

  // While aligned to the client area the panel takes its size from the window; without alignment
  // the bounds set below hold.
  panel->SetAlign(alNone);
  struct Case {
    int width, height, left, top;
  };
  const Case kCases[] = {
      {700, 500, 76, 33},
      {600, 400, 26, -17},   // -34 / 2
      {514, 401, -16, -16},  // -33 / 2 truncates to -16, not -17
      {547, 434, 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    // A non-empty caption is put back before each resize, so the check below proves that the
    // resize handler clears it.
    panel->SetCaption("pnlStartUp");
    panel->SetBounds(0, 0, c.width, c.height);  // raises the panel's resize event
    EXPECT_EQ(Page()->Left(), c.left);
    EXPECT_EQ(Page()->Top(), c.top);
    EXPECT_EQ(panel->Caption(), "");
  }
}

TEST_F(StartPageTest, ShowingAgainBuildsAFreshPageAndHidingKeepsIt) {
  AddBooks(3);
  form_->ShowStartPage();
  form_->HideStartPage();
  EXPECT_FALSE(form_->pnlStartUp->Visible());
  ASSERT_NE(Page(), nullptr);
  EXPECT_EQ(RecentRows(Page()).size(), 3u);

  std::error_code error;
  fs::remove(form_->Historyprojects->IniFile(), error);
  AddBooks(1);
  form_->ShowStartPage();
  EXPECT_TRUE(form_->pnlStartUp->Visible());
  EXPECT_EQ(RecentRows(Page()).size(), 1u);
  // A single book uses ImgPJ and lbRtPJ, which the layout already has, so this is the count
  // without any added rows. Leftovers from the three-book page would raise it.
  EXPECT_EQ(Page()->Panelmain1->ControlCount(), 6) << "the old page's rows went with it";
}

TEST_F(StartPageTest, BothEditionsOnScreen) {
  const std::string temp = apptest::HomeDir() + "/tmp-start-page";
  fs::create_directories(temp);
  apptest::ScopedEnv temp_dir("XDG_RUNTIME_DIR", temp);
  AddBooks(3);

  form_->ShowStartPage();
  EXPECT_TRUE(Page()->Label3->Visible());
  EXPECT_EQ(Page()->Label16->Caption(), "Home Page");
  apptest::SaveScreenshot(form_->Widget(), "start_page_en.png");

  apptest::ScopedEnv locale("LC_ALL", "zh_CN.UTF-8");
  // The locale variable must be set before this call, which picks the edition, and the page is
  // then shown again so that it is built with the new texts. The page pointer is fetched only
  // after that, since the earlier page has been replaced.
  form_->ApplyLocaleEdition();
  form_->ShowStartPage();
  TFrameStartup* page = Page();
  EXPECT_FALSE(page->Label3->Visible()) << "the professional edition's link is hidden";
  EXPECT_EQ(page->Label16->Caption(), "主页");
  EXPECT_EQ(page->LbOpen->Caption(), "打开...");
  EXPECT_EQ(page->Label1->Caption(), "最近打开的书");
  EXPECT_EQ(page->Label18->Caption(), "Vantro Reader");
  EXPECT_EQ(page->Label17->Caption(), CreditLineText);
  EXPECT_EQ(page->lbRtPJ->Caption(), "Book 3") << "the page's own texts win over the file's";
  apptest::SaveScreenshot(form_->Widget(), "start_page_zh.png");
}

}  // namespace
