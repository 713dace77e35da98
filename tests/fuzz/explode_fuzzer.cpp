// The exploding decoder (method 6) on raw data. Input: one byte whose bits 1 and 2 become the
// general flags (8 KB window, three trees), the declared uncompressed size (3 bytes,
// little-endian, at most 256 KiB), then the compressed bytes.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint16_t flags = static_cast<uint16_t>(data[0] & 6);
  const uint32_t uncompressed = fuzz::TakeLE(data, size, 1, 3) & 0x3FFFF;
  fuzz::ExtractCraftedEntry(6, flags, uncompressed,
                            {reinterpret_cast<const char*>(data) + 4, size - 4});
  return 0;
}
