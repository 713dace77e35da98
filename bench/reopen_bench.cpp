// Books opened one after another in one reader, as File > Open, File > Recent and Close with a
// new open do it: after every fifth open, the memory of the whole process tree (proportional
// sum, and the main process's own) and its descriptors (all, and shared-memory segments), each
// beside the fifth open's figure; and how often the engine said it had too many WebGL contexts.
// Each open waits for the movie's first frame and lets the book play a few seconds.
//
//   reopen_bench [--opens=40] [--settle=3]     (needs a display; QT_QPA_PLATFORM works)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <QApplication>
#include <QLoggingCategory>

#include "app/main_form.h"
#include "bench/bench_books.h"
#include "bench/bench_process.h"
#include "platform/player/flash_player.h"
#include "platform/player/resource_stream.h"

namespace {

int gTooManyContexts = 0;
QtMessageHandler gPrevious = nullptr;

// The page's messages reach the log only through the player's debug category; of them, the
// engine's complaint about live contexts is counted and the rest is kept quiet.
void CountingHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.contains(QLatin1String("Too many active WebGL contexts"))) ++gTooManyContexts;
  if (type == QtDebugMsg) return;
  if (gPrevious) gPrevious(type, context, message);
}

void PlayFor(QApplication& app, double seconds) {
  const bench::Clock::time_point start = bench::Clock::now();
  while (bench::Since(start) < seconds) app.processEvents(QEventLoop::AllEvents, 20);
}

}  // namespace

int main(int argc, char** argv) {
  int opens = 40;
  double settle = 3;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--opens=", 8) == 0) opens = std::atoi(argv[i] + 8);
    else if (std::strncmp(argv[i], "--settle=", 9) == 0) settle = std::atof(argv[i] + 9);
  }
  char pattern[] = "/tmp/reopen-bench-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  // The books opened here go into a recent-books list of the benchmark's own, not the user's.
  setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
  gPrevious = qInstallMessageHandler(CountingHandler);
  QLoggingCategory::setFilterRules(QStringLiteral("reader.player.debug=true"));
  QApplication app(argc, argv);
  Application->Initialize();
  try {
    TResourceStream image("flashOCX", "BIN");
    UsePlayerImage(&image);
  } catch (const std::exception& error) {
    std::printf("player image: %s\n", error.what());
    return 1;
  }
  const std::vector<bench::TBook> books = bench::RealBooks(dir + "/books");
  std::printf("reopen_bench: %d opens of %zu books in turn, %.0f s of play each\n", opens,
              books.size(), settle);
  std::printf("%5s %-26s %10s %10s %6s %6s %6s %6s %8s\n", "open", "book", "tree PSS", "main PSS",
              "fds", "shm", "main", "m.shm", "too many");
  {
    TfrmMain form(nullptr);
    form.Show();
    bench::TMemory fifth;
    bench::TDescriptors fifth_fds;
    for (int open = 1; open <= opens; ++open) {
      const bench::TBook& book = books[static_cast<size_t>(open - 1) % books.size()];
      // Every third open closes the book first, as Close and a new open do.
      if (open % 3 == 0) form.actCloseExecute(nullptr);
      bool loaded = false;
      form.FlashPlayerControl1->OnMovieLoaded = [&](TObject*) { loaded = true; };
      form.OpenBook(book.path);
      const bench::Clock::time_point start = bench::Clock::now();
      while (!loaded && bench::Since(start) < 60) app.processEvents(QEventLoop::AllEvents, 20);
      if (!loaded) std::printf("%5d %-26s no first frame within 60 s\n", open, book.name.c_str());
      PlayFor(app, settle);
      if (open % 5 != 0) continue;
      const bench::TMemory m = bench::Memory(getpid());
      const bench::TDescriptors d = bench::Descriptors(getpid());
      if (open == 5) {
        fifth = m;
        fifth_fds = d;
      }
      std::printf("%5d %-26s %7.1f MB %7.1f MB %6d %6d %6d %6d %8d", open, book.name.c_str(),
                  m.pss_mb, m.main_pss_mb, d.all, d.shared, d.main_all, d.main_shared,
                  gTooManyContexts);
      if (open > 5)
        std::printf("   %+5.1f%% tree, %+5.1f%% main, %+d fds", 100 * (m.pss_mb / fifth.pss_mb - 1),
                    100 * (m.main_pss_mb / fifth.main_pss_mb - 1), d.all - fifth_fds.all);
      std::printf("\n");
      std::fflush(stdout);
    }
    form.FlashPlayerControl1->OnMovieLoaded = nullptr;
  }
  std::filesystem::remove_all(dir);
  return 0;
}
