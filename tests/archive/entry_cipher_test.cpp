/*
 * Checks the decryption code from the bottom up: HMAC-SHA1, PBKDF2 and AES against known vectors,
 * then the entry context built on them, the traditional cipher's keys, and at last both ciphers on
 * real archives. State is passed in by the caller and runs on from call to call, so order matters:
 * Begin, Key, Data, End for the HMAC, and Init, Decrypt, End for an AES entry. The last test is
 * skipped when its first archive cannot be read.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archive/aes_entry.h"
#include "archive/traditional_cipher.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes FromHex(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

Bytes FromText(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST(HmacSha1, MatchesPublishedVectorsWhateverTheKeyPieces) {
  struct Case {
    Bytes key;
    std::string data;
    std::string mac;
  };
  const Case kCases[] = {
      {Bytes(20, 0x0b), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
      {FromText("Jefe"), "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      // A key longer than the block is hashed first.
      {Bytes(80, 0xaa), "Test Using Larger Than Block-Size Key - Hash Key First",
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
  };
  for (const Case& c : kCases) {
    // Split 0 and the full size each pass one empty piece. Halving the 80-byte key gives two
    // pieces of 40, each under the 64-byte block though together over it, so the total length must
    // decide whether the key is hashed.
    for (size_t split : {size_t{0}, size_t{1}, c.key.size() / 2, c.key.size()}) {
      SCOPED_TRACE(c.data + " split " + std::to_string(split));
      THmacSha1State state;
      HmacSha1Begin(state);
      ASSERT_EQ(HmacSha1Key(c.key.data(), static_cast<uint32_t>(split), state), 0);
      ASSERT_EQ(HmacSha1Key(c.key.data() + split, static_cast<uint32_t>(c.key.size() - split), state), 0);
      // The message may come in pieces too. A case with fewer than 3 data bytes would make the
      // second length wrap.
      HmacSha1Data(reinterpret_cast<const uint8_t*>(c.data.data()), 3, state);
      HmacSha1Data(reinterpret_cast<const uint8_t*>(c.data.data()) + 3,
                   static_cast<uint32_t>(c.data.size() - 3), state);
      uint8_t mac[20];
      HmacSha1End(mac, sizeof mac, state);
      EXPECT_EQ(Bytes(mac, mac + 20), FromHex(c.mac));
    }
  }
}

TEST(HmacSha1, KeyAfterDataIsRefused) {
  THmacSha1State state;
  HmacSha1Begin(state);
  HmacSha1Key(reinterpret_cast<const uint8_t*>("k"), 1, state);
  HmacSha1Data(reinterpret_cast<const uint8_t*>("d"), 1, state);
  // The padded key has to be hashed before the first message byte, so the data call closes it.
  EXPECT_EQ(HmacSha1Key(reinterpret_cast<const uint8_t*>("k"), 1, state), -1);
}

TEST(Primitives, Pbkdf2AndAesMatchPublishedVectors) {
  uint8_t out[20];
  // Two rounds are the fewest at which one round's output feeds the next and the results are
  // combined by XOR.
  Pbkdf2HmacSha1(reinterpret_cast<const uint8_t*>("password"), 8,
                 reinterpret_cast<const uint8_t*>("salt"), 4, 2, out, sizeof out);
  EXPECT_EQ(Bytes(out, out + 20), FromHex("ea6c014dc72d6f8ccd1ed92ace1d41f0d8de8957"));

  const Bytes plain = FromHex("00112233445566778899aabbccddeeff");
  struct Case {
    uint32_t length;
    std::string cipher;
  };
  const Case kCases[] = {{16, "69c4e0d86a7b0430d8cdb78070b4c55a"},
                         {192, "dda97ca4864cdfe06eaf70a0ec0d7191"},  // length given in bits
                         {32, "8ea2b7ca516745bfeafc49904b496089"}};
  Bytes key(32);
  for (int i = 0; i < 32; ++i) key[i] = static_cast<uint8_t>(i);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.length);
    TAesKeySchedule schedule;
    // Shorter lengths use the front of the same 32 bytes: 192 is read as bits and takes 24 of
    // them.
    AesSetEncryptKey(key.data(), c.length, schedule);
    uint8_t block[16];
    AesEncryptBlock(plain.data(), block, schedule);
    EXPECT_EQ(Bytes(block, block + 16), FromHex(c.cipher));
  }
}

TEST(AesEntry, KeyStreamRunsOnAcrossCalls) {
  const uint8_t salt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  uint8_t verifier[2];
  TAESEntryContext whole{}, pieces{};
  ASSERT_EQ(AesEntryInit(3, reinterpret_cast<const uint8_t*>("pw"), 2, salt, verifier, whole), 0);
  ASSERT_EQ(AesEntryInit(3, reinterpret_cast<const uint8_t*>("pw"), 2, salt, verifier, pieces), 0);
  Bytes a(40, 0x5a), b(40, 0x5a);
  AesEntryDecrypt(a.data(), 40, whole);
  // The pieces end at bytes 10 and 30, inside the 16-byte AES blocks, so the unused rest of a
  // block's key stream must be kept for the next call. The authentication state runs on in the
  // same way, hence the equal codes below.
  AesEntryDecrypt(b.data(), 10, pieces);
  AesEntryDecrypt(b.data() + 10, 20, pieces);
  AesEntryDecrypt(b.data() + 30, 10, pieces);
  EXPECT_EQ(a, b);
  uint8_t code_a[10], code_b[10];
  EXPECT_EQ(AesEntryEnd(code_a, whole), 10);
  AesEntryEnd(code_b, pieces);
  EXPECT_EQ(0, std::memcmp(code_a, code_b, 10));
}

TEST(AesEntry, RefusesLongPasswordsAndUnknownModes) {
  const uint8_t salt[16] = {};
  const Bytes password(129, 'p');
  uint8_t verifier[2];
  TAESEntryContext ctx{};
  EXPECT_EQ(AesEntryInit(1, password.data(), 128, salt, verifier, ctx), 0);
  EXPECT_EQ(AesEntryInit(1, password.data(), 129, salt, verifier, ctx), kAesPasswordTooLong);
  EXPECT_EQ(AesEntryInit(0, password.data(), 4, salt, verifier, ctx), kAesBadMode);
  EXPECT_EQ(AesEntryInit(4, password.data(), 4, salt, verifier, ctx), kAesBadMode);
  EXPECT_EQ(SaltLength(1), 8);
  EXPECT_EQ(SaltLength(2), 12);
  EXPECT_EQ(SaltLength(3), 16);
}

TEST(TraditionalCipher, EmptyPasswordLeavesTheStartingKeys) {
  TTraditionalKeys keys;
  // A leftover value, to show that InitKeys starts afresh instead of building on it.
  keys.Key0 = 1;
  InitKeys(keys, "");
  EXPECT_EQ(keys.Key0, 0x12345678u);
  EXPECT_EQ(keys.Key1, 0x23456789u);
  EXPECT_EQ(keys.Key2, 0x34567890u);
}

// The first entry of a corpus archive, read straight from its local header.
struct LocalEntry {
  uint16_t flags = 0;
  uint16_t method = 0;
  uint32_t crc = 0;
  Bytes extra;
  Bytes data;  // the compressed size's worth of bytes after name and extra field
};

// Returns false when the variable is unset, the file cannot be opened, the signature differs or
// the data would pass the end; in the last case flags, method and crc are already filled. The
// compressed size is taken from the local header, so the archive must store it there.
bool ReadFirstEntry(const std::string& name, LocalEntry& entry) {
  const char* dir = std::getenv("READER_CORPUS_DIR");
  if (dir == nullptr) return false;
  std::ifstream in(std::string(dir) + "/" + name, std::ios::binary);
  if (!in) return false;
  Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto u16 = [&](size_t at) { return static_cast<uint16_t>(file[at] | file[at + 1] << 8); };
  auto u32 = [&](size_t at) { return static_cast<uint32_t>(u16(at) | u16(at + 2) << 16); };
  // The size test must come first because the lambdas do not check bounds. The last header field
  // read below ends at byte 29, inside the 30 fixed bytes.
  if (file.size() < 30 || u32(0) != 0x04034b50) return false;
  entry.flags = u16(6);
  entry.method = u16(8);
  entry.crc = u32(14);
  uint32_t size = u32(18);
  size_t name_length = u16(26), extra_length = u16(28);
  size_t data_at = 30 + name_length + extra_length;
  if (data_at + size > file.size()) return false;
  entry.extra.assign(file.begin() + 30 + static_cast<long>(name_length), file.begin() + static_cast<long>(data_at));
  entry.data.assign(file.begin() + static_cast<long>(data_at), file.begin() + static_cast<long>(data_at + size));
  return true;
}

TEST(EntryCiphers, DecryptRealArchivesOfOtherTools) {
  LocalEntry plain_entry;
  if (!ReadFirstEntry("encryption/aesop_linux_7z.oldstored.zip", plain_entry))
    GTEST_SKIP() << "corpus not available";

  // Traditional: header check byte is the CRC's top byte; the data then passes its CRC.
  ASSERT_EQ(plain_entry.method, 0);
  TTraditionalKeys keys;
  // Leaves the keys advanced past the 12 header bytes, so DecryptBuffer must go on with the same
  // keys. One check byte lets about 1 in 256 wrong passwords through; the CRC over the text
  // settles it.
  uint8_t check = DecryptHeader(keys, "password", plain_entry.data.data());
  EXPECT_EQ(check, plain_entry.crc >> 24);
  Bytes text(plain_entry.data.begin() + kTraditionalHeaderLength, plain_entry.data.end());
  DecryptBuffer(keys, text.data(), static_cast<int32_t>(text.size()));
  EXPECT_EQ(crc32(0, text.data(), static_cast<uInt>(text.size())), plain_entry.crc);

  // AES-256 over the same stored text: verifier, plain bytes and authentication code.
  LocalEntry aes_entry;
  ASSERT_TRUE(ReadFirstEntry("encryption/aesop_linux_7z.aes256stored.zip", aes_entry));
  ASSERT_EQ(aes_entry.method, 99);
  const int salt = SaltLength(3);
  // An AES entry here is a 16-byte salt, 2 verifier bytes, the data and a 10-byte code. More than
  // 28 bytes therefore leave at least one for the body and keep the iterators below in range.
  ASSERT_GT(aes_entry.data.size(), static_cast<size_t>(salt + 2 + kAesCodeLength));
  TAESEntryContext ctx{};
  uint8_t verifier[2];
  ASSERT_EQ(AesEntryInit(3, reinterpret_cast<const uint8_t*>("password"), 8, aes_entry.data.data(),
                         verifier, ctx), 0);
  EXPECT_EQ(verifier[0], aes_entry.data[salt]);
  EXPECT_EQ(verifier[1], aes_entry.data[salt + 1]);
  Bytes body(aes_entry.data.begin() + salt + 2, aes_entry.data.end() - kAesCodeLength);
  AesEntryDecrypt(body.data(), static_cast<int32_t>(body.size()), ctx);
  EXPECT_EQ(body, text);
  uint8_t code[10];
  // Comes after the whole body, because the code covers all the encrypted bytes.
  AesEntryEnd(code, ctx);
  EXPECT_EQ(Bytes(code, code + 10), Bytes(aes_entry.data.end() - kAesCodeLength, aes_entry.data.end()));
}

}  // namespace
