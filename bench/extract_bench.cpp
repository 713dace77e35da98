// Entry extraction, timed against libzip and against a bare zlib loop (the floor).
//
//   extract_bench            generates a mixed archive of about 200 MB (text, pictures and
//                            already-compressed files; stored and deflated), extracts every
//                            entry to memory with this reader, with libzip and with a raw
//                            inflate loop over the same entries, and prints throughput and
//                            ratios (one named entry of a large archive: extract_one)
//   extract_bench <archive>  extracts every entry of the archive to memory and prints one line
//                            per entry (path, bytes produced, their CRC-32, outcome), then the
//                            total time
// KEEP=1 in the environment leaves the generated archives in the temporary folder.
#include <fcntl.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "archive/sorted_zip.h"
#include "archive/zip_exceptions.h"
#include "archive/zip_reader.h"
#include "platform/rtl/streams.h"
#include "tests/support/archive_writer.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

using ziptest::PutLE16;
using ziptest::PutLE32;
using ziptest::PutLE64;

// crc32_z takes the whole length: an entry of 4 GiB or more has its CRC over every byte.
uint32_t Crc(const uint8_t* data, size_t n) {
  return static_cast<uint32_t>(crc32_z(0, data, n));
}

// Where the generator put each entry, for the floor loop.
struct TEntrySpan {
  // Points at the payload itself, past the local header and the name, so the floor loop parses no
  // headers.
  uint64_t data_offset;
  uint32_t compressed;
  uint32_t uncompressed;
  uint16_t method;
  uint32_t crc;
};

