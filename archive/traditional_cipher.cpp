/*
 * Decrypts by XOR with a byte derived from three running keys. Each plain byte is fed back into
 * the keys, so an entry's data must pass through once, in order, after DecryptHeader.
 */
#include "archive/traditional_cipher.h"

#include <cstring>

#include "archive/crc32.h"

void InitKeys(TTraditionalKeys& keys, const std::string& password) {
  keys = TTraditionalKeys{};
  for (char c : password) UpdateKeys(keys, static_cast<uint8_t>(c));
}

void UpdateKeys(TTraditionalKeys& keys, uint8_t plain) {
  // Each key mixes in the one updated just before it, so this order is fixed.
  keys.Key0 = Crc32Step(plain, keys.Key0);
  keys.Key1 = (keys.Key1 + (keys.Key0 & 0xFF)) * 134775813u + 1;
  keys.Key2 = Crc32Step(static_cast<uint8_t>(keys.Key1 >> 24), keys.Key2);
}

uint8_t DecryptByte(const TTraditionalKeys& keys) {
  // Key2 0x34567890 gives t = 0x7892; t * 0x7893 ends in 0xABD6, so the result is 0xAB.
  uint32_t t = (keys.Key2 & 0xFFFF) | 2;
  return static_cast<uint8_t>(((t * (t ^ 1)) & 0xFFFF) >> 8);
}

void DecryptBuffer(TTraditionalKeys& keys, uint8_t* buffer, int32_t length) {
  for (int32_t i = 0; i < length; ++i) {
    uint8_t plain = buffer[i] ^ DecryptByte(keys);
    UpdateKeys(keys, plain);
    buffer[i] = plain;
  }
}

uint8_t DecryptHeader(TTraditionalKeys& keys, const std::string& password,
                      const uint8_t header[kTraditionalHeaderLength]) {
  uint8_t copy[kTraditionalHeaderLength];
  std::memcpy(copy, header, sizeof copy);
  InitKeys(keys, password);
  DecryptBuffer(keys, copy, kTraditionalHeaderLength);
  return copy[kTraditionalHeaderLength - 1];
}
