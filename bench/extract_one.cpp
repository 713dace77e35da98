// One named entry out of an archive of 100,000, as a whole process, against `unzip -p`.
//
//   extract_one                      writes the archive to the temporary folder (and a second
//                                    one whose entries carry an extra field), then runs itself
//                                    and `unzip -p` on each in turns and prints the median wall
//                                    time, CPU time and page faults of each, and the ratio
//   extract_one <archive> <entry>    one request: read the directory, look the path ("/"
//                                    between folders) up by name, extract the entry to stdout
//
// The request links only the reader, so that the process pays for nothing the application does
// not load. KEEP=1 in the environment leaves the generated archives in place.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

extern char** environ;

namespace {

int Request(const char* archive, const char* entry) {
  TZipReader reader(nullptr);
  reader.SetZipName(archive);
  reader.SetOverwriteMode(Always);
  reader.ReadDirectory();
  std::string wanted = entry;
  std::replace(wanted.begin(), wanted.end(), '/', '\\');
  const int32_t index = reader.FindEntryIndex(wanted);
  if (index < 0) return 1;
  TMemoryStream out;
  reader.ExtractEntryToStream(&out, index);
  std::fwrite(out.Memory(), 1, static_cast<size_t>(out.Size()), stdout);
  return 0;
}

struct TRun {
  double Wall = 0;  // seconds
  double Cpu = 0;   // seconds, user and system
  long Faults = 0;  // minor and major page faults
};

// One whole process with its output thrown away.
TRun RunProcess(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  TRun run;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "cannot run %s\n", argv[0]);
    std::exit(1);
  }
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  run.Wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", argv[0]);
    std::exit(1);
  }
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
  run.Cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  run.Faults = usage.ru_minflt + usage.ru_majflt;
  return run;
}

TRun Median(std::vector<TRun> runs) {
  auto middle = [&](auto field) {
    std::vector<double> values;
    for (const TRun& r : runs) values.push_back(static_cast<double>(r.*field));
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  TRun m;
  m.Wall = middle(&TRun::Wall);
  m.Cpu = middle(&TRun::Cpu);
  m.Faults = static_cast<long>(middle(&TRun::Faults));
  return m;
}

// Each entry stored and deflated in turn; with_extra gives each the extended timestamp field
// that most archivers write, which the reader steps over.
// first, count: the entries written, by number.
std::string WriteArchive(const std::string& file_name, bool with_extra, int first = 0,
                         int count = 100000) {
  ziptest::ArchiveWriter w;
  const std::string stamp = ziptest::ExtraField(0x5455, std::string("\x01\x00\x5e\x5f\x63", 5));
  for (int i = first; i < first + count; ++i) {
    const std::string name =
        "pages/" + std::to_string(i / 1000) + "/page" + std::to_string(i) + ".xml";
    ziptest::Entry& e = w.Add(name, "<page n=\"" + std::to_string(i) + "\"/>", i % 2 ? 8 : 0);
    if (with_extra) {
      e.LocalExtra = stamp;
      e.CentralExtra = stamp;
    }
  }
  w.End().Zip64 = true;  // more entries than the end record can count
  w.End().Markers = true;
  const std::string path = (std::filesystem::temp_directory_path() / file_name).string();
  ziptest::WriteFile(path, w.Build());
  return path;
}

void Compare(const char* title, const std::vector<std::string>& ours_args,
             const std::vector<std::string>& unzip_args) {
  constexpr int kRuns = 15;
  std::vector<TRun> ours, unzip;
  // In turns, so that a busy moment of the machine hurts neither alone.
  for (int r = 0; r < kRuns; ++r) {
    ours.push_back(RunProcess(ours_args));
    unzip.push_back(RunProcess(unzip_args));
  }
  const TRun a = Median(ours);
  const TRun b = Median(unzip);
  std::printf("%s, whole process, median of %d:\n", title, kRuns);
  std::printf("              wall ms   cpu ms   page faults\n");
  std::printf("  this reader %7.1f  %7.1f   %8ld\n", a.Wall * 1e3, a.Cpu * 1e3, a.Faults);
  std::printf("  unzip       %7.1f  %7.1f   %8ld\n", b.Wall * 1e3, b.Cpu * 1e3, b.Faults);
  std::printf("  reader / unzip: %.2f wall, %.2f cpu (target <= 1)\n", a.Wall / b.Wall,
              a.Cpu / b.Cpu);
}

int Benchmark() {
  const std::string plain = WriteArchive("extract_one_100000.zip", false);
  const std::string stamped = WriteArchive("extract_one_100000_extra.zip", true);
  const std::string single = WriteArchive("extract_one_1.zip", false, 77777, 1);
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string name = "pages/77/page77777.xml";
  Compare("one named entry of 100,000", {self, plain, name}, {"unzip", "-p", plain, name});
  Compare("the same, each entry with a timestamp extra field", {self, stamped, name},
          {"unzip", "-p", stamped, name});
  // Nearly all start-up: loading and linking the program, which the large archive's figures
  // hold as well.
  Compare("one entry of an archive of one (start-up, nearly all)", {self, single, name},
          {"unzip", "-p", single, name});
  if (!std::getenv("KEEP")) {
    std::filesystem::remove(plain);
    std::filesystem::remove(stamped);
    std::filesystem::remove(single);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 1) return Benchmark();
  if (argc != 3) {
    std::fprintf(stderr, "usage: extract_one [<archive> <entry>]\n");
    return 2;
  }
  return Request(argv[1], argv[2]);
}
