// The unshrinking decoder (method 1) on raw data. Input: the declared uncompressed size (3 bytes,
// little-endian, at most 256 KiB), then the compressed bytes.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint32_t uncompressed = fuzz::TakeLE(data, size, 0, 3) & 0x3FFFF;
  fuzz::ExtractCraftedEntry(1, 0, uncompressed,
                            {reinterpret_cast<const char*>(data) + 3, size - 3});
  return 0;
}
