// The start page's layout, its recent-book links and where each link leads; the main window's
// part: showing, hiding and centring the page.
#include "app/start_page.h"

#include <exception>
#include <utility>

#include "app/app_paths.h"
#include "app/locale_edition.h"
#include "app/main_form.h"
#include "lang/language_file.h"
#include "platform/vcl/actions.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/menus.h"
#include "platform/vcl/stdctrls.h"

namespace {

// A TColor holds blue, green and red from the high byte down, so $926356 is red $56, green $63,
// blue $92.
constexpr TColor kLinkColor = 9593686;     // $926356
constexpr TColor kTitleColor = 4470315;    // $44362B
constexpr TColor kPanelColor = 16382200;   // $F9F8F8
constexpr int kFrameWidth = 547;
constexpr int kFrameHeight = 434;
constexpr int kRowStep = 22;               // between two recent-book rows
constexpr int kLinkDrop = 2;               // a recent-book label stands this much below its picture
constexpr int kMaxRecentLinks = 5;

// Clicks arrive from the event loop, whose guard reports a failure (a book that cannot be read)
// in the application's standard exception box.
TNotifyEvent Bound(void (TFrameStartup::*handler)(TObject*), TFrameStartup* frame) {
  // The closure holds a bare pointer to the frame, so it belongs only on controls that do not
  // outlive that frame.
  return [frame, handler](TObject* sender) { (frame->*handler)(sender); };
}

TPanel* NewPanel(TFrameStartup* frame, TWinControl* parent, const char* name, TAlign align,
                 TBevelCut bevel) {
  auto* panel = new TPanel(frame);
  panel->SetName(name);
  panel->SetParent(parent);
  panel->SetBevelOuter(bevel);
  // Cleared after SetName, since a VCL control can take its name as its caption.
  panel->SetCaption("");
  panel->SetAlign(align);
  return panel;
}

// A coloured background that fills its panel. Callers create it before the panel's other controls,
// so that those lie above it.
TShape* NewFill(TFrameStartup* frame, TPanel* parent, const char* name, TColor brush, TColor pen,
                bool no_pen = false) {
  auto* shape = new TShape(frame);
  shape->SetName(name);
  shape->SetParent(parent);
  shape->SetAlign(alClient);
  shape->Brush()->SetColor(brush);
  shape->Pen()->SetColor(pen);
  // With a clear pen no outline is drawn, and the pen colour has no visible effect.
  if (no_pen) shape->Pen()->SetStyle(psClear);
  return shape;
}

// A missing picture leaves the control empty rather than the page unbuilt.
void LoadPicture(TImage* image, const char* resource) {
  // Only EInvalidGraphic is passed over; another exception would leave the frame's constructor.
  try {
    image->Picture()->LoadFromFile(resource);
  } catch (const EInvalidGraphic&) {
  }
}

TImage* NewImage(TFrameStartup* frame, TWinControl* parent, const char* name, int left, int top,
                 int width, int height, const char* resource) {
  auto* image = new TImage(frame);
  image->SetName(name);
  image->SetParent(parent);
  image->SetBounds(left, top, width, height);
  LoadPicture(image, resource);
  return image;
}

TLabel* NewLabel(TFrameStartup* frame, TWinControl* parent, const char* name, int left, int top,
                 const char* caption) {
  auto* label = new TLabel(frame);
  label->SetName(name);
  label->SetParent(parent);
  label->SetTransparent(true);
  // The zero size leaves width and height to the label's autosizing once the caption is set.
  label->SetBounds(left, top, 0, 0);
  label->SetCaption(caption);
  return label;
}

void SetBold(TLabel* label) { label->Font()->SetStyle(label->Font()->Style() | fsBold); }

}  // namespace

// Cuts a short prefix up to the first blank, which must stand at index 3 or lower. "&1
// /books/a.ovx" has it at 2 and gives "/books/a.ovx"; in "/books/my atlas.ovx" it stands at 9, so
// the caption comes back whole.
std::string StripMenuAccelerator(const std::string& caption) {
  const size_t blank = caption.find(' ');
  if (blank == std::string::npos || blank + 1 > 4) return caption;
  return caption.substr(blank + 1);
}

