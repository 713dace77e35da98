/*
 * Turns a fuzz input into an archive file on disk, then drives a reader over it within bounded
 * output. A crafted payload is first wrapped in a one-entry archive and then takes the same road
 * as raw bytes: written to the scratch folder, opened by a quiet reader, extracted to memory and
 * then to streams. Exceptions of the Exception family count as normal answers, while others escape
 * to the fuzzer; failures to set up or write the scratch files abort.
 */
#include "tests/fuzz/fuzz_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/sorted_zip.h"
#include "archive/zip_header.h"
#include "archive/zip_reader.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/message_box.h"
#include "platform/rtl/streams.h"
#include "tests/support/archive_writer.h"

namespace fuzz {

namespace {

struct Scratch {
  std::string folder;
  Scratch() {
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : nullptr;
    std::string pattern =
        (base ? std::filesystem::path(base) : std::filesystem::temp_directory_path()) /
        ("reader-fuzz-" + std::to_string(getpid()) + "-XXXXXX");
    // mkdtemp writes the chosen name over the X characters in place, so pattern holds the real
    // folder only after this call.
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    folder = pattern;
  }
  ~Scratch() {
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

}  // namespace

const std::string& ScratchFolder() {
  // Built on the first call and destroyed at normal exit; an abort skips the destructor and leaves
  // the folder behind.
  static Scratch scratch;
  return scratch.folder;
}

std::string ScratchPath(const std::string& name) { return ScratchFolder() + "/" + name; }

void WriteBytes(const std::string& path, std::string_view bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    std::perror(path.c_str());
    std::abort();
  }
  // An empty input still leaves an empty file, since opening with "wb" has already created or
  // truncated it.
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
    std::perror(path.c_str());
    std::abort();
  }
  std::fclose(file);
}

void MakeQuiet(TZipReader& reader) {
  reader.OnHandleMessage = [](TObject*, int32_t, const std::string&, const std::string&, uint32_t,
                              int32_t& Return) { Return = IDCANCEL; };
  reader.OnGetNextDisk = [](TObject*, int32_t, std::string& FName) { FName.clear(); };
}

bool ReadQuietly(TZipReader& reader) {
  try {
    reader.ReadDirectory();
    return true;
  } catch (const Exception&) {
    // Every refusal of bad input is an exception of the reader's or the file layer's family;
    // anything else (a standard exception such as a failed allocation, a crash, a sanitizer
    // report, a hang) is what the fuzzer is looking for.
    return false;
  }
}

// The budget is checked twice: the callback quits in the middle of an entry, and the loop
// condition keeps later entries from starting.
int ExtractAllToMemory(TZipReader& reader) {
  static std::vector<char> buffer(64 << 10);
  int64_t produced = 0;
  reader.OnGetNextBuffer = [&](TObject*, char*& Buffer, const std::string&, int32_t AmountUsed,
                               int32_t, bool& Quit) {
    produced += AmountUsed;
    Buffer = buffer.data();
    if (produced > kOutputBudget) Quit = true;
  };
  int extracted = 0;
  const int32_t count = reader.EntryCount();
  for (int32_t i = 0; i < count && produced <= kOutputBudget; ++i) {
    char* out = buffer.data();
    try {
      extracted += reader.ExtractEntryToMemory(i, out, static_cast<int32_t>(buffer.size()));
    } catch (const Exception&) {
      // Refused entries are expected answers; the next entry is tried all the same.
    }
  }
  // The callback refers to the local produced, so it must not outlive this call on the reader.
  reader.OnGetNextBuffer = nullptr;
  return extracted;
}

int ExtractAllToStream(TZipReader& reader) {
  int64_t declared_total = 0;
  int extracted = 0;
  const int32_t count = reader.EntryCount();
  for (int32_t i = 0; i < count; ++i) {
    const uint64_t declared = reader.SortedEntries()->Entry(i)->GetUncompressedSize();
    // The total never passes the budget, so the subtraction cannot go negative. With 3 MiB already
    // taken, an entry declaring 2 MiB is skipped, yet a later one of 512 KiB still fits.
    if (declared > static_cast<uint64_t>(kOutputBudget - declared_total)) continue;
    // Charged before extraction, so a refused entry uses up its share too.
    declared_total += static_cast<int64_t>(declared);
    TMemoryStream out;
    try {
      extracted += reader.ExtractEntryToStream(&out, i);
    } catch (const Exception&) {
    }
  }
  return extracted;
}

bool ReadAndExtract(const std::string& path, const std::string& Password) {
  TZipReader reader(nullptr);
  MakeQuiet(reader);
  // An archive without its end record is rebuilt from its local headers, so that its entries
  // are extracted as well; with an end record the mode changes nothing.
  reader.SetIncompleteZipMode(izAssumeBad);
  reader.SetZipName(path);
  reader.SetPassword(Password);
  // A refused directory also returns false, so a caller that retries with a password does not.
  if (!ReadQuietly(reader)) return false;
  bool encrypted = false;
  for (int32_t i = 0; i < reader.EntryCount(); ++i)
    encrypted = encrypted || reader.SortedEntries()->Entry(i)->IsEncrypted();
  ExtractAllToMemory(reader);
  ExtractAllToStream(reader);
  return encrypted;
}

void ExtractCraftedEntry(uint16_t method, uint16_t flags, uint32_t uncompressed,
                         std::string_view payload) {
  static const std::string path = ScratchPath("entry.zip");
  ziptest::ArchiveWriter writer;
  ziptest::Entry& entry = writer.Add("data.bin", {}, method);
  entry.Payload = std::string(payload);
  entry.Flags = flags;
  // Both headers declare the same size, whatever the payload really decodes to.
  entry.Local.UncompressedSize = uncompressed;
  entry.Central.UncompressedSize = uncompressed;
  WriteBytes(path, writer.Build());
  ReadAndExtract(path, {});
}

// Bytes 0x34 0x12 at the end of the data, read as three, give 0x1234. More than 4 bytes would
// shift past the width of value.
uint32_t TakeLE(const uint8_t* data, size_t size, size_t at, int bytes) {
  uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) {
    if (at + i < size) value |= static_cast<uint32_t>(data[at + i]) << (8 * i);
  }
  return value;
}

}  // namespace fuzz
