// What the whole-program benchmarks share: a program launched in a process group of its own with
// its standard error on a pipe, the lines it writes there, its process tree read from /proc
// (CPU, memory, descriptors), and a private X server.
//
//   TChild reader = Launch({"bookreader", "-sbook.ovx"}, {{"DISPLAY", ":7"}});
//   if (WaitForLine(reader, "first frame", 60) >= 0) { ... }
//   TMemory memory = Memory(reader.pid);
//   Stop(reader);
#pragma once

#include <sys/types.h>

#include <chrono>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start);

struct TChild {
  pid_t pid = -1;
  int err = -1;  // the child's standard error
  Clock::time_point started;
  std::deque<std::string> tail;  // its last lines there
  std::string pending;           // a line not yet ended
};

// The environment of a reader run on the display, with its XDG folders under home: the books it
// opens go into a recent-books list of the benchmark's own, not the user's.
std::map<std::string, std::string> ReaderEnv(const std::string& display, const std::string& home);

// Starts argv in its own process group with the extra environment; its stderr comes to a pipe.
// With cwd, the child runs there; with core_dumps, it may write a core file there.
TChild Launch(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
              const std::string& cwd = std::string(), bool core_dumps = false);

// Seconds from the launch to the first stderr line holding `needle`; -1 after `timeout` s or
// when the child closed its stderr. Lines seen on the way are kept in `seen` with their times.
double WaitForLine(TChild& child, const std::string& needle, double timeout,
                   std::map<std::string, double>* seen = nullptr);
// Keeps reading the child's stderr for so long, so that it never blocks on a full pipe; false
// when the child closed it (it ended).
bool DrainFor(TChild& child, double seconds);

// Whether the child has ended, and how: status as waitpid gives it.
bool Ended(TChild& child, int* status);
// Ends the whole group: SIGTERM, then SIGKILL. The child's status, as waitpid gives it, is
// returned (-1 when it was already reaped).
int Stop(TChild& child);

// The process and all its descendants.
std::vector<pid_t> ProcessTree(pid_t root);
// User and system clock ticks of each process.
std::map<pid_t, long> CpuTicks(const std::vector<pid_t>& pids);
// Cores used by the tree over `seconds` (the processes present at the start).
double CoresUsed(pid_t root, double seconds);

struct TMemory {
  double rss_mb = 0, pss_mb = 0, main_rss_mb = 0, main_pss_mb = 0;
};
TMemory Memory(pid_t root);

struct TDescriptors {
  int all = 0;     // open descriptors of the tree
  int shared = 0;  // of them, shared-memory segments (/dev/shm, memfd)
  int main_all = 0, main_shared = 0;
};
TDescriptors Descriptors(pid_t root);

// The output of a shell command.
std::string RunCommand(const std::string& command);

struct TWindow {
  std::string id;
  int x = 0, y = 0, width = 0, height = 0;
};
// The process's biggest visible window on the display (xdotool); width 0 when it has none.
TWindow LargestWindow(const std::string& display, pid_t pid);
// xdotool with these arguments on the display, its output dropped.
void XDo(const std::string& display, const std::string& args);

// Xvfb on a display it picks itself; the display's number, -1 when it did not start.
int StartXvfb(pid_t& pid, const std::string& screen = "1280x1024x24");

}  // namespace bench
