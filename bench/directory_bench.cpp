// Directory reading, timed against libzip.
//
//   directory_bench            generates an archive of 100,000 entries, reads its directory with
//                              this reader and with libzip, and prints both times and the ratio;
//                              then times lookups of entries by name
//   directory_bench <archive>  prints the archive's entry paths, one a line, in the reader's
//                              entry order, then the time taken; a refused archive prints the
//                              exception's class and message
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/zip_reader.h"

namespace {

using Clock = std::chrono::steady_clock;

// More than a 16-bit count can hold, which is why GenerateArchive writes Zip64 records. The lookup
// report spells 100,000 out in its text, so a change here must be made there too.
constexpr int kEntries = 100000;
// Odd, so that the sorted times have one middle element: index 5 / 2 = 2 is the third of five.
constexpr int kRuns = 5;

double Milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Appends the low 16 bits, low byte first, whatever the machine's byte order; higher bits are
// dropped. 0x4b50 becomes the bytes 50 4B.
void Put16(std::string& out, uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
// Low half first, so 0x04034b50 comes out as 50 4B 03 04, the "PK" signature of a local header.
void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
void Put64(std::string& out, uint64_t v) {
  Put32(out, static_cast<uint32_t>(v));
  Put32(out, static_cast<uint32_t>(v >> 32));
}

// Stored entries in folders of a thousand, with a Zip64 end record (more than 65,535 entries).
std::string GenerateArchive() {
  std::string local, central;
  // One constant stamp for all entries: with names and data derived from i alone, every run
  // generates the same bytes.
  const uint32_t kDosTime = 0x50226126;
  for (int i = 0; i < kEntries; ++i) {
    // CompareLookups builds its names by the same formula, and the two must stay alike or the
    // lookups miss. Entry 12345 is pages/12/page12345.xml.
    const std::string name =
        "pages/" + std::to_string(i / 1000) + "/page" + std::to_string(i) + ".xml";
    const std::string data = "<page n=\"" + std::to_string(i) + "\"/>";
    const uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    // Taken before the header is appended. The local part starts the file, so its size so far is
    // the file offset the central record needs.
    const uint32_t offset = static_cast<uint32_t>(local.size());
    Put32(local, 0x04034b50);
    Put16(local, 10);
    Put16(local, 0);
    Put16(local, 0);
    Put32(local, kDosTime);
    Put32(local, crc);
    // Compressed and uncompressed size are the same number because the entry is stored (method 0).
    Put32(local, static_cast<uint32_t>(data.size()));
    Put32(local, static_cast<uint32_t>(data.size()));
    Put16(local, static_cast<uint32_t>(name.size()));
    Put16(local, 0);
    local += name;
    local += data;
    Put32(central, 0x02014b50);
    Put16(central, 20);
    Put16(central, 10);
    Put16(central, 0);
    Put16(central, 0);
    Put32(central, kDosTime);
    Put32(central, crc);
    Put32(central, static_cast<uint32_t>(data.size()));
    Put32(central, static_cast<uint32_t>(data.size()));
    Put16(central, static_cast<uint32_t>(name.size()));
    // Four zero fields: extra length, comment length, starting disk and internal attributes. The
    // external attributes and the local header's offset follow, which makes 46 bytes before the
    // name.
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    Put32(central, 0x20);
    Put32(central, offset);
    central += name;
  }
  std::string out = local + central;
  // Noted before the Zip64 end record is appended, since the locator further down must give the
  // position where that record begins.
  const uint64_t zip64_end = out.size();
  Put32(out, 0x06064b50);
  // The record's size without its signature and this field itself: 2+2+4+4+8+8+8+8 = 44. A field
  // added below would have to be counted here.
  Put64(out, 44);
  Put16(out, 45);
  Put16(out, 45);
  Put32(out, 0);
  Put32(out, 0);
  Put64(out, kEntries);
  Put64(out, kEntries);
  Put64(out, central.size());
  Put64(out, local.size());
  // The Zip64 locator: the disk holding the record above, the record's offset, and the number of
  // disks. It has to stand directly before the ordinary end record.
  Put32(out, 0x07064b50);
  Put32(out, 0);
  Put64(out, zip64_end);
  Put32(out, 1);
  Put32(out, 0x06054b50);
  Put16(out, 0);
  Put16(out, 0);
  // 100,000 does not fit in 16 bits, so both counts hold the marker that sends a reader to the
  // Zip64 record. Directory size and offset fit in 32 bits and are given as they are.
  Put16(out, 0xFFFF);
  Put16(out, 0xFFFF);
  Put32(out, static_cast<uint32_t>(central.size()));
  Put32(out, static_cast<uint32_t>(local.size()));
  Put16(out, 0);
  const std::string path =
      (std::filesystem::temp_directory_path() / "directory_bench.zip").string();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  // The close is tested as well, because buffered bytes may reach the disk only then and a full
  // disk would show up there.
  if (file == nullptr || std::fwrite(out.data(), 1, out.size(), file) != out.size() ||
      std::fclose(file) != 0) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
  return path;
}

// One directory read with this reader, walking every entry path as the application does.
double ReadWithReader(const std::string& path, size_t& checksum) {
  const auto start = Clock::now();
  TZipReader reader(nullptr);
  reader.SetZipName(path);
  reader.ReadDirectory();
  // The summed lengths keep the path calls from being idle work and let Compare check both
  // listings against each other. The sum grows over the runs; it is not reset here.
  for (int32_t i = 0; i < reader.EntryCount(); ++i) checksum += reader.EntryPath(i).size();
  return Milliseconds(Clock::now() - start);
}

double ReadWithLibzip(const std::string& path, size_t& checksum) {
  const auto start = Clock::now();
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (archive == nullptr) {
    std::fprintf(stderr, "libzip cannot open %s (error %d)\n", path.c_str(), error);
    std::exit(1);
  }
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
    // An entry without a name adds nothing, so it shows up as a difference between the two sums.
    checksum += name != nullptr ? std::char_traits<char>::length(name) : 0;
  }
  zip_discard(archive);
  return Milliseconds(Clock::now() - start);
}

// Lookups of entry paths by name, in microseconds each: FindEntryIndex (its index built by the
// first lookups, as a book's first requests build it), a scan of EntryPath as the application
// did before it, and libzip's zip_name_locate.
void CompareLookups(const std::string& path) {
  constexpr int kLookups = 20000;
  // Far fewer than the indexed lookups, as one scan may walk up to 100,000 paths.
  constexpr int kScans = 20;
  auto name_of = [](int k) {
    // Scatters the lookups over the archive instead of walking it in order: k = 1 gives entry
    // 35761, k = 2 gives 71522. The factor shares no divisor with 100,000, so the 20,000 names are
    // all different. The product needs 64 bits.
    const int i = static_cast<int>((static_cast<uint64_t>(k) * 2654435761u) % kEntries);
    return "pages/" + std::to_string(i / 1000) + "/page" + std::to_string(i) + ".xml";
  };
  std::vector<std::string> slashed, wanted;
  for (int k = 0; k < kLookups; ++k) {
    slashed.push_back(name_of(k));
    wanted.push_back(slashed.back());
    // The reader is asked with backslashes, libzip with the slashes written in the archive. Both
    // lists are made beforehand, so the conversion is in none of the times.
    std::replace(wanted.back().begin(), wanted.back().end(), '/', '\\');
  }
  TZipReader reader(nullptr);
  reader.SetZipName(path);
  reader.ReadDirectory();
  // Hits of all three methods together; if every lookup succeeds the report shows 2 * 20000 + 20 =
  // 40020.
  int64_t found = 0;
  auto start = Clock::now();
  for (const std::string& name : wanted) found += reader.FindEntryIndex(name) >= 0;
  const double indexed_us = Milliseconds(Clock::now() - start) * 1000 / kLookups;
  start = Clock::now();
  for (int k = 0; k < kScans; ++k) {
    for (int32_t i = 0; i < reader.EntryCount(); ++i) {
      if (reader.EntryPath(i) == wanted[static_cast<size_t>(k)]) {
        ++found;
        break;
      }
    }
  }
  const double scan_us = Milliseconds(Clock::now() - start) * 1000 / kScans;
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (archive == nullptr) return;
  // Started after zip_open, just as the reader's ReadDirectory stays outside its lookup times.
  start = Clock::now();
  for (const std::string& name : slashed) found += zip_name_locate(archive, name.c_str(), 0) >= 0;
  const double libzip_us = Milliseconds(Clock::now() - start) * 1000 / kLookups;
  zip_discard(archive);
  std::printf("lookup of an entry by name, 100,000 entries (found %lld of %d)\n",
              static_cast<long long>(found), 2 * kLookups + kScans);
  std::printf("  FindEntryIndex:     %9.3f us (%d lookups, the index built within them)\n",
              indexed_us, kLookups);
  std::printf("  scan of EntryPath:  %9.3f us\n", scan_us);
  std::printf("  libzip name_locate: %9.3f us  FindEntryIndex/libzip %.2f\n", libzip_us,
              indexed_us / libzip_us);
}

int Compare() {
  const std::string path = GenerateArchive();
  std::vector<double> ours, theirs;
  size_t sum_ours = 0, sum_theirs = 0;
  for (int run = 0; run < kRuns; ++run) {
    // The two take turns, so a slow spell of the machine falls on both rather than on one.
    ours.push_back(ReadWithReader(path, sum_ours));
    theirs.push_back(ReadWithLibzip(path, sum_theirs));
  }
  // Needs the generated file, so it must come before the remove.
  CompareLookups(path);
  std::filesystem::remove(path);
  std::sort(ours.begin(), ours.end());
  std::sort(theirs.begin(), theirs.end());
  const double reader_ms = ours[kRuns / 2];
  const double libzip_ms = theirs[kRuns / 2];
  std::printf("directory of %d entries, median of %d runs\n", kEntries, kRuns);
  std::printf("  this reader: %8.2f ms\n", reader_ms);
  std::printf("  libzip:      %8.2f ms\n", libzip_ms);
  std::printf("  ratio:       %8.3f (target: at most 0.5)\n", reader_ms / libzip_ms);
  // Each sum covers all runs, so the division gives the length of one listing. Only total lengths
  // are compared: different names of equal length would pass.
  if (sum_ours / kRuns != sum_theirs / kRuns) {
    std::printf("  note: the two listings differ in length\n");
  }
  return 0;
}

// The time includes the printing of the paths. A refused archive gives exit status 1 and no time
// line.
int List(const std::string& path) {
  const auto start = Clock::now();
  try {
    TZipReader reader(nullptr);
    reader.SetZipName(path);
    reader.ReadDirectory();
    for (int32_t i = 0; i < reader.EntryCount(); ++i) {
      std::printf("%s\n", reader.EntryPath(i).c_str());
    }
  } catch (const Exception& e) {
    std::printf("%s: %s\n", e.ClassName(), e.Message().c_str());
    return 1;
  }
  std::printf("%.3f ms\n", Milliseconds(Clock::now() - start));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) return List(argv[1]);
  return Compare();
}
