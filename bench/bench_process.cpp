/*
 * Starts programs under test, follows their stderr and measures their processes through /proc.
 * Launch gives a TChild whose pipe is read by WaitForLine and DrainFor, both through ReadSome, and
 * Stop ends it. The sign of TChild::pid carries the state: positive while the child is not yet
 * reaped, negative afterwards, when the number still names its process group. CoresUsed, Memory
 * and Descriptors take a root pid and cover the whole tree that ProcessTree finds below it. The
 * window helpers run xdotool on a display such as the one StartXvfb brings up.
 */
#include "bench/bench_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace bench {

namespace {

constexpr size_t kTailLines = 60;

// Takes what the child wrote; false when its stderr is closed. Each ended line goes to `line`.
template <typename F>
bool ReadSome(TChild& child, int timeout_ms, F&& line) {
  pollfd p{child.err, POLLIN, 0};
  // A timeout is no end of the stream, so it reports true and the caller may try again.
  if (poll(&p, 1, timeout_ms) <= 0) return true;
  char buffer[4096];
  const ssize_t n = read(child.err, buffer, sizeof buffer);
  if (n <= 0) return false;
  child.pending.append(buffer, static_cast<size_t>(n));
  size_t end;
  // One read may hold several lines or part of one. After "ab\ncd" the line "ab" is passed on, and
  // "cd" waits in pending for the next read.
  while ((end = child.pending.find('\n')) != std::string::npos) {
    std::string text = child.pending.substr(0, end);
    child.pending.erase(0, end + 1);
    child.tail.push_back(text);
    if (child.tail.size() > kTailLines) child.tail.pop_front();
    line(text);
  }
  return true;
}

}  // namespace

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Pointing the XDG folders below home keeps a run apart from the user's own data, settings and
// cache.
std::map<std::string, std::string> ReaderEnv(const std::string& display, const std::string& home) {
  return {{"DISPLAY", display},
          {"XDG_DATA_HOME", home + "/data"},
          {"XDG_CONFIG_HOME", home + "/config"},
          {"XDG_CACHE_HOME", home + "/cache"}};
}

TChild Launch(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
              const std::string& cwd, bool core_dumps) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) std::exit(1);
  TChild child;
  // Taken before the fork, so that times measured from it include the start of the process.
  child.started = Clock::now();
  child.pid = fork();
  if (child.pid == 0) {
    // The child leads a group of its own, which lets Stop signal it together with its helpers
    // without hitting the benchmark.
    setpgid(0, 0);
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    // After a fork the child must leave through _exit, which skips the parent's exit handlers and
    // buffered output. The codes 126 and 127 follow the shell's custom for a command that cannot
    // be run or found.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    if (core_dumps) {
      const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
      setrlimit(RLIMIT_CORE, &unlimited);
    }
    dup2(pipe_fds[1], 2);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(pipe_fds[0]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  // While the parent held this end open, reading would never meet the end of the stream, even
  // after the child had gone.
  close(pipe_fds[1]);
  child.err = pipe_fds[0];
  return child;
}

// Both the result and the timeout count from the launch, not from this call, so a call made after
// the timeout returns -1 at once. Lines that an earlier call has read are not searched again.
double WaitForLine(TChild& child, const std::string& needle, double timeout,
                   std::map<std::string, double>* seen) {
  double found = -1;
  while (found < 0 && Since(child.started) < timeout) {
    const bool open = ReadSome(child, 100, [&](const std::string& line) {
      const double at = Since(child.started);
      // Keeps the first time of each distinct line. Lines behind the match in the same read are
      // recorded too, because the callback runs for all of them.
      if (seen != nullptr && !seen->count(line)) (*seen)[line] = at;
      if (found < 0 && line.find(needle) != std::string::npos) found = at;
    });
    if (!open) break;
  }
  return found;
}

