// Many small requests, as the application serves them: every entry of an archive of 70,000
// tiny entries, one ExtractEntryToStream call each, as a whole process, against `unzip -p` of
// the whole archive (which writes every entry to standard output in one run).
//
//   tiny_entries_bench                     writes the archive, times both (median of 5 runs),
//                                          prints both figures and the ratio, then the cost
//                                          of one call measured inside the process
//   tiny_entries_bench --serve <archive>   the measured process: reads the directory, then
//                                          extracts every entry in its own call to stdout
// KEEP=1 in the environment leaves the archive in the temporary folder.
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/zip_reader.h"
#include "platform/rtl/streams.h"
#include "tests/support/archive_writer.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kEntries = 70000;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Half stored, half deflated; 20 to 200 bytes each, in folders of 500, as a book's page parts.
std::string WriteArchive(const std::string& path) {
  ziptest::ArchiveWriter writer;
  for (int i = 0; i < kEntries; ++i) {
    std::string text = "<part n=\"" + std::to_string(i) + "\">";
    while (text.size() < 20 + static_cast<size_t>(i * 37 % 180)) text += "text of a part ";
    text += "</part>\n";
    writer.Add("parts/" + std::to_string(i / 500) + "/part" + std::to_string(i) + ".xml", text,
               i % 2 ? 8 : 0);
  }
  writer.End().Zip64 = true;
  writer.End().Markers = true;
  const ziptest::Bytes bytes = writer.Build();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
  std::fclose(f);
  return path;
}

int Serve(const std::string& path) {
  TZipReader reader(nullptr);
  reader.SetZipName(path);
  reader.SetOverwriteMode(Always);
  reader.ReadDirectory();
  int failed = 0;
  for (int32_t i = 0; i < reader.EntryCount(); ++i) {
    TMemoryStream out;
    if (reader.ExtractEntryToStream(&out, i) != 1) ++failed;
    std::fwrite(out.Memory(), 1, static_cast<size_t>(out.Size()), stdout);
  }
  if (failed != 0) std::fprintf(stderr, "%d entries failed\n", failed);
  return failed == 0 ? 0 : 1;
}

// The whole process, median of a few runs.
double TimeCommand(const std::string& command, int runs) {
  std::vector<double> times;
  for (int r = 0; r < runs; ++r) {
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
    times.push_back(Seconds(Clock::now() - start));
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// The cost of one call inside a process whose directory is already read: fastest of 3 passes.
double MicrosecondsPerCall(const std::string& path) {
  TZipReader reader(nullptr);
  reader.SetZipName(path);
  reader.SetOverwriteMode(Always);
  reader.ReadDirectory();
  double best = 1e300;
  for (int pass = 0; pass < 3; ++pass) {
    const auto start = Clock::now();
    for (int32_t i = 0; i < reader.EntryCount(); ++i) {
      TMemoryStream out;
      reader.ExtractEntryToStream(&out, i);
    }
    best = std::min(best, Seconds(Clock::now() - start));
  }
  return best * 1e6 / reader.EntryCount();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--serve") return Serve(argv[2]);
  const std::string path =
      WriteArchive((std::filesystem::temp_directory_path() / "tiny_entries_bench.zip").string());
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  // Each side's output is compared once, so that neither wins by writing less.
  const std::string compare = "cmp -s <(" + self + " --serve " + path + ") <(unzip -p " + path + ")";
  if (std::system(("bash -c '" + compare + "'").c_str()) != 0)
    std::printf("warning: the output differs from unzip's\n");
  const double ours = TimeCommand(self + " --serve " + path + " >/dev/null", 5);
  const double unzip = TimeCommand("unzip -p " + path + " >/dev/null", 5);
  std::printf("%d tiny entries, one ExtractEntryToStream call each (whole process, median of 5):\n",
              kEntries);
  std::printf("  this reader %8.3f s\n  unzip -p    %8.3f s\n  reader/unzip %.2f (goal <= 1)\n",
              ours, unzip, ours / unzip);
  std::printf("  one call with the directory read: %.2f us\n", MicrosecondsPerCall(path));
  if (!std::getenv("KEEP")) std::filesystem::remove(path);
  return 0;
}
