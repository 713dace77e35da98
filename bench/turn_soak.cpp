// Readers side by side turning the pages of real books on a loaded machine, for a given time: how
// many turns they made and how many of them crashed. Each reader has an X server of its own; a
// run opens one book, turns its pages as a reader would (keys, or the book's own buttons), and
// closes the reader; the next run takes the next book. Busy loops beside
// them load the machine. A reader that ends by itself during a run counts as a crash; its last
// lines of output (the page's GL messages among them) and, with --cores, its core file are kept
// in the output folder.
//
//   turn_soak [--minutes=30] [--readers=4] [--busy=6] [--turns=40] [--reader=<program>]
//             [--cores] [--out=<folder>]
// Books: the sample book, and from ../shared/movies MegaZine 3, the pv3d page turn and DevCafe,
// each packed as a book. Needs Xvfb and xdotool (openbox when there).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_process.h"
#include "bench/bench_books.h"

namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::Since;
using bench::TBook;
using bench::XDo;

struct TTally {
  int runs = 0, turns = 0, crashes = 0, no_frame = 0, webgl = 0;
};

std::mutex gLock;
std::map<std::string, TTally> gTally;

// One turn: forward four times, then back four times. The arrow keys turn every book here but
// DevCafe, which turns by the buttons of its toolbar, right and left of its page number; the
// mouse sweeps over the page on the way, as a reader's hand does.
void Turn(const std::string& display, const bench::TWindow& w, const std::string& book, int turn) {
  const bool forward = (turn / 4) % 2 == 0;
  const int centre = w.x + w.width / 2;
  if (book.find("devcafe") != std::string::npos) {
    XDo(display, "mousemove " + std::to_string(centre + (forward ? 74 : -74)) + " " +
                     std::to_string(w.y + 17) + " click 1");
    return;
  }
  const int y = w.y + w.height * 3 / 4;
  XDo(display, "mousemove " + std::to_string(forward ? centre + w.width / 4 : centre - w.width / 4) +
                   " " + std::to_string(y) + " sleep 0.2 mousemove " + std::to_string(centre) + " " +
                   std::to_string(y) + " key " + (forward ? "Right" : "Left"));
}

struct TOptions {
  double minutes = 30;
  int readers = 4, busy = 6, turns = 40;
  std::string reader, out;
  bool cores = false;
};

std::string Describe(int status) {
  if (WIFSIGNALED(status)) return std::string("signal ") + strsignal(WTERMSIG(status));
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  return "status " + std::to_string(status);
}

