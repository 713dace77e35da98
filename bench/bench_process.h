// The whole program as a process under a benchmark: launched in its own process group with its
// standard error on a pipe, its lines waited for, its process tree found, a private Xvfb.
//
//   pid_t xvfb;
//   const int display = StartXvfb(xvfb);                     // -1 when Xvfb did not start
//   TChild child = Launch({program, "-s" + book}, {{"DISPLAY", ":" + std::to_string(display)}});
//   WaitForLine(child, "first frame", 60);                    // seconds from the launch, or -1
//   Stop(child);
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace benchproc {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start);

struct TChild {
  pid_t pid = -1;
  int err = -1;  // the child's standard error
  Clock::time_point started;
};

// Starts argv in its own process group with the extra environment; its stderr comes to a pipe.
TChild Launch(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env);
// Seconds from the launch to the first stderr line holding `needle`; -1 after `timeout` s.
// Lines seen on the way are kept in `seen` with their times.
double WaitForLine(TChild& child, const std::string& needle, double timeout,
                   std::map<std::string, double>* seen = nullptr);
// Keeps reading the child's stderr so that it never blocks on a full pipe.
void DrainFor(TChild& child, double seconds);
// Ends the child's whole process group.
void Stop(TChild& child);
// The process and all its descendants.
std::vector<pid_t> ProcessTree(pid_t root);
// A private Xvfb; its display number, or -1.
int StartXvfb(pid_t& pid);

}  // namespace benchproc