// Builds an archive in memory. Add appends an entry to local_, its record to central_ and its
// place to spans_; Write puts local_ first in the file, then central_, then the end records, so
// offsets taken inside local_ are file offsets. They are 32 bits wide, which limits an archive to
// less than 4 GB.
class TArchiveBuilder {
 public:
  void Add(const std::string& name, const std::string& data, uint16_t method) {
    const std::string payload = method == 8 ? ziptest::DeflateRaw(data, 6) : data;
    const uint32_t crc = Crc(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    const auto offset = static_cast<uint32_t>(local_.size());
    PutLE32(local_, 0x04034b50);
    Header(local_, method, crc, payload.size(), data.size(), name.size());
    local_ += name;
    // With header and name in place, local_ ends where the payload begins: 30 + 5 = 35 for a first
    // entry named a.txt.
    spans_.push_back({local_.size(), static_cast<uint32_t>(payload.size()),
                      static_cast<uint32_t>(data.size()), method, crc});
    local_ += payload;
    PutLE32(central_, 0x02014b50);
    PutLE16(central_, 20);
    Header(central_, method, crc, payload.size(), data.size(), name.size());
    PutLE16(central_, 0);  // comment length
    PutLE16(central_, 0);  // disk
    PutLE16(central_, 0);  // internal attributes
    PutLE32(central_, 0x20);
    PutLE32(central_, offset);
    central_ += name;
    ++count_;
  }
  // Writes the archive and returns its path; more than 65,535 entries get a Zip64 end record.
  std::string Write(const std::string& path) {
    std::string end;
    const bool zip64 = count_ > 0xFFFF;
    if (zip64) {
      // The Zip64 record follows the directory, so this sum is its offset, which the locator
      // repeats below.
      const uint64_t record = local_.size() + central_.size();
      PutLE32(end, 0x06064b50);
      PutLE64(end, 44);
      PutLE16(end, 45);
      PutLE16(end, 45);
      PutLE32(end, 0);
      PutLE32(end, 0);
      PutLE64(end, static_cast<uint64_t>(count_));
      PutLE64(end, static_cast<uint64_t>(count_));
      PutLE64(end, central_.size());
      PutLE64(end, local_.size());
      PutLE32(end, 0x07064b50);
      PutLE32(end, 0);
      PutLE64(end, record);
      PutLE32(end, 1);
    }
    const uint32_t shown = zip64 ? 0xFFFF : static_cast<uint32_t>(count_);
    PutLE32(end, 0x06054b50);
    PutLE16(end, 0);
    PutLE16(end, 0);
    PutLE16(end, shown);
    PutLE16(end, shown);
    PutLE32(end, static_cast<uint32_t>(central_.size()));
    PutLE32(end, static_cast<uint32_t>(local_.size()));
    PutLE16(end, 0);
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(local_.data(), 1, local_.size(), f);
    std::fwrite(central_.data(), 1, central_.size(), f);
    std::fwrite(end.data(), 1, end.size(), f);
    std::fclose(f);
    return path;
  }
  const std::vector<TEntrySpan>& Spans() const { return spans_; }
  uint64_t Size() const { return local_.size(); }

 private:
  // The 26 bytes from version to extra-field length, common to both record types. The caller
  // writes the signature first, and for the directory the extra version too.
  static void Header(std::string& out, uint16_t method, uint32_t crc, size_t compressed,
                     size_t uncompressed, size_t name_length) {
    PutLE16(out, 20);
    PutLE16(out, 0);
    PutLE16(out, method);
    PutLE32(out, 0x50226126);
    PutLE32(out, crc);
    PutLE32(out, static_cast<uint32_t>(compressed));
    PutLE32(out, static_cast<uint32_t>(uncompressed));
    PutLE16(out, static_cast<uint32_t>(name_length));
    PutLE16(out, 0);
  }

  std::string local_, central_;
  std::vector<TEntrySpan> spans_;
  int count_ = 0;
};

std::string Text(std::mt19937& random, size_t n) {
  static const char* kWords[] = {"the ",   "page ",  "turns ", "and ",    "a ",     "book ",
                                 "of ",    "light ", "reads ", "chapter ", "story ", "\n",
                                 "flash ", "movie ", "in ",    "quiet ",  "rooms ", ", "};
  std::string out;
  // The longest word has 8 characters, so the loop overshoots n by 7 at most and the text grows
  // without moving; resize then cuts it to n.
  out.reserve(n + 16);
  while (out.size() < n) out += kWords[random() % (sizeof kWords / sizeof *kWords)];
  out.resize(n);
  return out;
}

// A picture's pixels: smooth gradients with a little noise, compressible by about half.
std::string Picture(std::mt19937& random, size_t n) {
  std::string out(n, '\0');
  const size_t width = 1024 * 3;
  for (size_t i = 0; i < n; ++i) {
    const size_t x = i % width, y = i / width;
    // i % 3 sets the colour bytes 60 apart, the divisions make slow ramps across and down, and the
    // low 3 random bits add 0 to 7. Byte 4 is 60 plus noise.
    out[i] = static_cast<char>((x / 7 + y / 5 + (i % 3) * 60 + (random() & 7)) & 0xFF);
  }
  return out;
}

std::string Noise(std::mt19937& random, size_t n) {
  std::string out(n, '\0');
  // Each byte is the low byte of a fresh draw; deflate finds nothing to shorten, as with files
  // already compressed.
  for (char& c : out) c = static_cast<char>(random());
  return out;
}

// This reader: every entry into a fresh memory stream. Returns the bytes produced.
uint64_t ExtractWithReader(const std::string& path) {
  TZipReader reader(nullptr);
  reader.SetZipName(path);
  reader.SetOverwriteMode(Always);
  reader.ReadDirectory();
  uint64_t total = 0;
  for (int32_t i = 0; i < reader.EntryCount(); ++i) {
    TMemoryStream out;
    // Any answer but 1 is reported and the run goes on; bytes produced still count, so a shortfall
    // shows when RunBenchmark compares totals.
    if (reader.ExtractEntryToStream(&out, i) != 1) std::fprintf(stderr, "reader: entry %d\n", i);
    total += static_cast<uint64_t>(out.Size());
  }
  return total;
}

uint64_t ExtractWithLibzip(const std::string& path) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (archive == nullptr) return 0;
  uint64_t total = 0;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st);
    std::vector<uint8_t> out(st.size);
    zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
    // zip_fread may hand over less than asked, so the loop goes on until the size from
    // zip_stat_index is reached or a read gives 0 or an error.
    zip_int64_t got = 0, n;
    while (got < static_cast<zip_int64_t>(st.size) &&
           (n = zip_fread(file, out.data() + got, st.size - static_cast<zip_uint64_t>(got))) > 0)
      got += n;
    // libzip checks the CRC when the data is read to its end.
    uint8_t probe;
    // The loop stops at the last byte without meeting the end. One read more gives 0 at a good end
    // and -1 on an error.
    if (zip_fread(file, &probe, 1) < 0) std::fprintf(stderr, "libzip: entry %lld\n", (long long)i);
    zip_fclose(file);
    total += static_cast<uint64_t>(got);
  }
  zip_close(archive);
  return total;
}