// Reading on keeps the pipe from filling up, which would block the child in its next write to
// stderr.
bool DrainFor(TChild& child, double seconds) {
  const Clock::time_point start = Clock::now();
  while (Since(start) < seconds)
    if (!ReadSome(child, 50, [](const std::string&) {})) return false;
  return true;
}

// Does not wait. For a child that was reaped before, it returns true and leaves status as it was.
bool Ended(TChild& child, int* status) {
  if (child.pid <= 0) return true;
  int s = 0;
  if (waitpid(child.pid, &s, WNOHANG) != child.pid) return false;
  child.pid = -child.pid;  // reaped; its group may still hold helpers
  if (status) *status = s;
  return true;
}

// Asks with SIGTERM, polls every 0.1 s, and turns to SIGKILL after 31 waits, about 3.1 s; the
// polling ends after about 5 s. A child that Ended has already reaped gives -1, since its status
// was handed out there.
int Stop(TChild& child) {
  int status = -1;
  const pid_t group = child.pid > 0 ? child.pid : -child.pid;
  if (child.pid > 0) {
    kill(-group, SIGTERM);
    for (int i = 0; i < 50; ++i) {
      if (waitpid(child.pid, &status, WNOHANG) == child.pid) break;
      usleep(100000);
      if (i == 30) kill(-group, SIGKILL);
    }
  }
  kill(-group, SIGKILL);  // helpers left behind
  if (child.err >= 0) close(child.err);
  child.err = -1;
  child.pid = -group;
  return status;
}

std::vector<pid_t> ProcessTree(pid_t root) {
  std::vector<pid_t> out{root};
  // The list grows while it is walked, so children of children are found as well; an index stays
  // valid when push_back moves the storage, an iterator would not.
  for (size_t i = 0; i < out.size(); ++i) {
    const std::string tasks = "/proc/" + std::to_string(out[i]) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (dir == nullptr) continue;
    while (dirent* d = readdir(dir)) {
      if (d->d_name[0] == '.') continue;
      // The kernel lists children by the thread that started them, so each thread of the process
      // has to be asked.
      std::ifstream children(tasks + "/" + d->d_name + "/children");
      pid_t c;
      while (children >> c)
        if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
    }
    closedir(dir);
  }
  return out;
}