TFrameStartup::TFrameStartup(TComponent* owner) : TFrame(owner) {
  SetBounds(0, 0, kFrameWidth, kFrameHeight);
  SetColor(clBtnFace);
  // Set on the frame before any child exists, so that labels which follow their parent's font
  // start from it; the negative height gives the character height in pixels.
  Font()->SetName("Tahoma");
  Font()->SetHeight(-11);

  // Title band.
  Paneltop = NewPanel(this, this, "Paneltop", alTop, bvNone);
  Paneltop->SetHeight(89);
  Shape1 = NewFill(this, Paneltop, "Shape1", cl3DLight, clBlack, true);
  Image2 = NewImage(this, Paneltop, "Image2", 0, 0, kFrameWidth, 89, ":/start_page/title_band.svg");
  Image2->SetAlign(alClient);
  Image2->SetStretch(true);
  Label18 = NewLabel(this, Paneltop, "Label18", 96, 30, "Vantro Reader");
  Label18->Font()->SetHeight(-27);
  Label18->Font()->SetColor(kTitleColor);
  Label17 = NewLabel(this, Paneltop, "Label17", 320, 64, "www.vantro-reader.example");
  Label17->Font()->SetColor(clBlack);

  // Bottom band: home page and what the reader opens.
  Panelbottom = NewPanel(this, this, "Panelbottom", alBottom, bvNone);
  Panelbottom->SetHeight(81);
  Panelbottom1 = NewPanel(this, Panelbottom, "Panelbottom1", alClient, bvRaised);
  Shape2 = NewFill(this, Panelbottom1, "Shape2", clWhite, clWhite);
  Image6 = NewImage(this, Panelbottom1, "Image6", 17, 16, 49, 49, ":/start_page/help.svg");
  Label16 = NewLabel(this, Panelbottom1, "Label16", 84, 16, "Home Page");
  MakeLink(Label16);
  SetBold(Label16);
  // Must follow MakeLink, which sets the link colour.
  Label16->Font()->SetColor(clWindowText);
  Label16->OnClick = Bound(&TFrameStartup::Label16Click, this);
  Label2 = NewLabel(this, Panelbottom1, "Label2", 174, 16,
                    "The VantroBook Reader can read *.ovx and *.zip files which created by Vantro "
                    "PDF standar or professional version");
  Label2->SetWordWrap(true);
  // Replaces the zero size from NewLabel with a fixed box, so the text has a width to wrap in: 174
  // + 346 = 520, inside the 547 of the frame.
  Label2->SetBounds(174, 16, 346, 26);
  Label2->SetCursor(crHandPoint);
  Label2->Font()->SetColor(kLinkColor);

  // Right column: products, support and about. Aligned before the main area takes the rest.
  Panelmain3 = NewPanel(this, this, "Panelmain3", alRight, bvRaised);
  // The title and bottom bands take 89 + 81 of the frame's 434 pixels, leaving 264 in height here;
  // this width leaves 547 - 169 = 378 for the main area.
  Panelmain3->SetWidth(169);
  Shape6 = NewFill(this, Panelmain3, "Shape6", kPanelColor, clWhite);
  Label5 = NewLabel(this, Panelmain3, "Label5", 18, 16, "Get Vantro PDF");
  MakeLink(Label5);
  SetBold(Label5);
  Label5->OnClick = Bound(&TFrameStartup::Label5Click, this);
  Label3 = NewLabel(this, Panelmain3, "Label3", 18, 80, "Get Vantro PDF Professional");
  MakeLink(Label3);
  SetBold(Label3);
  Label3->OnClick = Bound(&TFrameStartup::Label3Click, this);
  Label13 = NewLabel(this, Panelmain3, "Label13", 17, 144, "Support");
  SetBold(Label13);
  Label13->Font()->SetColor(clBlack);
  Label14 = NewLabel(this, Panelmain3, "Label14", 21, 170, "Contact us");
  MakeLink(Label14);
  Label14->OnClick = Bound(&TFrameStartup::Label14Click, this);
  Label19 = NewLabel(this, Panelmain3, "Label19", 21, 198, "About");
  MakeLink(Label19);
  Label19->OnClick = Bound(&TFrameStartup::Label19Click, this);

  // Main area: recent books and "Open...".
  Panelmain1 = NewPanel(this, this, "Panelmain1", alClient, bvRaised);
  Shape4 = NewFill(this, Panelmain1, "Shape4", kPanelColor, clWhite);
  Label1 = NewLabel(this, Panelmain1, "Label1", 16, 16, "Recent Projects");
  SetBold(Label1);
  Label1->Font()->SetColor(clBlack);
  // This picture and lbRtPJ are the first recent-book row and also the pattern for the others:
  // BuildStartPage copies their position, picture and handlers. Moving them moves the whole list.
  ImgPJ = NewImage(this, Panelmain1, "ImgPJ", 23, 35, 19, 20, ":/start_page/book.svg");
  ImgPJ->SetTransparent(true);
  lbRtPJ = NewLabel(this, Panelmain1, "lbRtPJ", 48, 37, "Sample1...");
  MakeLink(lbRtPJ);
  lbRtPJ->OnClick = Bound(&TFrameStartup::lbRtPJClick, this);
  // The tops of this picture and of LbOpen hold only until BuildStartPage places both under the
  // last row.
  Image3 = NewImage(this, Panelmain1, "Image3", 23, 135, 19, 17, ":/start_page/folder.svg");
  Image3->SetTransparent(true);
  LbOpen = NewLabel(this, Panelmain1, "LbOpen", 48, 138, "Open...");
  MakeLink(LbOpen);
  LbOpen->OnClick = Bound(&TFrameStartup::LbOpenClick, this);
}

