#include "bench/bench_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace benchproc {

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

TChild Launch(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) std::exit(1);
  TChild child;
  child.started = Clock::now();
  child.pid = fork();
  if (child.pid == 0) {
    setpgid(0, 0);
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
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
  close(pipe_fds[1]);
  child.err = pipe_fds[0];
  return child;
}

double WaitForLine(TChild& child, const std::string& needle, double timeout,
                   std::map<std::string, double>* seen) {
  std::string pending;
  char buffer[4096];
  while (Since(child.started) < timeout) {
    pollfd p{child.err, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = read(child.err, buffer, sizeof buffer);
    if (n <= 0) return -1;
    pending.append(buffer, static_cast<size_t>(n));
    size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      const double at = Since(child.started);
      if (seen != nullptr && !seen->count(line)) (*seen)[line] = at;
      if (line.find(needle) != std::string::npos) return at;
    }
  }
  return -1;
}

void DrainFor(TChild& child, double seconds) {
  const Clock::time_point start = Clock::now();
  char buffer[4096];
  while (Since(start) < seconds) {
    pollfd p{child.err, POLLIN, 0};
    if (poll(&p, 1, 50) > 0 && read(child.err, buffer, sizeof buffer) <= 0) break;
  }
}

void Stop(TChild& child) {
  kill(-child.pid, SIGTERM);
  for (int i = 0; i < 50; ++i) {
    if (waitpid(child.pid, nullptr, WNOHANG) == child.pid) break;
    usleep(100000);
    if (i == 30) kill(-child.pid, SIGKILL);
  }
  kill(-child.pid, SIGKILL);  // helpers left behind
  close(child.err);
}

std::vector<pid_t> ProcessTree(pid_t root) {
  std::vector<pid_t> out{root};
  for (size_t i = 0; i < out.size(); ++i) {
    const std::string tasks = "/proc/" + std::to_string(out[i]) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (dir == nullptr) continue;
    while (dirent* d = readdir(dir)) {
      if (d->d_name[0] == '.') continue;
      std::ifstream children(tasks + "/" + d->d_name + "/children");
      pid_t c;
      while (children >> c)
        if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
    }
    closedir(dir);
  }
  return out;
}


int StartXvfb(pid_t& pid) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const std::string fd = std::to_string(fds[1]);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
           "tcp", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  char text[32] = {};
  const ssize_t n = read(fds[0], text, sizeof text - 1);
  close(fds[0]);
  return n > 0 ? std::atoi(text) : -1;
}

}  // namespace benchproc
