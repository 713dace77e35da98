// The application's path, version and shell routines.
//
//   std::string log = AppFilePath("log.txt");       // beside the executable
//   std::string name = ExtractFileNameNoExt("/b/notes.2024.ovx");   // "notes.2024"
//   ShellOpen("https://example.org/", "");          // the result is not looked at
//   std::string about = GetVersionString();         // "1.0.0 " or "1.0.0 Beta"
//
// Host paths are POSIX paths: "/" separates folders and ends a folder; "\" and ":" are ordinary
// characters. None of these raises.
#pragma once

#include <cstdint>
#include <string>

// The path followed by "/" unless it already ends in one; "" stays "".
std::string AddTrailingBackslash(const std::string& path);
// The file-name part without the text from its last ".": "/b/.ovx" and "/b/" give "".
std::string ExtractFileNameNoExt(const std::string& path);
// The temporary folder with its trailing "/", "" when it cannot be told.
std::string GetTempDirectory();
// The full path of the program's executable.
std::string GetModulePath();
// The program's folder with its trailing "/", followed by file_name as given.
std::string AppFilePath(const std::string& file_name);
// Opens a web address or a file with the desktop's default action, the program's folder as
// working folder; failures are silent.
void ShellOpen(const std::string& target, const std::string& parameters);
// The shared application-data folder (the user's data folder here), without trailing "/".
std::string GetCommonAppDataDir();
// Zeros and false when the program carries no version.
void GetBuildInfo(uint16_t& major, uint16_t& minor, uint16_t& release, uint16_t& build,
                  bool& pre_release);
// "%d.%d.%d " of major, minor and release, "Beta" appended for a pre-release build; "INVALID"
// when reading the version fails.
std::string GetVersionString();
// Page 0 opens the file; another page asks a registered PDF viewer that can start at a page.
void OpenDocumentAtPage(const std::string& file_name, int32_t page);
// The program that the registry store names for opening files of that extension, or "".
std::string GetAssociatedExe(const std::string& extension);
// The first argument of a command line by the platform's rules, quotes dropped; rest receives
// the text behind it.
std::string ExtractFirstParam(const std::string& command_line, std::string& rest);
// An empty prefix always matches; ignore_case folds only A to Z.
bool HasPrefix(const std::string& text, const std::string& prefix, bool ignore_case);
