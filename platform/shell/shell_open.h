// Hands a web address, a document or a program to the desktop.
//
//   ShellExecuteOpen("https://example.org/", "", "");       // the default browser
//   ShellExecuteOpen("/books/guide.pdf", "", "/opt/reader"); // the document's application
//   ShellExecuteOpen("/usr/bin/viewer", "\"/b/x.pdf\" -n 3", ""); // a program with arguments
//
// A program (an executable file) is started directly with the parameters split as a command
// line is (never through a shell, so nothing in them is run as a command); anything else goes to
// the desktop's default application. The answer says whether the hand-over was accepted.
#pragma once

#include <functional>
#include <string>
#include <vector>

bool ShellExecuteOpen(const std::string& target, const std::string& parameters,
                      const std::string& directory);

// Tests catch what would be opened; an empty hook restores the desktop.
using TShellOpenHook = std::function<bool(const std::string& target, const std::string& parameters,
                                          const std::string& directory)>;
void SetShellOpenHook(TShellOpenHook hook);

// Splits parameters as a command line: blanks separate, double quotes group and are dropped.
std::vector<std::string> SplitCommandLine(const std::string& parameters);
