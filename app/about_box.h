// The about box: a borderless window with the program's version, shown modally.
//
//   frmMain->About1Click(nullptr);       // creates it, shows it modally, frees it
//
// Showing it applies the language file in use, then writes the version, so that no language
// file can change the version text. Enter, Escape and the Quit button close it.
#pragma once

#include "platform/vcl/forms.h"

class TButton;
class TImage;
class TLabel;

class TfrmAbout : public TForm {
  Q_OBJECT

 public:
  explicit TfrmAbout(TComponent* owner);

  TImage* Image1 = nullptr;
  TLabel* lVersion = nullptr;
  TLabel* lblVersion = nullptr;
  TLabel* lblUnReg = nullptr;
  TLabel* Label5 = nullptr;
  TLabel* Label1 = nullptr;
  TLabel* Label3 = nullptr;
  TLabel* Label2 = nullptr;
  TLabel* lCopyright = nullptr;
  TLabel* lblURL = nullptr;
  TButton* bQuit = nullptr;

  void FormShow(TObject* Sender);
  void Label5Click(TObject* Sender);   // the PDF product's page
  void Label3Click(TObject* Sender);   // its professional edition's page
  void bQuitClick(TObject* Sender);    // closes the box with mrOk
};

// The about box while it is shown; nullptr otherwise.
extern TfrmAbout* frmAbout;
