// The reader as a user meets it, launched as a whole program on a private X display (Xvfb):
//   - launch of `bookreader -s<sample book>` to the movie's first frame as the program itself
//     sees it (its "reader.startup" log), warm (after one unmeasured launch), median of 5;
//   - CPU while the book sits still on its page: every process of the program, from /proc,
//     over 10 s after the page has settled;
//   - memory with the book open: the resident and the proportional sizes of those processes,
//     summed (median of five samples over those 10 s);
// each beside the goal figure and beside a bare Qt WebEngine window playing the same movie with
// the same Ruffle (bare_player, built beside this program), measured the same way.
//
//   launch_bench [--webgl] [--reader=<program>]... [runs]
//     --webgl: both run with --ignore-gpu-blocklist; --reader: another build of the reader (one
//     that logs the same milestones), for figures before and after a change. Given more than
//     once, the builds are launched in turn (one launch of each, then the next round), so that
//     a machine whose load changes weighs on all of them alike; the first one named is the one
//     whose idle CPU and memory are measured.
// Beside the figures, the program's own start-up timeline: the median time of every
// "reader.startup" and "reader.player.startup" milestone it logged.
// Needs Xvfb and unzip.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_process.h"

namespace {

using bench::Clock;
using bench::CpuTicks;
using bench::DrainFor;
using bench::Launch;
using bench::Memory;
using bench::ProcessTree;
using bench::Since;
using bench::StartXvfb;
using bench::Stop;
using bench::TChild;
using bench::TMemory;
using bench::WaitForLine;

struct TIdle {
  double cores = 0;
  double main_cores = 0;  // the launched process alone
  TMemory memory;         // the median of samples taken through the same time
};

TIdle IdleCpu(pid_t root, double seconds) {
  const std::vector<pid_t> pids = ProcessTree(root);
  const std::map<pid_t, long> before = CpuTicks(pids);
  const Clock::time_point start = Clock::now();
  // A snapshot of memory moves with the engine's collections and caches: five, a median each.
  std::vector<TMemory> samples;
  for (int i = 0; i < 5; ++i) {
    usleep(static_cast<useconds_t>(seconds * 1e6 / 5));
    samples.push_back(Memory(root));
  }
  auto median = [&](double TMemory::*field) {
    std::vector<double> v;
    for (const TMemory& m : samples) v.push_back(m.*field);
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double wall = Since(start);
  const std::map<pid_t, long> after = CpuTicks(pids);
  const double hz = static_cast<double>(sysconf(_SC_CLK_TCK));
  TIdle idle;
  for (const auto& [pid, ticks] : after) {
    const auto it = before.find(pid);
    const double used = static_cast<double>(ticks - (it == before.end() ? 0 : it->second)) / hz / wall;
    idle.cores += used;
    if (pid == root) idle.main_cores = used;
  }
  idle.memory = {median(&TMemory::rss_mb), median(&TMemory::pss_mb), median(&TMemory::main_rss_mb),
                 median(&TMemory::main_pss_mb)};
  return idle;
}

double Median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct TProgram {
  std::vector<std::string> argv;
  std::map<std::string, std::string> env;
};

struct TFigures {
  double first_frame = -1, window = -1;
  std::vector<double> launches;
  // Each start-up milestone the program logged, with its time in every counted launch, in the
  // order the milestones first came.
  std::vector<std::pair<std::string, std::vector<double>>> milestones;
  std::vector<double> windows;
  TIdle idle;
  TMemory memory;
};

// The milestone a log line names ("reader.startup: window shown" gives "window shown", as does
// the player's "reader.player.startup: page ready" "page ready"); empty for a line that is no
// milestone.
std::string MilestoneOf(const std::string& line) {
  for (const std::string category : {"reader.startup: ", "reader.player.startup: "}) {
    const size_t at = line.find(category);
    if (at != std::string::npos) return line.substr(at + category.size());
  }
  return std::string();
}

// One launch to the first frame; with `idle`, the still page's CPU and memory as well.
void LaunchOnce(const TProgram& program, const char* label, bool counted, bool idle, TFigures& f) {
  TChild child = Launch(program.argv, program.env);
  std::map<std::string, double> seen;
  const double at = WaitForLine(child, "first frame", 60, &seen);
  if (at < 0) std::printf("  %s: no first frame within 60 s\n", label);
  if (counted && at >= 0) {
    f.launches.push_back(at);
    std::vector<std::pair<double, std::string>> ordered;
    for (const auto& [line, when] : seen) {
      if (line.find("window shown") != std::string::npos) f.windows.push_back(when);
      const std::string name = MilestoneOf(line);
      if (!name.empty()) ordered.emplace_back(when, name);
    }
    std::sort(ordered.begin(), ordered.end());
    for (const auto& [when, name] : ordered) {
      auto it = std::find_if(f.milestones.begin(), f.milestones.end(),
                             [&](const auto& m) { return m.first == name; });
      if (it == f.milestones.end()) it = f.milestones.insert(f.milestones.end(), {name, {}});
      it->second.push_back(when);
    }
  }
  if (idle && at >= 0) {
    DrainFor(child, 5);  // the page settles: engine compiled, movie on its first page
    f.idle = IdleCpu(child.pid, 10);
    f.memory = f.idle.memory;
  }
  Stop(child);
}

// Launches every program in turn, round after round; round -1 warms the caches and is not
// counted. The first program's last launch, and the single program's, measures the still page.
std::vector<TFigures> Measure(const std::vector<TProgram>& programs,
                              const std::vector<std::string>& labels, int runs) {
  std::vector<TFigures> figures(programs.size());
  for (int r = -1; r < runs; ++r)
    for (size_t i = 0; i < programs.size(); ++i)
      LaunchOnce(programs[i], labels[i].c_str(), r >= 0, r == runs - 1 && i == 0, figures[i]);
  for (TFigures& f : figures) {
    f.first_frame = Median(f.launches);
    f.window = Median(f.windows);
  }
  return figures;
}

void PrintTimeline(const std::string& label, const TFigures& f) {
  std::printf("  %s's timeline (median of the launches that logged each milestone):\n",
              label.c_str());
  for (const auto& [name, times] : f.milestones)
    std::printf("    %6.3f s  %s%s\n", Median(times), name.c_str(),
                times.size() < f.launches.size() ? "  (not in every launch)" : "");
}

}  // namespace

int main(int argc, char** argv) {
  bool webgl = false;
  int runs = 5;
  const std::string bin = READER_BINARY_DIR;
  std::vector<std::string> readers;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--webgl") == 0)
      webgl = true;
    else if (std::strncmp(argv[i], "--reader=", 9) == 0)
      readers.push_back(argv[i] + 9);
    else
      runs = std::max(1, std::atoi(argv[i]));
  }
  if (readers.empty()) readers.push_back(bin + "/app/bookreader");
  const std::string book = bin + "/tools/sample.ovx";
  const std::string engine = std::string(READER_SOURCE_DIR) + "/node_modules/@ruffle-rs/ruffle";
  char pattern[] = "/tmp/launch-bench-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  pid_t xvfb = -1;
  const int display = StartXvfb(xvfb);
  if (display < 0) {
    std::fprintf(stderr, "launch_bench: Xvfb did not start\n");
    return 1;
  }
  const std::string unpacked = dir + "/book";
  if (std::system(("unzip -q -o '" + book + "' -d '" + unpacked + "'").c_str()) != 0) {
    std::fprintf(stderr, "launch_bench: cannot unpack %s\n", book.c_str());
    return 1;
  }
  std::map<std::string, std::string> env = bench::ReaderEnv(":" + std::to_string(display), dir);
  env["QT_LOGGING_RULES"] = "*startup.info=true";
  if (webgl) {
    const char* flags = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
    env["QTWEBENGINE_CHROMIUM_FLAGS"] = std::string(flags ? flags : "") + " --ignore-gpu-blocklist";
  }
  std::vector<TProgram> programs;
  std::vector<std::string> labels;
  for (const std::string& program : readers) {
    programs.push_back({{program, "-s" + book}, env});
    labels.push_back(readers.size() == 1 ? std::string("reader") : program);
  }
  const TProgram peer{{bin + "/bench/bare_player", unpacked, engine}, env};