// The floor: the same entries read in 32 KB blocks, raw-inflated into memory and CRC-checked.
uint64_t ExtractWithZlib(const std::string& path, const std::vector<TEntrySpan>& spans) {
  const int fd = open(path.c_str(), O_RDONLY);
  std::vector<uint8_t> block(32768);
  uint64_t total = 0;
  for (const TEntrySpan& e : spans) {
    std::vector<uint8_t> out(e.uncompressed);
    if (e.method == 0) {
      pread(fd, out.data(), out.size(), static_cast<off_t>(e.data_offset));
    } else {
      // Zeroed, since inflateInit2 reads the allocator fields, and null there selects zlib's own.
      // Negative window bits mean raw deflate data with no zlib header or trailer, the form ZIP
      // holds.
      z_stream s{};
      inflateInit2(&s, -MAX_WBITS);
      s.next_out = out.data();
      s.avail_out = static_cast<uInt>(out.size());
      uint64_t at = e.data_offset;
      uint32_t left = e.compressed;
      int r = Z_OK;
      // Input is refilled only when used up: 70,000 bytes come as 32,768, 32,768 and 4,464.
      // Z_STREAM_END leaves the loop; if the data runs out early, n is 0 and inflate's Z_BUF_ERROR
      // does.
      while (r == Z_OK) {
        if (s.avail_in == 0) {
          const uint32_t n = std::min<uint32_t>(left, 32768);
          pread(fd, block.data(), n, static_cast<off_t>(at));
          at += n;
          left -= n;
          s.next_in = block.data();
          s.avail_in = n;
        }
        r = inflate(&s, Z_NO_FLUSH);
      }
      inflateEnd(&s);
    }
    // One check covers both branches: out starts as zeros, and a short read or a broken stream is
    // left to show as a wrong CRC.
    if (Crc(out.data(), out.size()) != e.crc) std::fprintf(stderr, "zlib: bad CRC\n");
    total += out.size();
  }
  close(fd);
  return total;
}

// CPU time of the calling thread: steadier than the wall clock on a loaded machine.
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct TTiming {
  double wall = 1e300;
  double cpu = 1e300;
  uint64_t bytes = 0;
};

// Best of each, the contenders taking turns so that a busy moment hurts none of them alone.
template <typename... F>
std::vector<TTiming> Race(int rounds, F&&... contenders) {
  // The results keep the order of the arguments. Wall and CPU minima are kept apart and may come
  // from different rounds; bytes is that of the last round.
  std::vector<std::function<uint64_t()>> runs{contenders...};
  std::vector<TTiming> best(runs.size());
  for (int r = 0; r < rounds; ++r) {
    for (size_t k = 0; k < runs.size(); ++k) {
      const auto start = Clock::now();
      // CPU time is that of this thread, so work a contender gave to other threads would show only
      // in the wall time.
      const double cpu = ThreadSeconds();
      best[k].bytes = runs[k]();
      best[k].cpu = std::min(best[k].cpu, ThreadSeconds() - cpu);
      best[k].wall = std::min(best[k].wall, Seconds(Clock::now() - start));
    }
  }
  return best;
}

