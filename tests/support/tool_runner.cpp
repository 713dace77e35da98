/*
 * Quotes words for the shell, runs commands through popen and gathers their standard output;
 * HaveTool is such a run with its output discarded.
 */
#include "tests/support/tool_runner.h"

#include <sys/wait.h>

#include <cstdio>

namespace ziptest {

std::string Quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

bool RunCommand(const std::string& command, std::string& output) {
  output.clear();
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  const int status = pclose(pipe);
  // A shell ended by a signal has no exit code, so WIFEXITED must come before WEXITSTATUS.
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool HaveTool(const std::string& tool) {
  std::string ignored;
  return RunCommand("command -v " + Quote(tool) + " >/dev/null 2>&1", ignored);
}

}  // namespace ziptest
