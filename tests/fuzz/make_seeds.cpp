// Writes the fuzz targets' seeds: archives made by the test archive writer, the compressed data
// of every shrunk, reduced and imploded entry of the third-party archives, and split sets.
//
//   make_fuzz_seeds <out-dir> [corpus-dir]
//
// gives <out-dir>/archives (for the directory and extraction targets, beside the corpus itself),
// <out-dir>/unshrink, unreduce, explode and split, each in its target's input format.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/archive_writer.h"

namespace fs = std::filesystem;
using ziptest::ArchiveWriter;
using ziptest::Bytes;

namespace {

void Save(const fs::path& folder, const std::string& name, const Bytes& bytes) {
  fs::create_directories(folder);
  FILE* file = std::fopen((folder / name).c_str(), "wb");
  if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
    std::perror((folder / name).c_str());
    std::exit(1);
  }
  std::fclose(file);
}

std::string Text(size_t n, int seed) {
  std::string out;
  for (int line = 0; out.size() < n; ++line)
    out += "entry " + std::to_string(seed) + ", line " + std::to_string(line) + "\n";
  out.resize(n);
  return out;
}

// A small book: a movie, its files, a folder, comments.
ArchiveWriter Book() {
  ArchiveWriter w;
  w.Add("book.swf", Text(3000, 1), 8);
  w.Add("files/", "");
  w.Add("files/book.bin", Text(200, 2));
  w.Add("files/pages/p1.jpg", Text(40000, 3), 8).Comment = "first page";
  w.End().Comment = "a book";
  return w;
}

struct Sample {
  const char* Name;
  std::function<void(ArchiveWriter&)> Change;
};

const Sample kSamples[] = {
    {"book.zip", [](ArchiveWriter&) {}},
    {"descriptors.zip",
     [](ArchiveWriter& w) {
       w.At(0).DataDescriptor = true;
       w.At(3).DataDescriptor = true;
       w.At(3).DescriptorSignature = false;
     }},
    {"zip64.zip",
     [](ArchiveWriter& w) {
       w.At(0).Zip64 = true;
       w.At(2).Zip64 = true;
       w.End().Zip64 = true;
       w.End().Markers = true;
     }},
    {"unicode-names.zip",
     [](ArchiveWriter& w) {
       w.At(2).CentralExtra = ziptest::UnicodePathExtra(
           "files/b\xC3\xBC" "ch.bin", ziptest::Crc32Of("files/book.bin"));
       w.At(2).Flags = 0x0800;
     }},
    {"aes.zip",
     [](ArchiveWriter& w) {
       ziptest::Entry& e = w.Add("secret.txt", Text(100, 4));
       e.Method = 99;
       e.Flags = 1;
       e.Payload = Bytes(16, '\x5a') + Bytes(2, '\x11') + Text(100, 5) + Bytes(10, '\x22');
       e.LocalExtra = e.CentralExtra = ziptest::AesExtra(3, 8);
     }},
    {"traditional.zip",
     [](ArchiveWriter& w) {
       ziptest::Entry& e = w.Add("locked.txt", Text(300, 6));
       e.Flags = 1;
       e.Payload = Bytes(12, '\x33') + Text(300, 7);
     }},
    {"central-broken.zip",
     [](ArchiveWriter& w) { w.At(1).Central.Signature = 0x02014b51; }},
    {"shared-header.zip",
     [](ArchiveWriter& w) {
       w.At(1).Central.RelativeOffset = 0;
       w.At(1).CentralExtra = Bytes(4, '\0');
     }},
    // Data that decode to more or less than their declared size.
    {"lying-sizes.zip",
     [](ArchiveWriter& w) {
       const std::string zeros(2000, '\0');
       const std::string text = Text(50000, 8);
       ziptest::Entry& longer = w.Add("longer.bin", zeros, 8);
       longer.Central.UncompressedSize = 1000;
       longer.Central.Crc = ziptest::Crc32Of(zeros.substr(0, 1000));
       ziptest::Entry& window = w.Add("window.txt", text, 8);
       window.Central.UncompressedSize = 40000;
       window.Central.Crc = ziptest::Crc32Of(text.substr(0, 32768));
       ziptest::Entry& shorter = w.Add("shorter.txt", text, 8);
       shorter.Central.UncompressedSize = 60000;
       ziptest::Entry& stored = w.Add("stored.bin", zeros, 0);
       stored.Central.UncompressedSize = 1000;
       stored.Central.Crc = ziptest::Crc32Of(zeros.substr(0, 1000));
     }},
    {"stored-past-end.zip",
     [](ArchiveWriter& w) {
       ziptest::Entry& e = w.Add("last.bin", std::string(2000, 'x'), 0);
       e.Central.UncompressedSize = 1000;
       e.Central.CompressedSize = 200000;
     }},
    {"self-extractor.zip", [](ArchiveWriter& w) { w.SetPrefix(Bytes(300, '\x90')); }},
    {"no-end.zip", [](ArchiveWriter& w) { w.End().WriteEnd = false; }},
    {"local-only.zip",
     [](ArchiveWriter& w) {
       for (size_t i = 0; i < w.Count(); ++i) w.At(i).WriteCentral = false;
       w.End().WriteEnd = false;
     }},
};

