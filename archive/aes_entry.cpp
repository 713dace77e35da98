/*
 * Turns a password and salt into the keys of one archive entry, then runs its data through a
 * counter-mode cipher and an HMAC, both of which keep their state in TAESEntryContext.
 * AesEntryInit must succeed first; the blocks then go through AesEntryDecrypt or AesEntryEncrypt
 * in stream order, and AesEntryEnd closes the HMAC. Both directions share AesCtrXor, since a
 * second XOR with the same key stream undoes the first.
 */
#include "archive/aes_entry.h"

#include <nettle/pbkdf2.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr int kPbkdf2Iterations = 1000;
constexpr int kMaxPasswordLength = 128;
constexpr uint8_t kInnerPad = 0x36;
constexpr uint8_t kOuterPad = 0x5c;

int KeyLength(int mode) { return 8 * mode + 8; }

}  // namespace

// The mask keeps the result between 4 and 16 whatever the byte holds; strength 3 gives 4 * 3 + 4 =
// 16.
int SaltLength(uint8_t strength) { return 4 * (strength & 3) + 4; }

void HmacSha1Begin(THmacSha1State& state) {
  std::memset(&state, 0, sizeof state);
}

int HmacSha1Key(const uint8_t* key, uint32_t length, THmacSha1State& state) {
  if (state.KeyLength < 0) return -1;
  uint32_t held = static_cast<uint32_t>(state.KeyLength);
  // Up to 64 bytes, key pieces are gathered in KeyBlock. The piece that passes the limit switches
  // to hashing: 40 held and 30 new bytes make 70, so the 40 go into the SHA-1, then the 30. Later
  // pieces find held above 64 and just extend the hash.
  if (held + length > sizeof state.KeyBlock) {
    // A key longer than the block is hashed; what was kept so far goes in first.
    if (held <= sizeof state.KeyBlock) {
      sha1_init(&state.Sha);
      sha1_update(&state.Sha, held, state.KeyBlock);
    }
    sha1_update(&state.Sha, length, key);
  } else if (length > 0) {
    std::memcpy(state.KeyBlock + held, key, length);
  }
  state.KeyLength = static_cast<int32_t>(held + length);
  return 0;
}

void HmacSha1Data(const uint8_t* data, uint32_t length, THmacSha1State& state) {
  if (state.KeyLength >= 0) {
    // A key longer than the block is replaced by its 20-byte digest, with zeros filling the other
    // 44 bytes.
    if (state.KeyLength > static_cast<int32_t>(sizeof state.KeyBlock)) {
      std::memset(state.KeyBlock, 0, sizeof state.KeyBlock);
      sha1_digest(&state.Sha, SHA1_DIGEST_SIZE, state.KeyBlock);
    }
    for (uint8_t& b : state.KeyBlock) b ^= kInnerPad;
    sha1_init(&state.Sha);
    sha1_update(&state.Sha, sizeof state.KeyBlock, state.KeyBlock);
    // Ends the key phase, so the padding runs once. KeyBlock keeps the key XORed with the inner
    // pad, which HmacSha1End relies on.
    state.KeyLength = -1;
  }
  if (length > 0) sha1_update(&state.Sha, length, data);
}

void HmacSha1End(uint8_t* mac, uint32_t mac_length, THmacSha1State& state) {
  // Without data the key is still unpadded; the empty call starts the inner hash.
  if (state.KeyLength != -1) HmacSha1Data(nullptr, 0, state);
  uint8_t inner[SHA1_DIGEST_SIZE];
  sha1_digest(&state.Sha, sizeof inner, inner);
  // One XOR with 0x36 ^ 0x5c = 0x6a takes the inner pad off and puts the outer pad on.
  for (uint8_t& b : state.KeyBlock) b ^= kInnerPad ^ kOuterPad;
  sha1_init(&state.Sha);
  sha1_update(&state.Sha, sizeof state.KeyBlock, state.KeyBlock);
  sha1_update(&state.Sha, sizeof inner, inner);
  uint8_t outer[SHA1_DIGEST_SIZE];
  sha1_digest(&state.Sha, sizeof outer, outer);
  std::memcpy(mac, outer, std::min<uint32_t>(mac_length, SHA1_DIGEST_SIZE));
}

void Pbkdf2HmacSha1(const uint8_t* password, uint32_t password_length, const uint8_t* salt,
                    uint32_t salt_length, uint32_t iterations, uint8_t* out, uint32_t out_length) {
  pbkdf2_hmac_sha1(password_length, password, iterations, salt_length, salt, out_length, out);
}

