// The main window's layout, its creation and its first show.
#include "app/main_form.h"

#include <filesystem>

#include "app/app_paths.h"
#include "app/debug_log.h"
#include "app/file_type_registration.h"
#include "app/history_files.h"
#include "app/start_page.h"
#include "platform/player/flash_player.h"
#include "platform/rtl/files.h"
#include "platform/rtl/str_utils.h"
#include "platform/vcl/actions.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/menus.h"

namespace {

// The owner frees the item, while parent decides where it appears, so the returned pointer is
// valid until the owner destroys its components.
TMenuItem* AddItem(TComponent* owner, TMenuItem* parent, const std::string& name,
                   const std::string& caption) {
  auto* item = new TMenuItem(owner);
  item->SetName(name);
  item->SetCaption(caption);
  parent->Add(item);
  return item;
}

}  // namespace

TfrmMain::TfrmMain(TComponent* owner) : TForm(owner) {
  if (frmMain == nullptr) frmMain = this;
  SetName("frmMain");
  SetCaption("Vantro Reader");
  SetWidth(800);
  SetHeight(600);
  SetPosition(poScreenCenter);

  actOpen = new TAction(this);
  actOpen->SetName("actOpen");
  actOpen->SetCaption("&Open");
  actOpen->OnExecute = [this](TObject* sender) { actOpenExecute(sender); };
  actClose = new TAction(this);
  actClose->SetName("actClose");
  actClose->SetCaption("&Close");
  actClose->OnExecute = [this](TObject* sender) { actCloseExecute(sender); };

  MainMenu1 = new TMainMenu(this);
  MainMenu1->SetName("MainMenu1");
  TMenuItem* items = MainMenu1->Items();
  File1 = AddItem(this, items, "File1", "&File");
  mItemExprotTheme = AddItem(this, File1, "mItemExprotTheme", "&Open");
  mItemExprotTheme->SetAction(actOpen);
  Close1 = AddItem(this, File1, "Close1", "&Close");
  Close1->SetAction(actClose);
  Recent1 = AddItem(this, File1, "Recent1", "Recent files");
  Exit1 = AddItem(this, File1, "Exit1", "Exit");
  Exit1->OnClick = [this](TObject* sender) { Exit1Click(sender); };
  Options1 = AddItem(this, items, "Options1", "&Options");
  FlashLanguage1 = AddItem(this, Options1, "FlashLanguage1", "&Fullscreen");
  FlashLanguage1->OnClick = [this](TObject* sender) { FlashLanguage1Click(sender); };
  ExitFullscreen1 = AddItem(this, Options1, "ExitFullscreen1", "&Exit Fullscreen");
  ExitFullscreen1->OnClick = [this](TObject* sender) { ExitFullscreen1Click(sender); };
  Help1 = AddItem(this, items, "Help1", "&Help");
  Help2 = AddItem(this, Help1, "Help2", "&Contact us");
  Help2->OnClick = [this](TObject* sender) { Help2Click(sender); };
  About1 = AddItem(this, Help1, "About1", "&About");
  About1->OnClick = [this](TObject* sender) { About1Click(sender); };
  SetMenu(MainMenu1);

  pnlMain = new TPanel(this);
  pnlMain->SetName("pnlMain");
  pnlMain->SetParent(this);
  pnlMain->SetAlign(alClient);
  pnlMain->SetCaption("");
  pnlStartUp = new TPanel(this);
  pnlStartUp->SetName("pnlStartUp");
  pnlStartUp->SetParent(this);
  pnlStartUp->SetBounds(112, 24, 649, 425);
  pnlStartUp->SetCaption("pnlStartUp");
  pnlStartUp->SetBevelOuter(bvNone);
  pnlStartUp->OnResize = [this](TObject* sender) { pnlStartUpResize(sender); };
  // The unbuilt page covers the panel (and its caption) until the first show builds one; a first
  // show that fails leaves it in view.
  PlaceLayoutStartPage(this);

  Historyprojects = new THistoryFiles(this);
  Historyprojects->SetName("Historyprojects");
  Historyprojects->SetMaxItems(20);
  Historyprojects->SetIniKey("History Files");
  Historyprojects->SetIniFile("History.ini");
  Historyprojects->SetParentMenu(Recent1);
  Historyprojects->SetSeparator(sepBoth);
  Historyprojects->OnClickHistoryItem = [this](TObject* sender, TMenuItem* item,
                                               const std::string& file_name) {
    HistoryprojectsClickHistoryItem(sender, item, file_name);
  };

  OnKeyDown = [this](TObject* sender, uint16_t& key, TShiftState shift) {
    FormKeyDown(sender, key, shift);
  };
  OnKeyUp = [this](TObject* sender, uint16_t& key, TShiftState shift) {
    FormKeyUp(sender, key, shift);
  };
  OnKeyPress = [this](TObject* sender, char& key) { FormKeyPress(sender, key); };
  OnShortCut = [this](uint16_t key, TShiftState shift, bool& handled) { FormShortCut(key, shift, handled); };

  FormCreate(this);
}

