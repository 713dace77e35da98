// What a still book costs while its window is shown and while it is minimized: cores used by
// the whole process tree over a while, for the sample book and DevCafe, in the reader and in a
// bare Qt WebEngine page playing the same movie with the same engine (bare_player); and what a
// book that sounds all the while costs, which goes on sounding minimized. From the
// restore on, the window is grabbed until its picture equals the one taken before it was
// minimized: how many grabs showed another picture on the way (the window not yet drawn at all,
// one colour all over, does not count), and when the equal one came.
//
//   hidden_bench [--seconds=10] [--reader=<program>]...
//     --reader: another build of the reader, for figures before and after a change; each named
//     one is measured in turn.
// Needs Xvfb, openbox (it minimizes the window), xdotool, import (ImageMagick) and unzip.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <QImage>

#include "bench/bench_books.h"
#include "bench/bench_process.h"

namespace {

namespace fs = std::filesystem;

struct TProgram {
  std::string label;
  std::vector<std::string> argv;
};

struct TFigures {
  double visible = -1, minimized = -1;
  // After the restore: grabs of the window until one equals the picture from before
  // minimizing; of them, those that showed something else than the window not yet drawn (one
  // colour all over), and the time to the equal one (-1: none in 5 s).
  int wrong_grabs = 0;
  double equal_after = -1;
};

// The window's part of the screen; a null image when the grab failed.
QImage Grab(const std::string& display, const bench::TWindow& w, const std::string& file) {
  const std::string command = "import -display " + display + " -window root " + file + " 2>/dev/null";
  if (std::system(command.c_str()) != 0) return QImage();
  return QImage(QString::fromStdString(file)).copy(w.x, w.y, w.width, w.height).convertToFormat(QImage::Format_RGB32);
}

long Differ(const QImage& a, const QImage& b) {
  if (a.isNull() || b.isNull() || a.size() != b.size()) return -1;
  long n = 0;
  for (int y = 0; y < a.height(); ++y) {
    const auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const auto* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x) n += p[x] != q[x];
  }
  return n;
}

bool OneColour(const QImage& image) {
  QImage plain(image.size(), image.format());
  plain.fill(image.pixel(0, 0));
  return Differ(image, plain) == 0;
}

TFigures Measure(const TProgram& program, const std::map<std::string, std::string>& env,
                 const std::string& display, const std::string& dir, double seconds) {
  TFigures f;
  bench::TChild child = bench::Launch(program.argv, env);
  if (bench::WaitForLine(child, "first frame", 90) < 0) {
    std::printf("  %s: no first frame within 90 s\n", program.label.c_str());
    bench::Stop(child);
    return f;
  }
  bench::DrainFor(child, 6);  // the engine compiled, the book on its first page
  const bench::TWindow window = bench::LargestWindow(display, child.pid);
  // The pointer off the window, so that no hover changes the page.
  bench::XDo(display, "mousemove 1 1");
  bench::DrainFor(child, 1);
  f.visible = bench::CoresUsed(child.pid, seconds);
  const QImage before = Grab(display, window, dir + "/before.png");
  bench::XDo(display, "windowminimize " + window.id);
  bench::DrainFor(child, 3);
  f.minimized = bench::CoresUsed(child.pid, seconds);
  bench::XDo(display, "windowactivate --sync " + window.id);
  const bench::Clock::time_point restored = bench::Clock::now();
  while (bench::Since(restored) < 5) {
    const QImage after = Grab(display, window, dir + "/after.png");
    if (Differ(before, after) == 0) {
      f.equal_after = bench::Since(restored);
      break;
    }
    if (!after.isNull() && !OneColour(after))
      after.save(QString::fromStdString(dir + "/wrong-" + std::to_string(++f.wrong_grabs) + ".png"));
  }
  bench::Stop(child);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10;
  std::vector<std::string> readers;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--seconds=", 10) == 0) seconds = std::atof(argv[i] + 10);
    else if (std::strncmp(argv[i], "--reader=", 9) == 0) readers.push_back(argv[i] + 9);
  }
  const std::string bin = READER_BINARY_DIR;
  if (readers.empty()) readers.push_back(bin + "/app/bookreader");
  char pattern[] = "/tmp/hidden-bench-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  pid_t xvfb = -1;
  const int number = bench::StartXvfb(xvfb);
  if (number < 0) {
    std::fprintf(stderr, "hidden_bench: Xvfb did not start\n");
    return 1;
  }
  const std::string display = ":" + std::to_string(number);
  bench::TChild wm = bench::Launch({"openbox"}, {{"DISPLAY", display}});
  std::map<std::string, std::string> env = bench::ReaderEnv(display, dir);
  env["QT_LOGGING_RULES"] = "reader.startup.info=true";
  const std::string engine = std::string(READER_SOURCE_DIR) + "/node_modules/@ruffle-rs/ruffle";
  std::vector<bench::TBook> books;
  for (const bench::TBook& book : bench::RealBooks(dir + "/books"))
    if (book.name == "sample book" || book.name.find("devcafe") != std::string::npos) books.push_back(book);
  books.push_back(bench::SoundingBook(dir + "/books"));

  std::printf("hidden_bench: cores of the whole process tree over %.0f s, shown and minimized; "
              "after the restore, grabs that showed another picture than before minimizing and the "
              "time to the first equal one\n", seconds);
  std::printf("%-26s %-40s %8s %10s %9s %9s\n", "book", "program", "shown", "minimized",
              "wrong", "equal at");
  for (const bench::TBook& book : books) {
    const std::string unpacked = dir + "/unpacked-" + std::to_string(&book - books.data());
    std::system(("unzip -q -o '" + book.path + "' -d '" + unpacked + "'").c_str());
    std::vector<TProgram> programs;
    for (const std::string& reader : readers) programs.push_back({reader, {reader, "-s" + book.path}});
    programs.push_back({"bare page", {bin + "/bench/bare_player", unpacked, engine}});
    for (const TProgram& program : programs) {
      const TFigures f = Measure(program, env, display, dir, seconds);
      std::string label = program.label;
      if (label.size() > 40) label = "..." + label.substr(label.size() - 37);
      std::printf("%-26s %-40s %8.3f %10.3f %9d %7.2f s\n", book.name.c_str(), label.c_str(),
                  f.visible, f.minimized, f.wrong_grabs, f.equal_after);
      std::fflush(stdout);
    }
  }
  bench::Stop(wm);
  kill(xvfb, SIGTERM);
  waitpid(xvfb, nullptr, 0);
  // HIDDEN_BENCH_KEEP set: the grabs stay, the wrong ones as wrong-<n>.png.
  if (std::getenv("HIDDEN_BENCH_KEEP") == nullptr) fs::remove_all(dir);
  else std::printf("grabs kept in %s\n", dir.c_str());
  return 0;
}