void RunBenchmark() {
  const std::filesystem::path folder = std::filesystem::temp_directory_path();
  std::mt19937 random(451);
  TArchiveBuilder mixed;
  int n = 0;
  for (int i = 0; i < 70; ++i) mixed.Add("text/chapter" + std::to_string(n++) + ".xml",
                                         Text(random, 1 << 20), 8);
  for (int i = 0; i < 45; ++i) mixed.Add("pictures/page" + std::to_string(n++) + ".bmp",
                                         Picture(random, 3 << 19), 8);
  for (int i = 0; i < 35; ++i) mixed.Add("media/clip" + std::to_string(n++) + ".jpg",
                                         Noise(random, 3 << 19), 0);
  for (int i = 0; i < 10; ++i) mixed.Add("media/packed" + std::to_string(n++) + ".png",
                                         Noise(random, 1 << 20), 8);
  for (int i = 0; i < 200; ++i) mixed.Add("small/item" + std::to_string(n++) + ".txt",
                                          Text(random, 2000 + random() % 20000), i % 2 ? 8 : 0);
  const std::string path = mixed.Write((folder / "extract_bench_mixed.zip").string());

  const std::vector<TTiming> t =
      Race(5, [&] { return ExtractWithZlib(path, mixed.Spans()); },
           [&] { return ExtractWithReader(path); }, [&] { return ExtractWithLibzip(path); });
  const TTiming& floor = t[0];
  const TTiming& ours = t[1];
  const TTiming& libzip = t[2];
  const double mb = static_cast<double>(floor.bytes) / 1e6;
  std::printf("mixed archive: %zu entries, %.1f MB archive, %.1f MB extracted (best of 5)\n",
              mixed.Spans().size(), static_cast<double>(mixed.Size()) / 1e6, mb);
  std::printf("               wall s    MB/s    cpu s    MB/s\n");
  auto row = [&](const char* label, const TTiming& x) {
    std::printf("  %-11s %7.3f %7.1f  %7.3f %7.1f\n", label, x.wall, mb / x.wall, x.cpu, mb / x.cpu);
  };
  row("zlib floor", floor);
  row("this reader", ours);
  row("libzip", libzip);
  std::printf("  reader / floor:  %.3f wall, %.3f cpu (target <= 1.05)\n", ours.wall / floor.wall,
              ours.cpu / floor.cpu);
  std::printf("  reader / libzip: %.3f wall, %.3f cpu (target < 1)\n", ours.wall / libzip.wall,
              ours.cpu / libzip.cpu);
  if (ours.bytes != floor.bytes || libzip.bytes != floor.bytes)
    std::printf("  bytes differ: reader %llu, libzip %llu, zlib %llu\n",
                (unsigned long long)ours.bytes, (unsigned long long)libzip.bytes,
                (unsigned long long)floor.bytes);
  if (!std::getenv("KEEP")) std::filesystem::remove(path);

}

// One line per entry: path, bytes produced, CRC-32 of those bytes, outcome.
int ListArchive(const std::string& path) {
  const auto start = Clock::now();
  TZipReader reader(nullptr);
  reader.SetZipName(path);
  reader.SetOverwriteMode(Always);
  // The handlers write here while an entry is extracted; the loop below clears it first and reads
  // it after.
  std::string outcome;
  reader.OnBadCRC = [&](TObject*, uint32_t, uint32_t, int32_t) { outcome = "CRC failure"; };
  reader.OnSkippingFile = [&](TObject*, TSkipReason, const std::string&, int32_t, bool&) {
    outcome = "skipped";
  };
  reader.OnHandleMessage = [&](TObject*, int32_t, const std::string& text, const std::string&,
                               uint32_t, int32_t& answer) {
    outcome = text;
    answer = 1;
  };
  try {
    reader.ReadDirectory();
  } catch (const Exception& e) {
    std::printf("%s: %s\n", e.ClassName(), e.Message().c_str());
    return 1;
  }
  for (int32_t i = 0; i < reader.EntryCount(); ++i) {
    TMemoryStream out;
    outcome.clear();
    try {
      // A result of 1 outranks what a handler noted; otherwise the note stands, and an entry
      // without one counts as skipped. An exception replaces both and the loop goes on with the
      // next entry.
      if (reader.ExtractEntryToStream(&out, i) == 1)
        outcome = "extracted";
      else if (outcome.empty())
        outcome = "skipped";
    } catch (const Exception& e) {
      outcome = std::string(e.ClassName()) + ": " + e.Message();
    }
    // Size and CRC describe what reached the stream, also after a failure, so partial output can
    // be compared.
    std::printf("%s\t%lld\t%08x\t%s\n", reader.EntryPath(i).c_str(), (long long)out.Size(),
                Crc(out.Memory(), static_cast<size_t>(out.Size())), outcome.c_str());
  }
  std::printf("total time %.3f s\n", Seconds(Clock::now() - start));
  // Failed entries show in their lines only; the exit code is 1 just when the directory cannot be
  // read.
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2) return ListArchive(argv[1]);
  RunBenchmark();
  return 0;
}
