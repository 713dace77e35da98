// Reading a file through the buffered stream: whole blocks, small records with position queries
// between them (as the record readers do), and writing, for several block sizes. Prints MB/s.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "archive/buffered_stream.h"

namespace {

constexpr int64_t kFileSize = 64 << 20;

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// MB here is 2^20 bytes: the 64 MB file done in 2 seconds prints 32.0. The size is fixed, so each
// timed pass must cover the whole file.
void Report(const char* what, int32_t block, double seconds) {
  std::printf("%-34s block %7d: %8.1f MB/s\n", what, block, kFileSize / seconds / (1 << 20));
}

}  // namespace

int main() {
  char pattern[] = "/tmp/buffered_stream_bench.XXXXXX";
  const int fd = mkstemp(pattern);
  if (fd < 0) return 1;
  // mkstemp has claimed the name by creating the file; the streams open it again by path.
  close(fd);
  const std::string file = pattern;
  std::vector<char> chunk(1 << 16, 'x');

  for (int32_t block : {512, 8192, 65536}) {
    auto start = std::chrono::steady_clock::now();
    {
      // The inner block destroys the stream before the clock is read, so its closing work counts.
      // The last piece overshoots, leaving 67,108,900 bytes.
      TLFNFileStream out(file, fmCreate, false, block);
      for (int64_t done = 0; done < kFileSize; done += 100) out.WriteBuffer(chunk.data(), 100);
    }
    Report("write, 100-byte pieces", block, Seconds(start));

    start = std::chrono::steady_clock::now();
    {
      TLFNFileStream in(file, fmOpenRead | fmShareDenyWrite, false, block);
      while (in.Read(chunk.data(), static_cast<int32_t>(chunk.size())) > 0) {
      }
    }
    Report("read, 64 KB pieces", block, Seconds(start));

    start = std::chrono::steady_clock::now();
    {
      TLFNFileStream in(file, fmOpenRead | fmShareDenyWrite, false, block);
      // Summing and testing the positions keeps the Position calls in use. The loop ends at the
      // last 10 bytes, a short read.
      int64_t positions = 0;
      while (in.Read(chunk.data(), 30) == 30) positions += in.Position();
      if (positions == 0) std::printf("(nothing read)\n");
    }
    Report("read, 30-byte records + Position", block, Seconds(start));
  }

  auto start = std::chrono::steady_clock::now();
  {
    // Here each 30-byte record goes to the file stream directly, the measure the buffer is judged
    // by.
    TFileStream raw(file, fmOpenRead | fmShareDenyWrite);
    while (raw.Read(chunk.data(), 30) == 30) {
    }
  }
  Report("unbuffered file, 30-byte records", 0, Seconds(start));
  unlink(file.c_str());
  return 0;
}
