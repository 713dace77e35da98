// A split set cut from the input: its directory read from the last part and every entry
// extracted across the parts. Input: one byte whose bit 0 picks the part names (".z01" .. ".zip",
// or ".001" ..), the part size (3 bytes, little-endian), then the bytes of the whole set, cut
// into parts of that size (the last one shorter); at most 64 parts.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "archive/zip_reader.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr size_t kHeader = 4;
constexpr size_t kMostParts = 64;

// Part n of count, as zip tools name them.
std::string PartName(const std::string& stem, size_t n, size_t count, TBlockMode mode) {
  char ext[16];
  if (mode == bmClassic)
    std::snprintf(ext, sizeof ext, ".%03zu", n);
  else if (n == count)
    std::snprintf(ext, sizeof ext, ".zip");
  else
    std::snprintf(ext, sizeof ext, ".z%02zu", n);
  return stem + ext;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::vector<std::string> written;
  if (size < kHeader) return 0;
  const TBlockMode mode = (data[0] & 1) ? bmClassic : bmStandard;
  const std::string_view set(reinterpret_cast<const char*>(data) + kHeader, size - kHeader);
  size_t part = fuzz::TakeLE(data, size, 1, 3);
  if (part == 0) part = 1;
  if (set.size() / part >= kMostParts) part = set.size() / kMostParts + 1;
  const size_t count = set.empty() ? 1 : (set.size() + part - 1) / part;

  // Parts of the previous input must not be found as parts of this one.
  for (const std::string& name : written) std::remove(name.c_str());
  written.clear();
  const std::string stem = fuzz::ScratchPath("set");
  for (size_t n = 1; n <= count; ++n) {
    written.push_back(PartName(stem, n, count, mode));
    fuzz::WriteBytes(written.back(), set.substr(std::min(set.size(), (n - 1) * part), part));
  }

  TZipReader reader(nullptr);
  fuzz::MakeQuiet(reader);
  reader.SetBlockMode(mode);
  reader.SetZipName(written.back());
  if (!fuzz::ReadQuietly(reader)) return 0;
  fuzz::ExtractAllToMemory(reader);
  fuzz::ExtractAllToStream(reader);
  return 0;
}
