// The optional debug log: one time-stamped line per event in a text file.
//
//   LogEnabled = true;                       // decided once, at start-up
//   LogFileName = AppFilePath("log.txt");
//   TLog4DP::Log("Loading book.swf...");     // "2026-03-09 07:05:04: Loading book.swf..."
//
// Every line ends with CR LF; lines of earlier runs stay. Log never fails its caller and is safe
// to call from any thread: one lock covers each line's read, append and write-back.
#pragma once

#include <string>

class TLog4DP {
 public:
  TLog4DP() = delete;
  static void Log(const std::string& message);
};

// Set before the main window shows and not changed afterwards (Log may complete a bare file
// name into the program's folder once).
extern bool LogEnabled;
extern std::string LogFileName;
