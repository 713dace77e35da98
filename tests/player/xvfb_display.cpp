#include "tests/player/xvfb_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Used only when the server failed to come up. A server that did is never stopped from here: the
// process's own X connections (Qt's event reader, the web engine's) live until the very end, and
// Qt ends the process with status 1 when its server goes away under it. The kernel stops the
// server once the test process is gone instead.
void StopServer(pid_t server) {
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
}

// Starts Xvfb with -displayfd, which writes the display number it chose once it is ready.
bool StartServer(std::string& display) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(0);  // the test process is already gone
    close(fds[0]);
    int devnull = open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      dup2(devnull, STDOUT_FILENO);
      dup2(devnull, STDERR_FILENO);
    }
    std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
           "tcp", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  char buffer[32] = {};
  size_t used = 0;
  pollfd p{fds[0], POLLIN, 0};
  while (used < sizeof buffer - 1 && poll(&p, 1, 10000) > 0) {
    ssize_t n = read(fds[0], buffer + used, sizeof buffer - 1 - used);
    if (n <= 0) break;
    used += static_cast<size_t>(n);
    if (std::memchr(buffer, '\n', used)) break;
  }
  close(fds[0]);
  int number = std::atoi(buffer);
  if (used == 0 || buffer[0] < '0' || buffer[0] > '9') {
    StopServer(pid);
    return false;
  }
  display = ":" + std::to_string(number);
  return true;
}

}  // namespace

bool EnsureXDisplay() {
  static const bool ok = [] {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const char* current = std::getenv("DISPLAY");
    bool headless = !current || !*current || (platform && std::strcmp(platform, "offscreen") == 0);
    if (!headless) return true;
    std::string display;
    if (!StartServer(display)) return false;
    setenv("DISPLAY", display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    return true;
  }();
  return ok;
}
