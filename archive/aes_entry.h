// WinZip AES (AE-1 and AE-2) for one archive entry: key derivation, the CTR key stream and the
// HMAC-SHA1 authentication code over the encrypted data.
//
//   TAESEntryContext ctx{};
//   uint8_t verifier[2];
//   if (AesEntryInit(3, pw, pw_len, salt, verifier, ctx) == 0 && SameBytes(verifier, stored)) {
//     AesEntryDecrypt(block, n, ctx);          // as often as blocks come, in archive order
//     uint8_t code[10];
//     AesEntryEnd(code, ctx);                  // compare with the 10 bytes after the data
//   }
//
// The primitives underneath are nettle's SHA-1, PBKDF2 and AES; the HMAC is ours so that its key
// can arrive in pieces as the entry layer feeds it.
#pragma once

#include <nettle/aes.h>
#include <nettle/sha1.h>

#include <cstdint>

// HMAC-SHA1 state: the key block, the running SHA-1, and the key length (-1 once data began).
struct THmacSha1State {
  uint8_t KeyBlock[64];
  sha1_ctx Sha;
  int32_t KeyLength;
};

struct TAesKeySchedule {
  uint32_t KeyBytes;  // 16, 24 or 32
  union {
    aes128_ctx Aes128;
    aes192_ctx Aes192;
    aes256_ctx Aes256;
  };
};

struct TAESEntryContext {
  uint8_t CounterBlock[16];    // bytes 0-7: little-endian counter; 8-15 stay zero
  uint8_t KeyStreamBlock[16];  // AES of the current counter block
  TAesKeySchedule KeySchedule;
  THmacSha1State HmacState;
  uint32_t KeyStreamPos;       // next unused byte of KeyStreamBlock; 16 when none is left
  int32_t PasswordLength;
  int32_t AesMode;             // 1, 2 or 3
};

constexpr int kAesPasswordTooLong = -100;
constexpr int kAesBadMode = -101;
constexpr int kAesCodeLength = 10;
constexpr int kAesVerifierLength = 2;

// 8, 12 or 16 for strengths 1, 2 and 3.
int SaltLength(uint8_t strength);
// Derives the keys from password and salt; returns 0, kAesPasswordTooLong or kAesBadMode.
int AesEntryInit(int mode, const uint8_t* password, int32_t password_length, const uint8_t* salt,
                 uint8_t verifier[2], TAESEntryContext& context);
// XORs data in place with the key stream, which runs on across calls.
void AesCtrXor(uint8_t* data, int32_t length, TAESEntryContext& context);
// Authenticates the still encrypted bytes, then decrypts them in place.
void AesEntryDecrypt(uint8_t* data, int32_t length, TAESEntryContext& context);
// The encrypting twin: encrypts in place, then authenticates the result.
void AesEntryEncrypt(uint8_t* data, int32_t length, TAESEntryContext& context);
// Finishes the HMAC; writes its first 10 bytes and returns 10.
int AesEntryEnd(uint8_t code[10], TAESEntryContext& context);

// The primitives as the entry layer uses them.
void HmacSha1Begin(THmacSha1State& state);
int HmacSha1Key(const uint8_t* key, uint32_t length, THmacSha1State& state);  // -1 after data
void HmacSha1Data(const uint8_t* data, uint32_t length, THmacSha1State& state);
void HmacSha1End(uint8_t* mac, uint32_t mac_length, THmacSha1State& state);  // up to 20 bytes
void Pbkdf2HmacSha1(const uint8_t* password, uint32_t password_length, const uint8_t* salt,
                    uint32_t salt_length, uint32_t iterations, uint8_t* out, uint32_t out_length);
void AesSetEncryptKey(const uint8_t* key, uint32_t length, TAesKeySchedule& schedule);
void AesEncryptBlock(const uint8_t in[16], uint8_t out[16], const TAesKeySchedule& schedule);
