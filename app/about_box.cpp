// The about box's layout and handlers, and the Help menu's commands of the main window.
#include "app/about_box.h"

#include <memory>

#include "app/app_paths.h"
#include "app/locale_edition.h"
#include "app/main_form.h"
#include "lang/language_file.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/stdctrls.h"

// Builds the about box in code and runs it from the main window's Help menu. The constructor
// creates the picture, labels and button through small helpers and assigns the event handlers.
// FormShow then applies the language file and writes the version at each showing. Clicks on the
// two product links go out through ShellOpen, while the button sets the modal result that lets
// ShowModal return to About1Click, which owns the box.
TfrmAbout* frmAbout = nullptr;

namespace {

constexpr TColor kTextGrey = 4342338;  // red, green and blue 66

// The form is passed as owner and frees the label, so the form's fields stay plain pointers that
// nothing here deletes.
TLabel* NewLabel(TfrmAbout* form, const char* name, int left, int top, const char* caption,
                 TColor color = clWindowText) {
  auto* label = new TLabel(form);
  label->SetName(name);
  label->SetParent(form);
  label->SetTransparent(true);
  label->SetBounds(left, top, 0, 0);
  label->SetCaption(caption);
  label->Font()->SetColor(color);
  return label;
}

// Keeps its width and grows downwards as its text needs.
TLabel* NewParagraph(TfrmAbout* form, const char* name, int left, int top, int width, int height,
                     const char* caption) {
  // The caption stays empty until wrapping and width are set, so the height follows the wrapped
  // text and not one long line.
  TLabel* label = NewLabel(form, name, left, top, "", kTextGrey);
  label->SetWordWrap(true);
  label->SetBounds(left, top, width, height);
  label->SetCaption(caption);
  return label;
}

// Changes only the look; what a click does is up to the OnClick assigned by the caller.
void MakeLink(TLabel* label, bool bold) {
  TFontStyles style = label->Font()->Style() | fsUnderline;
  if (bold) style |= fsBold;
  label->Font()->SetStyle(style);
  label->Font()->SetColor(clBlue);
  label->SetCursor(crHandPoint);
}

}  // namespace

TfrmAbout::TfrmAbout(TComponent* owner) : TForm(owner) {
  SetName("frmAbout");
  SetBorderStyle(bsNone);
  SetClientWidth(497);
  SetClientHeight(369);
  SetPosition(poScreenCenter);
  SetCaption("About");
  Font()->SetName("Tahoma");
  Font()->SetHeight(-11);

  // Made first and filling the client area, so that the transparent labels created later lie on
  // top of it.
  Image1 = new TImage(this);
  Image1->SetName("Image1");
  Image1->SetParent(this);
  Image1->SetAlign(alClient);
  // Only EInvalidGraphic is swallowed; another exception would leave the constructor and no box
  // would appear.
  try {
    Image1->Picture()->LoadFromFile(":/about/background.svg");
  } catch (const EInvalidGraphic&) {
    // Without its picture the box still shows its texts and closes.
  }

  // The version caption ends 4 pixels before the number (at 414 + 41, its width in Tahoma 8 pt)
  // and grows to the left, so that a wider font or a translation never runs into the number.
  lVersion = NewLabel(this, "lVersion", 414, 54, "");
  lVersion->SetAlignment(taRightJustify);
  lVersion->SetBounds(414, 54, 41, 13);
  lVersion->SetCaption("Version:");
  lblVersion = NewLabel(this, "lblVersion", 459, 54, "1.0.0");
  lblUnReg = NewParagraph(this, "lblUnReg", 17, 109, 430, 52,
                          "Vantro Reader is a free program for reading the books (*.ovx and "
                          "*.zip) made with the Vantro tools. The player is built in: nothing "
                          "else needs to be installed to read them.");
  Label5 = NewLabel(this, "Label5", 17, 199, "Get Vantro PDF");
  MakeLink(Label5, true);
  Label5->OnClick = [this](TObject* sender) { Label5Click(sender); };
  Label1 = NewParagraph(this, "Label1", 34, 219, 409, 26,
                        "Turns PDF documents into page-turning books that open in this reader.");
  Label3 = NewLabel(this, "Label3", 17, 263, "Get Vantro PDF Professional");
  MakeLink(Label3, true);
  Label3->OnClick = [this](TObject* sender) { Label3Click(sender); };
  Label2 = NewParagraph(this, "Label2", 34, 283, 454, 26,
                        "Adds page templates, backgrounds, sounds and batch conversion for "
                        "larger collections of books.");
  lCopyright = NewLabel(this, "lCopyright", 17, 340, "\u00A9 Vantro Software", kTextGrey);
  lblURL = NewLabel(this, "lblURL", 180, 340, "www.vantro-reader.example");
  MakeLink(lblURL, false);

  bQuit = new TButton(this);
  bQuit->SetName("bQuit");
  bQuit->SetParent(this);
  bQuit->SetBounds(392, 334, 75, 25);
  bQuit->SetCaption("Quit");
  // A borderless window has no close button of its own, so Enter (default) and Escape (cancel)
  // both press this one.
  bQuit->SetDefault(true);
  bQuit->SetCancel(true);
  bQuit->OnClick = [this](TObject* sender) { bQuitClick(sender); };

  OnShow = [this](TObject* sender) { FormShow(sender); };
}

void TfrmAbout::FormShow(TObject*) {
  LoadLanguageFile(this, LanguageFileName);
  // A failed version read arrives here as the text "INVALID", not as an exception, so the box
  // still opens.
  lblVersion->SetCaption(GetVersionString());
}

void TfrmAbout::Label5Click(TObject*) { ShellOpen(kProductPageUrl, ""); }

void TfrmAbout::Label3Click(TObject*) { ShellOpen(kProfessionalPageUrl, ""); }

// A nonzero modal result ends ShowModal; the box itself is freed by About1Click, not here.
void TfrmAbout::bQuitClick(TObject*) { SetModalResult(mrOk); }

// ---- The main window's Help menu ----

void TfrmMain::About1Click(TObject*) {
  // With no owner given, the unique_ptr alone frees the box.
  std::unique_ptr<TfrmAbout> about = std::make_unique<TfrmAbout>(nullptr);
  frmAbout = about.get();
  // Locals are destroyed in reverse order, so frmAbout is cleared before the box is freed, also
  // when ShowModal throws.
  struct Forget {
    ~Forget() { frmAbout = nullptr; }
  } forget;
  about->ShowModal();
}

void TfrmMain::Help2Click(TObject*) { ShellOpen(ContactUrl, ""); }