// Gives a label the look and hover behaviour of a link. The two hover methods act on the sender,
// not on a fixed label, so one pair serves every link and can be copied to the rows built later.
// Callers wanting another colour set it afterwards.
void TFrameStartup::MakeLink(TLabel* label) {
  label->SetCursor(crHandPoint);
  label->SetTransparent(true);
  label->Font()->SetColor(kLinkColor);
  label->OnMouseEnter = [this](TObject* sender) { lbRtPJMouseEnter(sender); };
  label->OnMouseLeave = [this](TObject* sender) { lbRtPJMouseLeave(sender); };
}

void TFrameStartup::ApplyLanguage() {
  LoadLanguageFile(this, LanguageFileName);
  // These two captions are set after the language file is loaded, so they replace whatever text
  // the file gave the labels.
  Label17->SetCaption(CreditLineText);
  Label18->SetCaption("Vantro Reader");
}

// Fills a newly made frame from the main window's recent-files menu, so frmMain and its menu must
// exist. Run it once per frame: added rows are not recorded, and a second run would lay another
// set over them.
void TFrameStartup::BuildStartPage() {
  // Comes before the rows, so that a caption from the language file cannot overwrite a book's name
  // on lbRtPJ.
  ApplyLanguage();
  int y = ImgPJ->Top();
  TMenuItem* recent = frmMain->Recent1;
  const bool has_items = recent->Count() > 0;
  ImgPJ->SetVisible(has_items);
  lbRtPJ->SetVisible(has_items);

  int made = 0;
  for (int i = 0; i < recent->Count() && made < kMaxRecentLinks; ++i) {
    const TMenuItem* item = recent->Items(i);
    // Separators and disabled items are skipped without using up one of the five places, which is
    // why the loop counts made apart from i.
    if (item->Caption() == "-" || !item->Enabled()) continue;
    const std::string path = StripMenuAccelerator(item->Caption());
    TLabel* link = lbRtPJ;
    // The first book uses the layout's own row; only later ones need new controls.
    if (made > 0) {
      y += kRowStep;
      TWinControl* panel = lbRtPJ->Parent();
      // The added controls have no owner or name, only a parent; in VCL a parent frees its child
      // controls, so they go with the page.
      auto* picture = new TImage(nullptr);
      picture->SetParent(panel);
      // Keeps the picture above Shape4, which fills the whole panel.
      picture->BringToFront();
      picture->Picture()->Assign(ImgPJ->Picture());
      picture->SetTransparent(true);
      picture->SetBounds(ImgPJ->Left(), y, ImgPJ->Width(), ImgPJ->Height());
      link = new TLabel(nullptr);
      link->SetParent(panel);
      link->BringToFront();
      link->SetTransparent(true);
      link->SetFont(panel->Font());
      // Follows SetFont, which brings the panel's font colour with it.
      link->Font()->SetColor(kLinkColor);
      link->SetBounds(lbRtPJ->Left(), y + kLinkDrop, 0, 0);
      link->OnClick = lbRtPJ->OnClick;
      link->SetCursor(lbRtPJ->Cursor());
      link->OnMouseEnter = lbRtPJ->OnMouseEnter;
      link->OnMouseLeave = lbRtPJ->OnMouseLeave;
    }
    link->SetCaption(ExtractFileNameNoExt(path));
    // The hint is more than a tooltip: lbRtPJClick opens the path it finds here, so it must stay
    // the full path. For "/books/atlas.ovx" the caption shows just "atlas".
    link->SetHint(path);
    link->SetShowHint(true);
    ++made;
  }
  // Moves from the last row to the "Open..." line. One book gives 35 + 24 = 59; five give 35 + 4 *
  // 22 + 24 = 147; an empty menu leaves it at 35, in place of the hidden first row.
  if (has_items) y += kRowStep + kLinkDrop;
  LbOpen->BringToFront();
  Image3->SetTop(y);
  LbOpen->SetTop(y);
}

void TFrameStartup::lbRtPJMouseEnter(TObject* Sender) {
  // A sender that is null or no control is ignored. Adding the flag to the current style keeps a
  // bold link bold.
  if (auto* label = dynamic_cast<TControl*>(Sender)) {
    label->Font()->SetStyle(label->Font()->Style() | fsUnderline);
  }
}

void TFrameStartup::lbRtPJMouseLeave(TObject* Sender) {
  if (auto* label = dynamic_cast<TControl*>(Sender)) {
    // Clears the underline bit alone, so the other styles survive the mouse leaving.
    label->Font()->SetStyle(label->Font()->Style() & ~TFontStyles(fsUnderline));
  }
}

