// The start page, the about box and the locale edition as the main window calls them. For now
// the page is the bare panel in front of the player; the built page and the about box come here.
#include "app/main_form.h"
#include "platform/vcl/extctrls.h"

void TfrmMain::ShowStartPage() {
  pnlStartUp->SetVisible(true);
  pnlStartUp->BringToFront();
  pnlStartUp->SetAlign(alClient);
  pnlStartUp->SetCaption("");
}

void TfrmMain::HideStartPage() { pnlStartUp->SetVisible(false); }

void TfrmMain::pnlStartUpResize(TObject*) { pnlStartUp->SetCaption(""); }

void TfrmMain::About1Click(TObject*) {}

void TfrmMain::Help2Click(TObject*) {}

void TfrmMain::ApplyLocaleEdition() {}
