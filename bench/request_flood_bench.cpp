// A book whose movie asks for one large entry many times at once, played by the whole program
// on a private X display (Xvfb):
//   - peak memory while the requests are answered: the resident size of the program's process
//     tree and of its main process, sampled every 100 ms;
//   - how long the window's menu takes to open meanwhile: the File menu is opened with its key
//     every 2 s and timed until its popup is on screen (the worst and the median);
//   - when the movie had every answer, if it had them within the run.
//
//   request_flood_bench [--reader=<program>]... [--mb=<entry size>] [--count=<requests>]
//                       [--seconds=<run>] [--stored] [--write=<book>]
//     defaults: the reader of this build, 400 MB of zeros, deflated, 50 requests, 40 s;
//     --write only writes the book there, to be played by hand.
// Needs Xvfb and xdotool.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <string>
#include <vector>

#include "bench/bench_process.h"
#include "tools/swf_writer.h"
#include "tools/zip_writer.h"

namespace {

using bench::Clock;
using bench::Since;
using bench::TChild;

// Each of count LoadVars loads of the same entry traces "got <length>" when it arrives.
TSwfBytes FloodMovie(int count) {
  TSwfMovie movie(320, 240, 12);
  movie.SetBackgroundColor({0x30, 0x30, 0x30});
  TSwfActions as;
  for (int i = 0; i < count; ++i) {
    const std::string var = "lv" + std::to_string(i);
    as.SetPath(var, [](TSwfActions& a) { a.New("LoadVars", {}); });
    as.SetPath(var + ".onData", [](TSwfActions& a) {
      a.DefineFunction("", {"src"}, [](TSwfActions& f) {
        f.Push({"got "}).Push({"src"}).GetVariable().Push({"length"}).GetMember().Add2().Trace();
      });
    });
    as.CallStatement(var + ".load", {[](TSwfActions& a) { a.Push({"files/big.bin"}); }});
  }
  as.Stop();
  movie.DoAction(as);
  movie.ShowFrame();
  return movie.Finish();
}

struct TMemory {
  double tree_mb = 0, main_mb = 0;
};

TMemory Resident(pid_t root) {
  TMemory m;
  for (pid_t p : bench::ProcessTree(root)) {
    std::ifstream status("/proc/" + std::to_string(p) + "/status");
    std::string key;
    long kb = 0;
    while (status >> key) {
      if (key == "VmRSS:" && status >> kb) {
        m.tree_mb += kb / 1024.0;
        if (p == root) m.main_mb = kb / 1024.0;
        break;
      }
    }
  }
  return m;
}

std::string Run(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

size_t Lines(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

struct TFigures {
  double peak_tree_mb = 0, peak_main_mb = 0;
  std::vector<double> menu_s;  // -1: the menu did not open within 10 s
  double all_answers_s = -1;
  int answers = 0;
};

// Reads what the child wrote so far and counts the movie's answers.
void Drain(TChild& child, std::string& pending, TFigures& f, int count) {
  char buffer[65536];
  for (;;) {
    pollfd p{child.err, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return;
    const ssize_t n = read(child.err, buffer, sizeof buffer);
    if (n <= 0) return;
    pending.append(buffer, static_cast<size_t>(n));
    size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      if (pending.compare(0, 4, "got ") == 0) {
        if (++f.answers == count) f.all_answers_s = Since(child.started);
      }
      pending.erase(0, end + 1);
    }
  }
}

TFigures Measure(const std::string& program, const std::string& book, const std::string& display,
                 const std::string& dir, int count, double seconds) {
  TFigures f;
  std::map<std::string, std::string> env = bench::ReaderEnv(display, dir);
  env["QT_LOGGING_RULES"] = "reader.player.trace.info=true";
  env["QT_MESSAGE_PATTERN"] = "%{message}";
  TChild child = bench::Launch({program, "-s" + book}, env);
  std::string pending;
  const std::string x = "DISPLAY=" + display + " xdotool ";
  std::string window;
  Clock::time_point next_menu = Clock::now() + std::chrono::seconds(4);
  while (Since(child.started) < seconds && waitpid(child.pid, nullptr, WNOHANG) == 0) {
    Drain(child, pending, f, count);
    const TMemory m = Resident(child.pid);
    f.peak_tree_mb = std::max(f.peak_tree_mb, m.tree_mb);
    f.peak_main_mb = std::max(f.peak_main_mb, m.main_mb);
    if (window.empty()) {
      const std::string found = Run(x + "search --onlyvisible --name 'book.ovx' 2>/dev/null");
      window = found.substr(0, found.find('\n'));
    }
    if (!window.empty() && Clock::now() >= next_menu) {
      // The popup is a window of its own: one more visible window of the program.
      const std::string visible = x + "search --onlyvisible --pid " + std::to_string(child.pid) + " 2>/dev/null";
      const size_t before = Lines(Run(visible));
      Run(x + "windowfocus " + window + " key --clearmodifiers alt+f 2>/dev/null");
      const Clock::time_point asked = Clock::now();
      double took = -1;
      while (Since(asked) < 10) {
        Drain(child, pending, f, count);
        if (Lines(Run(visible)) > before) {
          took = Since(asked);
          break;
        }
        usleep(20000);
      }
      f.menu_s.push_back(took);
      Run(x + "key Escape 2>/dev/null");
      next_menu = Clock::now() + std::chrono::seconds(2);
    }
    usleep(100000);
  }
  bench::Stop(child);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> readers;
  int mb = 400, count = 50;
  double seconds = 40;
  bool stored = false;
  std::string write;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--reader=", 9) == 0) readers.push_back(argv[i] + 9);
    else if (std::strncmp(argv[i], "--mb=", 5) == 0) mb = std::max(1, std::atoi(argv[i] + 5));
    else if (std::strncmp(argv[i], "--count=", 8) == 0) count = std::max(1, std::atoi(argv[i] + 8));
    else if (std::strncmp(argv[i], "--seconds=", 10) == 0) seconds = std::max(5.0, std::atof(argv[i] + 10));
    else if (std::strcmp(argv[i], "--stored") == 0) stored = true;
    else if (std::strncmp(argv[i], "--write=", 8) == 0) write = argv[i] + 8;
  }
  if (readers.empty()) readers.push_back(std::string(READER_BINARY_DIR) + "/app/bookreader");
  char pattern[] = "/tmp/request-flood-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  const std::string book = write.empty() ? dir + "/book.ovx" : write;
  {
    std::vector<TZipWriterEntry> entries = {{"book.swf", FloodMovie(count)},
                                            {"files/config.xml", {'<', 'c', '/', '>'}},
                                            {"files/big.bin", std::vector<uint8_t>(size_t(mb) << 20, '0'), !stored}};
    if (!WriteBytesToFile(book, BuildZipArchive(entries))) {
      std::fprintf(stderr, "request_flood_bench: cannot write %s\n", book.c_str());
      return 1;
    }
  }
  if (!write.empty()) {
    std::filesystem::remove_all(dir);
    return 0;
  }
  pid_t xvfb = -1;
  const int display = bench::StartXvfb(xvfb);
  if (display < 0) {
    std::fprintf(stderr, "request_flood_bench: Xvfb did not start\n");
    return 1;
  }
  std::printf("request_flood_bench: %d requests at once for one %s entry of %d MB (book %.0f KB), "
              "%.0f s each run\n", count, stored ? "stored" : "deflated", mb,
              std::filesystem::file_size(book) / 1024.0, seconds);
  for (const std::string& reader : readers) {
    const TFigures f = Measure(reader, book, ":" + std::to_string(display), dir, count, seconds);
    std::vector<double> menu = f.menu_s;
    std::sort(menu.begin(), menu.end());
    const bool missed = !menu.empty() && menu.front() < 0;
    std::printf("%s\n", reader.c_str());
    std::printf("  peak resident, process tree   %8.0f MB   main process %8.0f MB\n", f.peak_tree_mb,
                f.peak_main_mb);
    if (menu.empty()) {
      std::printf("  menu: no window to open it in\n");
    } else {
      std::printf("  menu opened in (s), %zu tries: median %.2f, worst %s", menu.size(),
                  menu[menu.size() / 2], missed ? "not within 10 s" : "");
      if (!missed) std::printf("%.2f", menu.back());
      std::printf("\n");
    }
    if (f.all_answers_s >= 0)
      std::printf("  the movie had all %d answers after %.1f s\n", count, f.all_answers_s);
    else
      std::printf("  the movie had %d of %d answers when the run ended\n", f.answers, count);
  }
  kill(xvfb, SIGTERM);
  waitpid(xvfb, nullptr, 0);
  std::filesystem::remove_all(dir);
  return 0;
}
