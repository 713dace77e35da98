// The start page: the page in front of the player while no book plays, with the recent books,
// an Open link and the links to the maker's pages.
//
//   frmMain->ShowStartPage();     // a new page from the "Recent files" items, centred
//   frmMain->HideStartPage();     // once a book plays; the page stays until the next show
//
// Every link hands its work to the main window (frmMain) or to the desktop (ShellOpen). The page
// has a fixed size (547 x 434) and is centred in the main window's start-page panel; in a smaller
// window it is clipped evenly on both sides.
#pragma once

#include <string>

#include "platform/vcl/forms.h"

class TImage;
class TLabel;
class TPanel;
class TShape;
class TfrmMain;

// The path a recent-books menu item shows: its caption after the "&1 " prefix. The text after the
// first blank when that blank is one of the first four characters, else the whole caption.
std::string StripMenuAccelerator(const std::string& caption);

class TFrameStartup : public TFrame {
  Q_OBJECT

 public:
  // The layout, with its design texts; BuildStartPage fills it.
  explicit TFrameStartup(TComponent* owner);

  TPanel* Paneltop = nullptr;
  TShape* Shape1 = nullptr;
  TImage* Image2 = nullptr;
  TLabel* Label18 = nullptr;
  TLabel* Label17 = nullptr;
  TPanel* Panelbottom = nullptr;
  TPanel* Panelbottom1 = nullptr;
  TShape* Shape2 = nullptr;
  TImage* Image6 = nullptr;
  TLabel* Label16 = nullptr;
  TLabel* Label2 = nullptr;
  TPanel* Panelmain1 = nullptr;
  TShape* Shape4 = nullptr;
  TLabel* Label1 = nullptr;
  TImage* ImgPJ = nullptr;
  TLabel* lbRtPJ = nullptr;
  TImage* Image3 = nullptr;
  TLabel* LbOpen = nullptr;
  TPanel* Panelmain3 = nullptr;
  TShape* Shape6 = nullptr;
  TLabel* Label5 = nullptr;
  TLabel* Label3 = nullptr;
  TLabel* Label13 = nullptr;
  TLabel* Label14 = nullptr;
  TLabel* Label19 = nullptr;

  // Applies the language file, then makes one link per recent book (at most five) above "Open...".
  void BuildStartPage();
  // The language file's captions; the title and the credit line are always the program's own.
  void ApplyLanguage();

  // Underlines the link under the mouse.
  void lbRtPJMouseEnter(TObject* Sender);
  void lbRtPJMouseLeave(TObject* Sender);

  void lbRtPJClick(TObject* Sender);   // opens the book the clicked link's hint names
  void LbOpenClick(TObject* Sender);   // the main window's open dialog
  void Label16Click(TObject* Sender);  // home page
  void Label5Click(TObject* Sender);   // product page
  void Label3Click(TObject* Sender);   // professional edition's page
  void Label14Click(TObject* Sender);  // contact page
  void Label19Click(TObject* Sender);  // about box

  // Handlers that no link of the page is bound to.
  void Label6Click(TObject* Sender);
  void Label11Click(TObject* Sender);
  void Label24Click(TObject* Sender);
  void Label7Click(TObject* Sender);
  void LbOutputClick(TObject* Sender);
  void lbOpenOutputClick(TObject* Sender);
  void Label20Click(TObject* Sender);

 private:
  // The link look: hand cursor, Tahoma 8 pt in the link colour, transparent, hover underline.
  void MakeLink(TLabel* label);
};

// The page as the main window's layout holds it until the first ShowStartPage frees it: owned by
// the window, unbuilt (the design texts), at 102, -9 in the start-page panel, stored in
// FrameStartup1. It stays in view only when start-up fails before a page is built. Its "Home Page"
// and "Get Vantro PDF" links act through the window's FrameStartup1, the others on the frame.
TFrameStartup* PlaceLayoutStartPage(TfrmMain* form);