TfrmMain::~TfrmMain() {
  FormDestroy(this);
  // The handlers point at this window: none may run once it is no longer whole, so they are
  // cleared and the owned components go now rather than in the base class's destructor.
  SetGlobalContentHandler(nullptr);
  OnKeyDown = nullptr;
  OnKeyUp = nullptr;
  OnKeyPress = nullptr;
  OnShortCut = nullptr;
  OnShow = nullptr;
  pnlStartUp->OnResize = nullptr;
  DestroyComponents();
  if (frmMain == this) frmMain = nullptr;
}

void TfrmMain::FormCreate(TObject*) {
  // Matches "-d" in either case and at any position in the first parameter, so "-debug" turns
  // logging on too. This has to happen before the first Log call below.
  if (ParamCount() >= 1 && UpperCase(ParamStr(1)).find("-D") != std::string::npos) {
    LogEnabled = true;
    LogFileName = AppFilePath("") + "log.txt";
  }
  Application->SetTitle(Caption());
  TLog4DP::Log("Loading book.swf...");
  SetupPlayer();
  const std::string folder = AddTrailingBackslash(GetCommonAppDataDir()) + "vantroBook/Reader/Recents/";
  std::error_code error;
  // With the error_code overload a folder that cannot be created raises nothing and start-up goes
  // on; a folder that already exists is not an error.
  std::filesystem::create_directories(folder, error);
  Historyprojects->SetLocalPath(folder);
  Historyprojects->SetIniFile(folder + "open.ini");
  Historyprojects->SetMaxItems(8);
  // Rebuilt once the path, file and limit are in place, so that the menu is made from these
  // settings and not the layout's.
  Historyprojects->RebuildHistoryMenu();
}

void TfrmMain::FormShow(TObject*) {
  ApplyLocaleEdition();
  FHomeCaption = Caption();
  const std::string kiosk = AppFilePath(ExtractFileNameNoExt(GetModulePath()) + ".ovx");
  const bool has_kiosk = FileExists(kiosk);
  if (has_kiosk) {
    File1->SetVisible(false);
    Help1->SetVisible(false);
    Options1->SetVisible(false);
  }
  // Built before any book is opened, so that a box about the book stands over a whole page,
  // not the layout's unbuilt one; a book that opens hides it.
  ShowStartPage();
  if (has_kiosk) {
    OpenBookAtStart(kiosk);
    return;
  }
  if (ParamCount() == 0) return;
  const std::string first = ParamStr(1);
  if (UpperCase(first).find("-S") == std::string::npos ||
      UpperCase(ExtractFileExt(first)) != ".OVX") {
    return;
  }
  OpenBookAtStart(first.substr(std::min<size_t>(2, first.size())));
}

void TfrmMain::OpenBookAtStart(const std::string& path) {
  // A book that cannot be read is reported like any other failed open; the start page built
  // before it stays.
  try {
    OpenBook(path);
  } catch (const std::exception& error) {
    Application->HandleException(error);
  }
}
