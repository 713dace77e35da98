// The reader's main window: it owns the player control and the archive reader of the open book,
// and answers every file the movie asks for straight from that archive.
//
//   auto* form = new TfrmMain(nullptr);       // builds the layout, then runs FormCreate
//   form->FormShow(form);                      // first show: kiosk book, "-s" book or start page
//   form->OpenBook("/home/me/books/atlas.ovx");
//
// Requests may nest: the archive reader pumps the message queue while it reads, so a second
// request can arrive while the first is still extracting. The current reader is claimed for one
// request at a time; a request that finds it claimed reads from a second, short-lived reader on
// the same book. A reader that some request or directory read still uses is freed only when that
// work is done (readers are shared between the window and the requests that use them).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/rtl/object.h"
#include "platform/rtl/streams.h"
#include "platform/vcl/forms.h"

class TAction;
class TFlashPlayerControl;
class TFrameStartup;
class THistoryFiles;
class TMainMenu;
class TMenuItem;
class TPanel;
class TZipReader;

// Path given to the most recent open, accepted or refused; a busy request reopens it.
extern std::string BookFileName;

// Window style bits as the window object keeps them (the Windows values).
constexpr uint32_t WS_MAXIMIZEBOX = 0x00010000;
constexpr uint32_t WS_CAPTION = 0x00C00000;
constexpr uint32_t WS_OVERLAPPEDWINDOW = 0x00CF0000;

class TfrmMain : public TForm {
 public:
  explicit TfrmMain(TComponent* owner);
  ~TfrmMain() override;
  TfrmMain(const TfrmMain&) = delete;
  TfrmMain& operator=(const TfrmMain&) = delete;

  // Layout: the main menu, its actions, the player panel and the start-page panel.
  TMainMenu* MainMenu1 = nullptr;
  TMenuItem* File1 = nullptr;
  TMenuItem* mItemExprotTheme = nullptr;  // "&Open..." (actOpen)
  TMenuItem* Close1 = nullptr;            // actClose
  TMenuItem* Recent1 = nullptr;           // "Recent files", filled by Historyprojects
  TMenuItem* Exit1 = nullptr;
  TMenuItem* Options1 = nullptr;
  TMenuItem* FlashLanguage1 = nullptr;    // "&Fullscreen"
  TMenuItem* ExitFullscreen1 = nullptr;
  TMenuItem* Help1 = nullptr;
  TMenuItem* Help2 = nullptr;             // "&Contact us"
  TMenuItem* About1 = nullptr;
  TAction* actOpen = nullptr;
  TAction* actClose = nullptr;
  TPanel* pnlMain = nullptr;
  TPanel* pnlStartUp = nullptr;
  THistoryFiles* Historyprojects = nullptr;
  TFlashPlayerControl* FlashPlayerControl1 = nullptr;
  TFrameStartup* FrameStartup1 = nullptr;

  // --- Book opening and resource serving (book_opening.cpp) ---
  // True when the book was accepted. A file that cannot be read raises the reader's error.
  bool OpenBook(const std::string& path);
  // A new reader on the path with its directory read; sets the caption to the path.
  std::unique_ptr<TZipReader> CreateUnzipper(const std::string& path);
  // Position of the entry plus one, 0 when not found or no book is open.
  int FindEntry(const std::string& name);
  // Writes the named entry into the stream; failures are logged, never raised.
  void ExtractBookEntry(const std::string& name, TStream* stream);
  // A new stream filled by ExtractBookEntry, positioned at its end.
  std::unique_ptr<TMemoryStream> ExtractToNewStream(const std::string& name);
  void SetWindowCaption(const std::u16string& text);
  // The reader of the most recent open (also a refused one); none before it and after a close.
  TZipReader* Unzipper() const;

  void SetupPlayer();
  void BindPlayerEvents();
  void actOpenExecute(TObject* Sender);
  void actCloseExecute(TObject* Sender);
  // What Close does: the movie dropped, the reader freed, the start page shown under the
  // window's own title.
  void CloseBook();
  void HistoryprojectsClickHistoryItem(TObject* Sender, TMenuItem* Item, const std::string& Filename);
  void FormDestroy(TObject* Sender);
  void FlashPlayerControl1LoadExternalResourceEx(TObject* ASender, const std::u16string& URL,
                                                 TStream* Stream, bool& bHandled);
  void FlashPlayerControl1LoadExternalResource(TObject* ASender, const std::u16string& URL,
                                               TStream* Stream);
  void FlashPlayerControl1LoadExternalResourceAsync(TObject* ASender, const std::u16string& Path,
                                                    std::unique_ptr<TStream>& Stream);
  void ContentProviderHandler(const std::u16string& URL, TStream* Stream, bool& bHandled);
  // The player could not play the movie (it is no movie, or the engine failed on it): the user
  // is told, and the book is closed.
  void FlashPlayerControl1MovieFailed(TObject* ASender, const std::u16string& reason);

  // --- Fullscreen and keys (fullscreen.cpp) ---
  bool IsFullscreen = false;
  int32_t SavedWidth = 0;
  int32_t SavedHeight = 0;
  int32_t SavedLeft = 0;
  int32_t SavedTop = 0;
  TWindowState SavedWindowState = wsNormal;

  void EnterFullscreen();
  void ExitFullscreen();
  void GivePlayerTheKeyboard();
  // The window's style word; writing it changes the frame the window manager draws.
  uint32_t WindowStyle() const { return FWindowStyle; }
  void SetWindowStyle(uint32_t style);
  void FlashLanguage1Click(TObject* Sender);
  void ExitFullscreen1Click(TObject* Sender);
  void Exit1Click(TObject* Sender);
  void FlashPlayerControl1FSCommand(TObject* ASender, const std::u16string& command,
                                    const std::u16string& args);
  void FormKeyPress(TObject* Sender, char& Key);
  void FormKeyDown(TObject* Sender, uint16_t& Key, TShiftState Shift);
  void FormKeyUp(TObject* Sender, uint16_t& Key, TShiftState Shift);
  // Every key pressed in the window, the player's included: Escape leaves fullscreen from any
  // focus, so that a window without menus is never left without a way back.
  void FormShortCut(uint16_t Key, TShiftState Shift, bool& Handled);

  // --- Per-book window settings (book_settings.cpp) ---
  void ApplyBookSettings();

  // --- Start-up (main_form.cpp) ---
  void FormCreate(TObject* Sender);
  void FormShow(TObject* Sender);
  // OpenBook for the first show; a book that cannot be read is reported in the error box.
  void OpenBookAtStart(const std::string& path);

  // --- Start page, about box and locale edition (start_page.cpp) ---
  void ShowStartPage();
  void HideStartPage();
  void pnlStartUpResize(TObject* Sender);
  void About1Click(TObject* Sender);
  void Help2Click(TObject* Sender);
  void ApplyLocaleEdition();

 private:
  struct ReaderSlot;
  std::shared_ptr<ReaderSlot> CurrentSlot() const;
  bool OpenBookWith(const std::shared_ptr<ReaderSlot>& slot, const std::string& path,
                    const std::string& caption_before);
  void ReleaseUnzipper();

  mutable std::mutex FReaderLock;  // guards FUnzipper and each slot's claim; never held while reading
  std::shared_ptr<ReaderSlot> FUnzipper;
  uint32_t FWindowStyle = WS_OVERLAPPEDWINDOW;
  std::string FHomeCaption = "Vantro Reader";  // the caption with no book open
  uint64_t FMoviesPlayed = 0;  // movies handed to the player and drops, to tell them apart
};

// The one main window; the global content handler and the start page reach it through this.
extern TfrmMain* frmMain;