// One reader's seat: its own X server, books in turn until the time is up.
void Seat(int seat, const TOptions& options, const std::vector<TBook>& books,
          Clock::time_point until) {
  pid_t xvfb = -1;
  const int number = bench::StartXvfb(xvfb, "1280x1024x24");
  if (number < 0) {
    std::fprintf(stderr, "seat %d: Xvfb did not start\n", seat);
    return;
  }
  const std::string display = ":" + std::to_string(number);
  bench::TChild wm;
  if (std::system("command -v openbox >/dev/null 2>&1") == 0)
    wm = bench::Launch({"openbox"}, {{"DISPLAY", display}});
  const std::string home = options.out + "/seat" + std::to_string(seat);
  fs::create_directories(home);
  std::map<std::string, std::string> env = bench::ReaderEnv(display, home);
  env["QT_LOGGING_RULES"] = "reader.startup.info=true\nreader.player.debug=true";
  env["QT_MESSAGE_PATTERN"] = "%{category}: %{message}";
  for (int run = 0; Clock::now() < until; ++run) {
    const TBook& book = books[static_cast<size_t>(seat + run) % books.size()];
    const std::string cwd = home + "/run" + std::to_string(run);
    fs::create_directories(cwd);
    bench::TChild reader = bench::Launch({options.reader, "-s" + book.path}, env, cwd, options.cores);
    std::map<std::string, double> seen;
    const bool framed = bench::WaitForLine(reader, "first frame", 90, &seen) >= 0;
    bool webgl = false;
    for (const auto& [line, at] : seen) webgl |= line.find("renderer: \"wgpu-webgl\"") != std::string::npos;
    int turns = 0;
    int status = 0;
    bool crashed = false;
    if (framed) {
      bench::DrainFor(reader, 3);
      const bench::TWindow window = bench::LargestWindow(display, reader.pid);
      // The keyboard goes to the window: a click on the stage's edge, where no book reacts.
      if (window.width > 0)
        XDo(display, "mousemove " + std::to_string(window.x + 5) + " " +
                         std::to_string(window.y + window.height / 2) + " click 1");
      for (int t = 0; t < options.turns && !crashed; ++t) {
        Turn(display, window, book.name, t);
        ++turns;
        if (!bench::DrainFor(reader, 1.5))  // its output closed: it is ending
          for (int i = 0; i < 50 && !crashed; ++i, usleep(100000)) crashed = bench::Ended(reader, &status);
        else
          crashed = bench::Ended(reader, &status);
      }
      if (!crashed) bench::DrainFor(reader, 1);
      crashed = crashed || bench::Ended(reader, &status);
    } else {
      crashed = bench::Ended(reader, &status);
    }
    {
      std::lock_guard<std::mutex> guard(gLock);
      TTally& t = gTally[book.name];
      ++t.runs;
      t.turns += turns;
      t.crashes += crashed;
      t.no_frame += !framed && !crashed;
      t.webgl += webgl;
      if (crashed) {
        std::printf("crash: seat %d run %d, %s, after %d turns: %s (log in %s)\n", seat, run,
                    book.name.c_str(), turns, Describe(status).c_str(), cwd.c_str());
        std::fflush(stdout);
      }
    }
    bench::DrainFor(reader, 0.1);
    std::ofstream log(cwd + "/tail.txt");
    for (const std::string& line : reader.tail) log << line << "\n";
    bench::Stop(reader);
    if (!crashed) fs::remove_all(cwd);
  }
  if (wm.pid != -1) bench::Stop(wm);
  kill(xvfb, SIGTERM);
  waitpid(xvfb, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
  TOptions options;
  options.reader = std::string(READER_BINARY_DIR) + "/app/bookreader";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](const char* name) {
      return a.starts_with(name) ? a.substr(std::strlen(name)) : std::string();
    };
    if (!value("--minutes=").empty()) options.minutes = std::atof(value("--minutes=").c_str());
    else if (!value("--readers=").empty()) options.readers = std::atoi(value("--readers=").c_str());
    else if (!value("--busy=").empty()) options.busy = std::atoi(value("--busy=").c_str());
    else if (!value("--turns=").empty()) options.turns = std::atoi(value("--turns=").c_str());
    else if (!value("--reader=").empty()) options.reader = value("--reader=");
    else if (!value("--out=").empty()) options.out = value("--out=");
    else if (a == "--cores") options.cores = true;
    else {
      std::fprintf(stderr, "turn_soak: unknown argument %s\n", a.c_str());
      return 2;
    }
  }
  if (options.out.empty()) {
    char pattern[] = "/tmp/turn-soak-XXXXXX";
    options.out = mkdtemp(pattern);
  }
  const std::vector<TBook> books = bench::RealBooks(options.out + "/books");
  std::printf("turn_soak: %s, %d readers, %d busy loops, %d turns a run, %.1f minutes; output in %s\n",
              options.reader.c_str(), options.readers, options.busy, options.turns, options.minutes,
              options.out.c_str());
  std::fflush(stdout);
  const Clock::time_point start = Clock::now();
  const Clock::time_point until =
      start + std::chrono::milliseconds(static_cast<long>(options.minutes * 60000));
  std::atomic<bool> done{false};
  std::vector<std::thread> busy;
  for (int i = 0; i < options.busy; ++i)
    busy.emplace_back([&] {
      unsigned long spin = 0;
      while (!done.load(std::memory_order_relaxed)) asm volatile("" : "+r"(spin) : : "memory");
    });
  std::vector<std::thread> seats;
  for (int s = 0; s < options.readers; ++s)
    seats.emplace_back(Seat, s, std::cref(options), std::cref(books), until);
  for (std::thread& t : seats) t.join();
  done = true;
  for (std::thread& t : busy) t.join();

  TTally all;
  std::printf("%-28s %6s %7s %8s %9s %7s\n", "book", "runs", "turns", "crashes", "no frame", "webgl");
  for (const auto& [name, t] : gTally) {
    std::printf("%-28s %6d %7d %8d %9d %7d\n", name.c_str(), t.runs, t.turns, t.crashes, t.no_frame,
                t.webgl);
    all.runs += t.runs;
    all.turns += t.turns;
    all.crashes += t.crashes;
    all.no_frame += t.no_frame;
    all.webgl += t.webgl;
  }
  std::printf("%-28s %6d %7d %8d %9d %7d\n", "all", all.runs, all.turns, all.crashes, all.no_frame,
              all.webgl);
  std::printf("wall time %.1f min\n", Since(start) / 60);
  return 0;
}
