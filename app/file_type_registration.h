// The command line as the program was started, the setup switches, and the registration of the
// book-file type with the desktop.
//
//   SetCommandLine(argc, argv);
//   if (!HandleSetupSwitches()) return 0;    // "-I" or "-R" alone: registered or removed, no window
//
// Registration writes three keys of the classes root into the registry store and then reflects
// them into the user's freedesktop files: a MIME type for "*.ovx", a desktop entry running the
// registered open command, its icon, and the default application for the type.
#pragma once

#include <string>
#include <vector>

// Argument 0 is the program's path. Double quotes group and are dropped, as the Windows split
// of a command line drops them, so "-s\"/b/x.ovx\"" reads as "-s/b/x.ovx".
void SetCommandLine(int argc, const char* const* argv);
void SetCommandLine(const std::vector<std::string>& args);
int ParamCount();                    // arguments after the program's path
std::string ParamStr(int index);     // empty beyond ParamCount()

// True when the window is to be started.
bool HandleSetupSwitches();
void RegisterFileType();
void UnregisterFileType();

// The desktop's names for the registered type.
extern const char* const kBookFileClass;      // "VantroReader.ovx"
extern const char* const kBookMimeType;       // "application/x-vantroreader-ovx"
extern const char* const kBookDesktopEntry;   // "vantroreader-ovx.desktop"
