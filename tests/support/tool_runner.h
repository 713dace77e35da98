// Runs the zip tools (unzip, 7zz) that tests set against the reader, through the shell.
//
//   std::string listing;
//   if (!ziptest::HaveTool("unzip")) GTEST_SKIP() << "no unzip";
//   if (ziptest::RunCommand("unzip -Z1 " + ziptest::Quote(path) + " 2>/dev/null", listing)) ...
#pragma once

#include <string>

namespace ziptest {

// The text as one shell word: in single quotes, each ' written as '\''.
std::string Quote(const std::string& text);
// Runs a shell command; its standard output in `output`, and whether it exited with 0.
bool RunCommand(const std::string& command, std::string& output);
// Whether the shell finds the tool.
bool HaveTool(const std::string& tool);

}  // namespace ziptest
