#include "archive/crc32.h"

#include <zlib.h>

#include <array>

namespace {

constexpr std::array<uint32_t, 256> MakeTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kTable = MakeTable();

}  // namespace

uint32_t Crc32Step(uint8_t b, uint32_t crc) { return kTable[(crc ^ b) & 0xFF] ^ (crc >> 8); }

// Bulk data goes through zlib's crc32, which computes the same CRC several bytes at a time;
// it takes and returns the complemented register.
uint32_t Crc32Update(uint32_t crc, const uint8_t* data, size_t count) {
  uLong value = ~crc & 0xFFFFFFFFu;
  while (count > 0) {
    const uInt block = count > 0x40000000u ? 0x40000000u : static_cast<uInt>(count);
    value = crc32(value, data, block);
    data += block;
    count -= block;
  }
  return ~static_cast<uint32_t>(value);
}