void PutLE24(Bytes& out, uint32_t value) {
  for (int i = 0; i < 3; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

// The archive w makes, cut into parts of part bytes: every central record names its entry's
// part and offset there, the end record the last part and where the directory starts. Empty
// when the end record would not lie whole in the last part.
Bytes SplitSet(ArchiveWriter& w, uint32_t part) {
  Bytes whole = w.Build();
  const ziptest::ArchiveOffsets& off = w.Offsets();
  const uint64_t last = (whole.size() - 1) / part;
  if (off.End / part != last) return {};
  for (size_t i = 0; i < w.Count(); ++i) {
    ziptest::PatchLE16(whole, off.Central[i] + 34, static_cast<uint16_t>(off.Local[i] / part));
    ziptest::PatchLE32(whole, off.Central[i] + 42, static_cast<uint32_t>(off.Local[i] % part));
  }
  ziptest::PatchLE16(whole, off.End + 4, static_cast<uint16_t>(last));
  ziptest::PatchLE16(whole, off.End + 6, static_cast<uint16_t>(off.CentralStart / part));
  ziptest::PatchLE32(whole, off.End + 16, static_cast<uint32_t>(off.CentralStart % part));
  Bytes input(1, '\0');
  PutLE24(input, part);
  return input + whole;
}

// The data of every entry of method 1 to 6 found by walking the local headers of an archive.
void TakeLegacyData(const Bytes& zip, const std::string& stem, const fs::path& out) {
  int found = 0;
  for (size_t at = 0; at + 30 <= zip.size(); ++at) {
    if (ziptest::GetLE32(zip, at) != 0x04034b50) continue;
    const uint16_t flags = ziptest::GetLE16(zip, at + 6);
    const uint16_t method = ziptest::GetLE16(zip, at + 8);
    const uint32_t compressed = ziptest::GetLE32(zip, at + 18);
    const uint32_t uncompressed = ziptest::GetLE32(zip, at + 22);
    const size_t data = at + 30 + ziptest::GetLE16(zip, at + 26) + ziptest::GetLE16(zip, at + 28);
    if (method < 1 || method > 6 || (flags & 9) != 0 || uncompressed > 0x3FFFF ||
        compressed > (256u << 10) || data > zip.size() || zip.size() - data < compressed)
      continue;
    Bytes input;
    const char* target = "unshrink";
    if (method == 6) {
      target = "explode";
      input.push_back(static_cast<char>(flags & 6));
    } else if (method != 1) {
      target = "unreduce";
      input.push_back(static_cast<char>(method - 2));
    }
    PutLE24(input, uncompressed);
    input += zip.substr(data, compressed);
    Save(out / target, stem + "-" + std::to_string(++found), input);
  }
}

// A set of split parts, read as one byte stream with the size of its first part.
void TakeSplitSet(const std::vector<fs::path>& parts, bool classic, const fs::path& out) {
  Bytes input(1, classic ? '\1' : '\0');
  PutLE24(input, static_cast<uint32_t>(fs::file_size(parts.front())));
  for (const fs::path& p : parts) input += ziptest::ReadFileBytes(p);
  Save(out / "split", parts.back().filename().string(), input);
}

void TakeCorpus(const fs::path& corpus, const fs::path& out) {
  std::vector<fs::path> files;
  for (const auto& item : fs::recursive_directory_iterator(corpus))
    if (item.is_regular_file()) files.push_back(item.path());
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    if (fs::file_size(file) > (4u << 20)) continue;
    TakeLegacyData(ziptest::ReadFileBytes(file), file.stem().string(), out);
    // Split sets: "x.z01".. beside "x.zip", and "x.zip.001"...
    const std::string ext = file.extension().string();
    if (ext == ".zip" && fs::exists(fs::path(file).replace_extension(".z01"))) {
      std::vector<fs::path> parts;
      for (int n = 1;; ++n) {
        char name[8];
        std::snprintf(name, sizeof name, ".z%02d", n);
        fs::path part = fs::path(file).replace_extension(name);
        if (!fs::exists(part)) break;
        parts.push_back(part);
      }
      parts.push_back(file);
      TakeSplitSet(parts, false, out);
    } else if (ext == ".001") {
      TakeSplitSet({file}, true, out);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <out-dir> [corpus-dir]\n", argv[0]);
    return 2;
  }
  const fs::path out = argv[1];
  for (const Sample& sample : kSamples) {
    ArchiveWriter w = Book();
    sample.Change(w);
    const Bytes zip = w.Build();
    Save(out / "archives", sample.Name, zip);
    Bytes single(1, '\0');
    PutLE24(single, static_cast<uint32_t>(zip.size()));
    Save(out / "split", std::string("single-") + sample.Name, single + zip);
  }
  for (uint32_t part : {1000u, 7000u, 20000u}) {
    ArchiveWriter w = Book();
    const Bytes set = SplitSet(w, part);
    if (!set.empty()) Save(out / "split", "book-" + std::to_string(part), set);
  }
  // The smallest inputs of each decoder: nothing, and one byte of data.
  for (const char* target : {"unshrink", "unreduce", "explode"}) {
    Save(out / target, "empty", Bytes(4, '\0'));
    Save(out / target, "one-byte", Bytes("\0\x10\0\0\xff", 5));
  }
  if (argc > 2 && fs::is_directory(argv[2])) TakeCorpus(argv[2], out);
  return 0;
}