void AesSetEncryptKey(const uint8_t* key, uint32_t length, TAesKeySchedule& schedule) {
  if (length >= 128) length /= 8;  // given in bits
  schedule.KeyBytes = length;
  switch (length) {
    case 16: aes128_set_encrypt_key(&schedule.Aes128, key); break;
    case 24: aes192_set_encrypt_key(&schedule.Aes192, key); break;
    // Other lengths are taken as 32 bytes, so key must hold that many. KeyBytes has to match the
    // union member filled here, because AesEncryptBlock chooses by it.
    default: schedule.KeyBytes = 32; aes256_set_encrypt_key(&schedule.Aes256, key); break;
  }
}

void AesEncryptBlock(const uint8_t in[16], uint8_t out[16], const TAesKeySchedule& schedule) {
  switch (schedule.KeyBytes) {
    case 16: aes128_encrypt(&schedule.Aes128, 16, out, in); break;
    case 24: aes192_encrypt(&schedule.Aes192, 16, out, in); break;
    default: aes256_encrypt(&schedule.Aes256, 16, out, in); break;
  }
}

int AesEntryInit(int mode, const uint8_t* password, int32_t password_length, const uint8_t* salt,
                 uint8_t verifier[2], TAESEntryContext& context) {
  // Both checks come before the first write, so a refused call leaves context and verifier
  // unchanged.
  if (password_length > kMaxPasswordLength) return kAesPasswordTooLong;
  if (mode < 1 || mode > 3) return kAesBadMode;
  if (password_length < 0) password_length = 0;
  context.AesMode = mode;
  context.PasswordLength = password_length;
  const int key_length = KeyLength(mode);
  // Sized for mode 3: 32 bytes of AES key, 32 of HMAC key and 2 of verifier, 66 in all. Mode 1
  // uses 16 + 16 + 2 = 34.
  uint8_t derived[2 * 32 + 2];
  const int derived_length = 2 * key_length + 2;
  Pbkdf2HmacSha1(password, static_cast<uint32_t>(password_length), salt,
                 static_cast<uint32_t>(SaltLength(static_cast<uint8_t>(mode))), kPbkdf2Iterations,
                 derived, static_cast<uint32_t>(derived_length));
  // Marks the key stream as used up, so the first data byte makes a new block.
  context.KeyStreamPos = 16;
  std::memset(context.CounterBlock, 0, sizeof context.CounterBlock);
  AesSetEncryptKey(derived, static_cast<uint32_t>(key_length), context.KeySchedule);
  HmacSha1Begin(context.HmacState);
  HmacSha1Key(derived + key_length, static_cast<uint32_t>(key_length), context.HmacState);
  verifier[0] = derived[derived_length - 2];
  verifier[1] = derived[derived_length - 1];
  return 0;
}

void AesCtrXor(uint8_t* data, int32_t length, TAESEntryContext& context) {
  for (int32_t i = 0; i < length; ++i) {
    if (context.KeyStreamPos == 16) {
      // The counter steps before use, so the first block encrypted holds 1, not 0. The loop moves
      // to the next byte only while one wraps to zero: FF 00 becomes 00 01.
      for (int j = 0; j < 8 && ++context.CounterBlock[j] == 0; ++j) {
      }
      AesEncryptBlock(context.CounterBlock, context.KeyStreamBlock, context.KeySchedule);
      context.KeyStreamPos = 0;
    }
    data[i] ^= context.KeyStreamBlock[context.KeyStreamPos++];
  }
}

void AesEntryDecrypt(uint8_t* data, int32_t length, TAESEntryContext& context) {
  if (length <= 0) return;
  // The HMAC must read the bytes before the XOR overwrites them in place.
  HmacSha1Data(data, static_cast<uint32_t>(length), context.HmacState);
  AesCtrXor(data, length, context);
}

void AesEntryEncrypt(uint8_t* data, int32_t length, TAESEntryContext& context) {
  if (length <= 0) return;
  AesCtrXor(data, length, context);
  HmacSha1Data(data, static_cast<uint32_t>(length), context.HmacState);
}

int AesEntryEnd(uint8_t code[10], TAESEntryContext& context) {
  HmacSha1End(code, kAesCodeLength, context.HmacState);
  return kAesCodeLength;
}
