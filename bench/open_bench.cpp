// Figures of the main road, printed:
//   1. the time from OpenBook to the movie's first frame for the sample book;
//   2. the time to answer one request for a 1 MB entry in a book of 10,000 entries, against the
//      time the archive reader alone needs to inflate that entry (the difference is the road's
//      own cost: lookup, claim, stream);
//   3. the time of one lookup of a request's name in that book.
// Usage: open_bench [sample.ovx]   (needs a display for the first figure; QT_QPA_PLATFORM works)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <QApplication>

#include "app/main_form.h"
#include "archive/zip_reader.h"
#include "platform/player/flash_player.h"
#include "platform/player/resource_stream.h"
#include "tools/zip_writer.h"

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

std::string WriteLargeBook(const std::string& path) {
  std::vector<TZipWriterEntry> entries;
  TZipWriterEntry movie;
  movie.name = "book.swf";
  movie.data = {'F', 'W', 'S', 8, 21, 0, 0, 0, 0x30, 0x0A, 0, 0xA0, 0, 0x01, 0x01, 0, 0x40, 0, 0, 0, 0};
  entries.push_back(movie);
  TZipWriterEntry config;
  config.name = "files/config.xml";
  config.data = {'<', 'c', '/', '>'};
  entries.push_back(config);
  for (int i = 0; i < 10000; ++i) {
    TZipWriterEntry page;
    page.name = "pages/page" + std::to_string(i) + ".xml";
    const std::string text = "<page n=\"" + std::to_string(i) + "\"/>";
    page.data.assign(text.begin(), text.end());
    page.deflate = true;
    entries.push_back(page);
  }
  TZipWriterEntry big;
  big.name = "media/big.bin";
  big.data.resize(1 << 20);
  uint32_t state = 12345;
  for (uint8_t& byte : big.data) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<uint8_t>((state >> 16) % 7 + 'a');  // compressible, not trivial
  }
  big.deflate = true;
  entries.push_back(big);
  const std::vector<uint8_t> bytes = BuildZipArchive(entries);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  return path;
}

void FirstFrame(TfrmMain& form, QApplication& app, const std::string& sample) {
  if (!std::filesystem::exists(sample)) {
    std::printf("first frame: skipped (no sample book at %s)\n", sample.c_str());
    return;
  }
  bool loaded = false;
  form.FlashPlayerControl1->OnMovieLoaded = [&](TObject*) { loaded = true; };
  const Clock::time_point start = Clock::now();
  form.OpenBook(sample);
  while (!loaded && Clock::now() - start < std::chrono::seconds(60)) {
    app.processEvents(QEventLoop::AllEvents, 5);
  }
  if (loaded) {
    std::printf("OpenBook to first frame (sample book): %.1f ms\n", Milliseconds(Clock::now() - start));
  } else {
    std::printf("OpenBook to first frame: no frame within 60 s\n");
  }
  form.FlashPlayerControl1->OnMovieLoaded = nullptr;
}

void Request(TfrmMain& form, const std::string& dir) {
  const std::string book = WriteLargeBook(dir + "/large.ovx");
  form.OpenBook(book);
  constexpr int kRounds = 30;

  TZipReader reader(nullptr);
  reader.SetZipName(book);
  reader.ReadDirectory();
  const int index = form.FindEntry("media/big.bin") - 1;
  // Alternating rounds, the fastest of each kind: both see the same caches.
  Clock::duration inflate = Clock::duration::max();
  Clock::duration answer = Clock::duration::max();
  size_t served = 0;
  for (int i = 0; i < kRounds; ++i) {
    TMemoryStream direct;
    Clock::time_point start = Clock::now();
    reader.ExtractEntryToStream(&direct, index);
    inflate = std::min(inflate, Clock::now() - start);
    TMemoryStream out;
    start = Clock::now();
    form.FlashPlayerControl1->OnLoadExternalResource(form.FlashPlayerControl1, u"./media/big.bin", &out);
    answer = std::min(answer, Clock::now() - start);
    served = static_cast<size_t>(out.Size());
  }
  const double inflate_ms = Milliseconds(inflate);
  const double answer_ms = Milliseconds(answer);
  std::printf("entries in the book: %d, entry served: %zu bytes\n", reader.EntryCount(), served);
  std::printf("inflate only (reader, fastest of %d): %.3f ms\n", kRounds, inflate_ms);
  std::printf("one request (lookup + extraction, fastest of %d): %.3f ms\n", kRounds, answer_ms);
  std::printf("road's own cost beyond inflate: %.3f ms (target: under 2 ms)\n", answer_ms - inflate_ms);

  // The lookup alone, for a name as movies send it (folder, query), near the end of the list.
  constexpr int kLookups = 100000;
  int found = 0;
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < kLookups; ++i) found += form.FindEntry("./pages/page9990.xml?r=391738") > 0;
  std::printf("one lookup (FindEntry, %d entries, mean of %d): %.3f us (%d found)\n",
              reader.EntryCount(), kLookups, Milliseconds(Clock::now() - start) * 1000 / kLookups,
              found);
}

}  // namespace

int main(int argc, char** argv) {
  char pattern[] = "/tmp/open-bench-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  // The books opened here go into a recent-books list of the benchmark's own, not the user's.
  setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
  QApplication app(argc, argv);
  Application->Initialize();
  try {
    TResourceStream image("flashOCX", "BIN");
    UsePlayerImage(&image);
  } catch (const std::exception& error) {
    std::printf("player image: %s\n", error.what());
  }
  const std::string sample = argc > 1 ? argv[1] : std::string(READER_BINARY_DIR) + "/tools/sample.ovx";
  {
    TfrmMain form(nullptr);
    form.Show();
    FirstFrame(form, app, sample);
    Request(form, dir);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
