// Where the program and the user's files live on this desktop.
//
//   std::string exe = ProgramFile();          // "/usr/lib/bookreader/bookreader"
//   std::string data = UserDataFolder();      // "$XDG_DATA_HOME" or "~/.local/share"
//   std::string temp = TempFolder();          // "$XDG_RUNTIME_DIR" or "~/.cache/bookreader/tmp"
//
// Folders come without a trailing "/"; an empty string means the folder cannot be told.
#pragma once

#include <optional>
#include <string>

// The full path of the running executable (from /proc/self/exe).
std::string ProgramFile();
// Tests pretend the program lives elsewhere; std::nullopt returns to the real one.
void OverrideProgramFile(std::optional<std::string> path);
// The user's data folder, standing in for the all-users application-data folder.
std::string UserDataFolder();
std::string UserConfigFolder();
// The user's own temporary folder (which may not exist yet), never one shared with other users.
std::string TempFolder();
