// The CRC-32 of zip entries (reflected polynomial 0xEDB88320, the same as zlib's crc32).
//
//   uint32_t reg = kCrc32Initial;
//   reg = Crc32Update(reg, data, n);           // as often as blocks come
//   uint32_t crc = reg ^ kCrc32Initial;        // compare with the entry's stored CRC
//
// The functions work on the register: the initial value and the final complement are the
// caller's, as the traditional cipher needs single steps on its keys.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t kCrc32Initial = 0xFFFFFFFF;

// One table step: table[(crc xor b) and 0xFF] xor (crc shr 8).
uint32_t Crc32Step(uint8_t b, uint32_t crc);
// Folds count bytes into the register, in order.
uint32_t Crc32Update(uint32_t crc, const uint8_t* data, size_t count);
