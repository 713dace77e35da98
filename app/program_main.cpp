#include "app/program_main.h"

#include <QApplication>
#include <QLoggingCategory>

#include "app/file_type_registration.h"
#include "app/main_form.h"
#include "platform/player/flash_player.h"
#include "platform/player/resource_stream.h"
#include "platform/rtl/message_box.h"

// Start-up milestones, off unless asked for (QT_LOGGING_RULES="reader.startup.info=true"; the
// player's own are "reader.player.startup", both "*startup.info=true"): the start-up benchmark
// reads them.
Q_LOGGING_CATEGORY(lcStartup, "reader.startup", QtWarningMsg)

namespace {

// The main window unit's start-up: the player's code image, carried as a resource. A missing or
// unusable image is passed over; the player then shows nothing.
void LoadPlayerImage() {
  try {
    TResourceStream image("flashOCX", "BIN");
    UsePlayerImage(&image);
  } catch (...) {
  }
}

}  // namespace

int ProgramMain(int argc, char** argv) {
  SetCommandLine(argc, argv);
  // The image is served where it lies in the program: taking it reads no more than its index.
  LoadPlayerImage();
  try {
    if (!HandleSetupSwitches()) return 0;
  } catch (const std::exception& error) {
    // A registration that could not be written is reported and the run fails.
    MessageBox(error.what(), "Vantro Reader", MB_OK | MB_ICONERROR);
    return 1;
  }

  QApplication app(argc, argv);
  qCInfo(lcStartup, "application started");
  // The web engine and the player's page come up in processes of their own while the window
  // is built and the book is opened.
  StartPlayerEngine();
  Application->Initialize();
  auto* form = new TfrmMain(nullptr);
  qCInfo(lcStartup, "window built");
  Application->SetMainForm(form);
  bool shown = false;
  form->OnShow = [form, &shown](TObject* sender) {
    if (shown) return;  // the show handler runs at the first show only
    shown = true;
    qCInfo(lcStartup, "window shown");
    try {
      form->FormShow(sender);
      qCInfo(lcStartup, "first show handled");
    } catch (const std::exception& error) {
      Application->ShowException(error);
    }
  };
  if (lcStartup().isInfoEnabled() && form->FlashPlayerControl1 != nullptr) {
    TFlashPlayerControl* player = form->FlashPlayerControl1;
    player->OnMovieLoaded = [player, earlier = player->OnMovieLoaded](TObject* sender) {
      qCInfo(lcStartup, "first frame");
      TNotifyEvent next = earlier;  // this closure is gone once the handler is put back
      player->OnMovieLoaded = next;
      if (next) next(sender);
    };
  }
  form->Show();
  Application->Run();
  delete form;
  return 0;
}