std::map<pid_t, long> CpuTicks(const std::vector<pid_t>& pids) {
  std::map<pid_t, long> out;
  for (pid_t p : pids) {
    std::ifstream stat("/proc/" + std::to_string(p) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The program name stands in parentheses and may itself hold blanks or ")", so fields are
    // counted from the last one. Two characters further on begins field 3; fields 14 and 15 are
    // user and system time in clock ticks.
    const size_t close_paren = text.rfind(')');
    if (close_paren == std::string::npos) continue;
    std::istringstream fields(text.substr(close_paren + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {  // field 3 is the state
      if (i == 14) utime = std::atol(field.c_str());
      if (i == 15) {
        stime = std::atol(field.c_str());
        break;
      }
    }
    out[p] = utime + stime;
  }
  return out;
}

// Measures only processes that exist at the start; one that ends during the wait is missing from
// the second reading and adds nothing. At 100 ticks per second, 150 ticks over 1 s give 1.5 cores.
double CoresUsed(pid_t root, double seconds) {
  const std::vector<pid_t> pids = ProcessTree(root);
  const std::map<pid_t, long> before = CpuTicks(pids);
  const Clock::time_point start = Clock::now();
  usleep(static_cast<useconds_t>(seconds * 1e6));
  // The sleep may last longer than asked, so the division uses the time that really passed.
  const double wall = Since(start);
  const std::map<pid_t, long> after = CpuTicks(pids);
  const double hz = static_cast<double>(sysconf(_SC_CLK_TCK));
  double cores = 0;
  for (const auto& [pid, ticks] : after) {
    const auto it = before.find(pid);
    cores += static_cast<double>(ticks - (it == before.end() ? 0 : it->second)) / hz / wall;
  }
  return cores;
}

// Rss counts a shared page in full for each process that maps it, so its sum over the tree exceeds
// the real use; Pss splits such pages among their users. A process whose file cannot be read adds
// nothing.
TMemory Memory(pid_t root) {
  TMemory m;
  for (pid_t p : ProcessTree(root)) {
    std::ifstream rollup("/proc/" + std::to_string(p) + "/smaps_rollup");
    std::string key;
    long kb;
    // Reads word by word: units, addresses and other keys match neither name and are passed over.
    while (rollup >> key) {
      if (key == "Rss:" && rollup >> kb) {
        m.rss_mb += static_cast<double>(kb) / 1024;
        if (p == root) m.main_rss_mb = static_cast<double>(kb) / 1024;
      } else if (key == "Pss:" && rollup >> kb) {
        m.pss_mb += static_cast<double>(kb) / 1024;
        if (p == root) m.main_pss_mb = static_cast<double>(kb) / 1024;
      }
    }
  }
  return m;
}

TDescriptors Descriptors(pid_t root) {
  TDescriptors d;
  for (pid_t p : ProcessTree(root)) {
    const std::string fds = "/proc/" + std::to_string(p) + "/fd";
    DIR* dir = opendir(fds.c_str());
    if (dir == nullptr) continue;
    while (dirent* e = readdir(dir)) {
      if (e->d_name[0] == '.') continue;
      char target[512];
      const ssize_t n = readlink((fds + "/" + e->d_name).c_str(), target, sizeof target - 1);
      // readlink writes no terminator, so its result sets the length. A link that cannot be read
      // becomes empty and counts in all but not as shared.
      const std::string link(target, n > 0 ? static_cast<size_t>(n) : 0);
      const bool shared = link.starts_with("/dev/shm/") || link.starts_with("/memfd:");
      ++d.all;
      d.shared += shared;
      if (p == root) {
        ++d.main_all;
        d.main_shared += shared;
      }
    }
    closedir(dir);
  }
  return d;
}

std::string RunCommand(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
  }
  return out;
}

// A tie keeps the window listed first, and without a visible window the default TWindow comes
// back. A size missing from the output reads as 0, so such a window cannot win.
TWindow LargestWindow(const std::string& display, pid_t pid) {
  TWindow best;
  std::istringstream ids(RunCommand("DISPLAY=" + display + " xdotool search --onlyvisible --pid " +
                                    std::to_string(pid) + " 2>/dev/null"));
  for (std::string id; std::getline(ids, id);) {
    std::istringstream shell(
        RunCommand("DISPLAY=" + display + " xdotool getwindowgeometry --shell " + id + " 2>/dev/null"));
    std::map<std::string, int> v;
    for (std::string line; std::getline(shell, line);) {
      const size_t eq = line.find('=');
      if (eq != std::string::npos) v[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
    }
    if (v["WIDTH"] * v["HEIGHT"] > best.width * best.height)
      best = {id, v["X"], v["Y"], v["WIDTH"], v["HEIGHT"]};
  }
  return best;
}

void XDo(const std::string& display, const std::string& args) {
  // system waits for xdotool to finish, so calls in a row keep their order.
  std::system(("DISPLAY=" + display + " xdotool " + args + " >/dev/null 2>&1").c_str());
}

int StartXvfb(pid_t& pid, const std::string& screen) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const std::string fd = std::to_string(fds[1]);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    // With -displayfd the server picks a free display and writes its number to the pipe once it is
    // ready, so the read below also waits for the start.
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten",
           "tcp", static_cast<char*>(nullptr));
    _exit(127);
  }
  // If Xvfb cannot be run, the child's exit closes the last write end, the read gets nothing and
  // the result is -1; with this end still open it would wait forever.
  close(fds[1]);
  char text[32] = {};
  const ssize_t n = read(fds[0], text, sizeof text - 1);
  close(fds[0]);
  // The text ends in a newline, at which atoi stops: "99\n" gives 99. The caller keeps pid and has
  // to end the server.
  return n > 0 ? std::atoi(text) : -1;
}

}  // namespace bench