void TFrameStartup::lbRtPJClick(TObject* Sender) {
  if (auto* label = dynamic_cast<TControl*>(Sender)) frmMain->OpenBook(label->Hint());
}

// Runs the same action as the File menu's open item, so both share one handler.
void TFrameStartup::LbOpenClick(TObject*) { frmMain->actOpen->Execute(); }

// The address is read at the click, so a change of edition after the page was built still takes
// effect.
void TFrameStartup::Label16Click(TObject*) { ShellOpen(HomePageUrl, ""); }

void TFrameStartup::Label5Click(TObject*) { ShellOpen(ProductPageUrl, ""); }

void TFrameStartup::Label3Click(TObject*) { ShellOpen(kProfessionalPageUrl, ""); }

void TFrameStartup::Label14Click(TObject*) { ShellOpen(ContactUrl, ""); }

void TFrameStartup::Label19Click(TObject*) { frmMain->About1Click(nullptr); }

void TFrameStartup::Label6Click(TObject*) { OpenDocumentAtPage(AppFilePath("help.pdf"), 0); }

void TFrameStartup::Label11Click(TObject*) { ShellOpen(ShareOnlineHelpUrl, ""); }

void TFrameStartup::Label24Click(TObject*) { ShellOpen(UploadOnlineHelpUrl, ""); }

void TFrameStartup::Label7Click(TObject*) { ShellOpen(kProfessionalIndexUrl, ""); }

// Passes the sender on because lbRtPJClick takes the book's path from that control's hint.
void TFrameStartup::LbOutputClick(TObject* Sender) { lbRtPJClick(Sender); }

void TFrameStartup::lbOpenOutputClick(TObject* Sender) { LbOpenClick(Sender); }

void TFrameStartup::Label20Click(TObject*) {}

// ---- The main window's part ----

TFrameStartup* PlaceLayoutStartPage(TfrmMain* form) {
  // Owned by the form, so it goes with the window unless ShowStartPage deletes it first.
  auto* frame = new TFrameStartup(form);
  frame->SetName("FrameStartup1");
  frame->SetParent(form->pnlStartUp);
  frame->SetBounds(102, -9, kFrameWidth, kFrameHeight);
  form->FrameStartup1 = frame;
  // Looks up the form's current page at the click instead of holding this frame, which
  // ShowStartPage replaces. With no page in place the click does nothing.
  const auto routed = [form](void (TFrameStartup::*handler)(TObject*)) -> TNotifyEvent {
    return [form, handler](TObject* sender) {
      if (TFrameStartup* page = form->FrameStartup1) (page->*handler)(sender);
    };
  };
  // Replaces the handler the constructor bound to the frame itself.
  frame->Label16->OnClick = routed(&TFrameStartup::Label16Click);
  frame->Label5->OnClick = routed(&TFrameStartup::Label5Click);
  return frame;
}

// Builds a new page at every call, so the list follows the recent-files menu as it stands now.
void TfrmMain::ShowStartPage() {
  delete FrameStartup1;
  // Cleared before the new frame is made: pnlStartUpResize and the routed clicks test this
  // pointer, and it would dangle if the constructor raised.
  FrameStartup1 = nullptr;
  auto* frame = new TFrameStartup(nullptr);
  FrameStartup1 = frame;
  frame->SetName("FrameStartup1");
  frame->SetParent(pnlStartUp);
  frame->BuildStartPage();
  // An aligned frame would be placed by its parent; without alignment it keeps the centred
  // position set below.
  frame->SetAlign(alNone);
  pnlStartUp->SetVisible(true);
  pnlStartUp->BringToFront();
  pnlStartUp->SetAlign(alClient);
  // Called directly because a panel that already fills the window need not change size, and then
  // no resize event would centre the new page.
  pnlStartUpResize(pnlStartUp);
}

// Hides the panel only; the frame stays in FrameStartup1 until the next ShowStartPage.
void TfrmMain::HideStartPage() { pnlStartUp->SetVisible(false); }

void TfrmMain::pnlStartUpResize(TObject*) {
  if (FrameStartup1 != nullptr) {
    // Integer division truncates toward zero, so a page larger than the panel is clipped evenly.
    FrameStartup1->SetTop((pnlStartUp->Height() - FrameStartup1->Height()) / 2);
    // The layout's panel of 649 by 425 puts the 547 by 434 page at left 51 and top -4.
    FrameStartup1->SetLeft((pnlStartUp->Width() - FrameStartup1->Width()) / 2);
  }
  // Done even with no page: the layout's caption is the panel's own name, which would show
  // wherever the page does not cover it.
  pnlStartUp->SetCaption("");
}
