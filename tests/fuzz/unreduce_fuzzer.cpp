// The expanding decoder (methods 2 to 5) on raw data. Input: one byte whose low two bits pick
// the compression factor, the declared uncompressed size (3 bytes, little-endian, at most
// 256 KiB), then the compressed bytes.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint16_t method = static_cast<uint16_t>(2 + (data[0] & 3));
  const uint32_t uncompressed = fuzz::TakeLE(data, size, 1, 3) & 0x3FFFF;
  fuzz::ExtractCraftedEntry(method, 0, uncompressed,
                            {reinterpret_cast<const char*>(data) + 4, size - 4});
  return 0;
}
