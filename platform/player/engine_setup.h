// How the web engine runs the player: Chromium's flags and Qt's own graphics, settled once
// before the application object exists. The player pack does it when the program's statics are
// set up; a bare page that must run as the player runs (a benchmark's peer) calls it first.
//
//   int main(int argc, char** argv) {
//     PrepareWebEngineProcess();
//     QApplication app(argc, argv);
//     ...
//   }
#pragma once

#include <QByteArray>

struct TEngineProcess {
  bool root = false;        // the process runs as root
  QByteArray locale;        // LC_ALL, else LANG, as the environment gives it
  bool engine_log = false;  // the engine's own log is asked for
};

// Chromium's flags for the player: the ones given (QTWEBENGINE_CHROMIUM_FLAGS) with what the
// player needs added; a flag given already is left as given.
QByteArray PlayerEngineFlags(QByteArray given, const TEngineProcess& process);

// Sets Chromium's flags and Qt's graphics for this process. engine_log: the engine may write
// its own log to the terminal beyond fatal errors.
void PrepareWebEngineProcess(bool engine_log = false);