  std::printf("launch_bench: %s, %d warm launches each, Xvfb :%d%s\n", readers[0].c_str(), runs,
              display, webgl ? ", --ignore-gpu-blocklist" : "");
  for (size_t i = 1; i < readers.size(); ++i)
    std::printf("  launched in turn with %s\n", readers[i].c_str());
  const std::vector<TFigures> all = Measure(programs, labels, runs);
  const TFigures& ours = all[0];
  const TFigures bare = Measure({peer}, {"bare page"}, runs)[0];
  for (size_t i = 0; i < all.size(); ++i) {
    const TFigures& f = all[i];
    if (all.size() > 1) std::printf("%s\n", readers[i].c_str());
    std::printf("launch to first frame (median)  reader %6.3f s   goal   %6.3f s   ratio %5.2f\n",
                f.first_frame, 0.8, f.first_frame / 0.8);
    std::printf("                                 window shown at %.3f s; bare page's first "
                "frame %.3f s\n", f.window, bare.first_frame);
    std::printf("  every launch:");
    for (double t : f.launches) std::printf(" %.3f", t);
    std::printf("\n");
    PrintTimeline(labels[i], f);
  }
  if (all.size() > 1) std::printf("still page and memory: %s\n", readers[0].c_str());
  std::printf("CPU on a still page (10 s)       reader %6.3f cores goal %6.3f cores ratio %5.2f\n",
              ours.idle.cores, 0.1, ours.idle.cores / 0.1);
  std::printf("                                 main process %.3f; bare page %.3f cores "
              "(main %.3f)\n", ours.idle.main_cores, bare.idle.cores, bare.idle.main_cores);
  std::printf("memory, resident sum             reader %6.1f MB    bare   %6.1f MB    ratio %5.2f\n",
              ours.memory.rss_mb, bare.memory.rss_mb, ours.memory.rss_mb / bare.memory.rss_mb);
  std::printf("memory, proportional sum         reader %6.1f MB    bare   %6.1f MB    ratio %5.2f "
              "(goal <= 1.2)\n", ours.memory.pss_mb, bare.memory.pss_mb,
              ours.memory.pss_mb / bare.memory.pss_mb);
  std::printf("                                 main process resident: reader %.1f MB, bare %.1f MB\n",
              ours.memory.main_rss_mb, bare.memory.main_rss_mb);
  std::printf("                                 main process proportional: reader %.1f MB, bare "
              "%.1f MB\n", ours.memory.main_pss_mb, bare.memory.main_pss_mb);
  kill(xvfb, SIGTERM);
  waitpid(xvfb, nullptr, 0);
  std::filesystem::remove_all(dir);
  return 0;
}
