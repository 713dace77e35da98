// Encrypted entries through the whole pipeline: the third-party archives against 7-Zip with
// their passwords, and hand-made ones for the password step, its handler rounds, the
// authentication code and the CRC.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive/aes_entry.h"
#include "archive/sorted_zip.h"
#include "archive/traditional_cipher.h"
#include "archive/zip_exceptions.h"
#include "archive/zip_reader.h"
#include "platform/rtl/streams.h"
#include "tests/support/archive_writer.h"
#include "tests/support/tool_runner.h"

namespace {

using ziptest::ArchiveWriter;
using ziptest::Bytes;
using ziptest::Entry;
using ziptest::TempFile;
using ziptest::Quote;
using ziptest::RunCommand;

// The traditional cipher run forwards: a 12-byte header ending in `check`, then the data.
Bytes EncryptTraditional(const Bytes& data, const std::string& password, uint8_t check) {
  TTraditionalKeys keys;
  InitKeys(keys, password);
  Bytes plain = "0123456789a" + std::string(1, static_cast<char>(check)) + data;
  Bytes out;
  for (char c : plain) {
    const auto p = static_cast<uint8_t>(c);
    out += static_cast<char>(p ^ DecryptByte(keys));
    UpdateKeys(keys, p);
  }
  return out;
}

// Salt, verifier, encrypted data and authentication code, as an AES entry stores them.
Bytes EncryptAes(const Bytes& data, const std::string& password, uint8_t strength) {
  TAESEntryContext context{};
  const Bytes salt = Bytes("saltsaltsaltsalt").substr(0, SaltLength(strength));
  uint8_t verifier[2];
  EXPECT_EQ(AesEntryInit(strength, reinterpret_cast<const uint8_t*>(password.data()),
                         static_cast<int32_t>(password.size()),
                         reinterpret_cast<const uint8_t*>(salt.data()), verifier, context),
            0);
  Bytes body = data;
  AesEntryEncrypt(reinterpret_cast<uint8_t*>(body.data()), static_cast<int32_t>(body.size()),
                  context);
  uint8_t code[10];
  AesEntryEnd(code, context);
  return salt + Bytes(reinterpret_cast<char*>(verifier), 2) + body +
         Bytes(reinterpret_cast<char*>(code), 10);
}

// A traditional entry: method 0 or 8 under the cipher, checked against the CRC's top byte, or
// with `descriptor` against the time's high byte.
Entry& AddTraditional(ArchiveWriter& w, const std::string& name, const Bytes& data,
                      const std::string& password, uint16_t method = 0, bool descriptor = false) {
  Entry& e = w.Add(name, data, method);
  const Bytes packed = method == 8 ? ziptest::DeflateRaw(data) : data;
  const uint8_t check = descriptor ? static_cast<uint8_t>(e.DosTime >> 8)
                                   : static_cast<uint8_t>(ziptest::Crc32Of(data) >> 24);
  e.Payload = EncryptTraditional(packed, password, check);
  e.Flags = 1;
  e.DataDescriptor = descriptor;
  return e;
}

// An AES entry (method 99); AE-2 stores 0 for its CRC.
Entry& AddAes(ArchiveWriter& w, const std::string& name, const Bytes& data,
              const std::string& password, uint8_t strength, uint16_t method = 0,
              uint16_t vendor = 2) {
  Entry& e = w.Add(name, data, 99);
  e.Payload = EncryptAes(method == 8 ? ziptest::DeflateRaw(data) : data, password, strength);
  e.Flags = 1;
  e.LocalExtra = e.CentralExtra = ziptest::AesExtra(strength, method, vendor);
  if (vendor == 2) e.Local.Crc = e.Central.Crc = 0;
  return e;
}

struct Outcome {
  int32_t extracted = 0;
  std::string data;
  std::vector<std::string> events;
};

// Extracts the entry at index into a stream with the password, recording the outcome events.
Outcome Extract(const std::string& path, int32_t index, const std::string& password,
                std::vector<std::string> answers = {}, int32_t tag = 0) {
  TZipReader reader(nullptr);
  reader.SetZipName(path);
  reader.SetPassword(password);
  reader.SetTag(tag);
  Outcome out;
  reader.OnSkippingFile = [&](TObject*, TSkipReason reason, const std::string& name, int32_t,
                              bool&) {
    out.events.push_back("skip " + std::to_string(reason) + " " + name);
  };
  reader.OnBadCRC = [&](TObject*, uint32_t, uint32_t, int32_t) { out.events.push_back("badcrc"); };
  if (!answers.empty()) {
    reader.OnBadPassword = [&, next = size_t{0}](TObject*, int32_t, std::string& pw) mutable {
      out.events.push_back("ask " + pw);
      if (next < answers.size()) pw = answers[next++];
    };
  }
  reader.ReadDirectory();
  TMemoryStream stream;
  out.extracted = reader.ExtractEntryToStream(&stream, index);
  out.data.assign(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
  return out;
}

// Every entry of the encrypted third-party archives with the password their source gives: what
// 7-Zip extracts, the reader extracts byte for byte; what 7-Zip refuses, the reader refuses.
// With a wrong password nothing comes out.
TEST(EntryDecryptionCorpus, MatchesSevenZip) {
  const auto corpus = ziptest::CorpusDir();
  if (!corpus) GTEST_SKIP() << "no corpus";
  std::string probe;
  if (!RunCommand("command -v 7zz >/dev/null 2>&1", probe)) GTEST_SKIP() << "no 7zz";
  struct Case {
    const char* file;
    const char* password;
  };
  const Case kCases[] = {
      {"Zip.deflate.WinzipAES.zip", "test"},
      {"Zip.deflate.pkware.zip", "test"},
      {"Zip.none.encrypted.zip", "test"},
      {"aesop_linux_7z.aes256.zip", "password"},
      {"aesop_linux_7z.aes256stored.zip", "password"},
      {"aesop_linux_7z.old.zip", "password"},
      {"aesop_linux_7z.oldstored.zip", "password"},
      {"aesop_win_7z.aes256.zip", "password"},
      {"aesop_win_7z.old.zip", "password"},
      {"aesop_win_winrar.aes256.zip", "password"},
      {"aesop_win_winrar.aes256stored.zip", "password"},
      {"encrypt-1234.zip", "1234"},
      {"encrypt-aes128.zip", "foofoofoo"},
      {"encrypt-aes192.zip", "foofoofoo"},
      {"encrypt-aes256.zip", "foofoofoo"},
      {"encrypt.zip", "foo"},
      {"empty-pkware.zip", ""},
      {"hmac-error.zip", ""},
      {"test_read_format_zip_traditional_encryption_data.zip", "12345678"},
      {"test_read_format_zip_winzip_aes128.zip", "password"},
      {"test_read_format_zip_winzip_aes256.zip", "password"},
      {"test_read_format_zip_winzip_aes256_stored.zip", "password"},
  };
  int compared = 0, extracted = 0;
  for (const Case& c : kCases) {
    const std::string path = *corpus + "/encryption/" + c.file;
    SCOPED_TRACE(c.file);
    TZipReader lister(nullptr);
    lister.SetZipName(path);
    lister.ReadDirectory();
    for (int32_t i = 0; i < lister.EntryCount(); ++i) {
      std::string name = lister.EntryPath(i);
      if (lister.EntryFileName(i).empty()) continue;
      std::replace(name.begin(), name.end(), '\\', '/');
      SCOPED_TRACE(name);
      std::string expected;
      const bool good = RunCommand("7zz e -so -spd -p" + Quote(c.password) + " " + Quote(path) +
                                       " " + Quote(name) + " 2>/dev/null",
                                   expected);
      const Outcome got = Extract(path, i, c.password);
      ++compared;
      if (good) {
        EXPECT_EQ(got.extracted, 1);
        EXPECT_TRUE(got.data == expected) << got.data.size() << " vs " << expected.size();
        extracted += got.extracted;
      } else {
        EXPECT_EQ(got.extracted, 0);
      }
      // Only an entry that is not encrypted comes out with a wrong password.
      const Outcome wrong = Extract(path, i, std::string(c.password) + "x");
      if (lister.SortedEntries()->Entry(i)->IsEncrypted()) {
        EXPECT_EQ(wrong.extracted, 0);
      }
    }
  }
  EXPECT_GT(extracted, 20);
  std::printf("compared %d entries with 7zz, %d extracted\n", compared, extracted);
}

// Both ciphers, stored and deflated, every AES strength and both AES versions.
TEST(EntryDecryption, HandMadeEntriesRoundTrip) {
  const Bytes text = std::string(70000, 'a') + "the end of a long page";
  ArchiveWriter w;
  AddTraditional(w, "t0.txt", text, "pw");
  AddTraditional(w, "t8.txt", text, "pw", 8);
  AddTraditional(w, "td.txt", text, "pw", 8, /*descriptor=*/true);
  for (uint8_t strength = 1; strength <= 3; ++strength) {
    AddAes(w, "a0-" + std::to_string(strength), text, "pw", strength);
    AddAes(w, "a8-" + std::to_string(strength), text, "pw", strength, 8);
  }
  AddAes(w, "ae1", text, "pw", 3, 8, /*vendor=*/1);
  TempFile file(w.Build());
  for (int32_t i = 0; i < static_cast<int32_t>(w.Count()); ++i) {
    SCOPED_TRACE(w.At(i).Name);
    const Outcome got = Extract(file.Path(), i, "pw");
    EXPECT_EQ(got.extracted, 1);
    EXPECT_TRUE(got.data == text);
    EXPECT_TRUE(got.events.empty());
    const Outcome wrong = Extract(file.Path(), i, "pW");
    EXPECT_EQ(wrong.extracted, 0);
    EXPECT_EQ(wrong.data, "");
  }
}

// What decides the traditional check byte and who may pass it.
TEST(EntryDecryption, TraditionalCheckByte) {
  const Bytes text = "some page text";
  ArchiveWriter w;
  // Checked against the time's high byte, whose CRC byte differs.
  Entry& timed = AddTraditional(w, "timed.txt", text, "pw", 0, true);
  ASSERT_NE(static_cast<uint8_t>(timed.DosTime >> 8), ziptest::Crc32Of(text) >> 24);
  // A stored time with hour 31 is checked against the repaired time (hour 23).
  Entry& late = w.Add("late.txt", text);
  late.DosTime = (late.DosTime & ~0xF800u) | (31u << 11);
  late.Payload = EncryptTraditional(text, "pw", static_cast<uint8_t>(((late.DosTime & ~0xF800u) | (23u << 11)) >> 8));
  late.Flags = 1;
  late.DataDescriptor = true;
  TempFile file(w.Build());

  EXPECT_EQ(Extract(file.Path(), 0, "pw").extracted, 1);
  EXPECT_EQ(Extract(file.Path(), 1, "pw").extracted, 1);
  // With Tag set any password passes the check, and the CRC then refuses the wrong one.
  const Outcome tagged = Extract(file.Path(), 0, "nope", {}, 1);
  EXPECT_EQ(tagged.extracted, 0);
  EXPECT_EQ(tagged.events, std::vector<std::string>{"skip 0 timed.txt"});
  EXPECT_EQ(Extract(file.Path(), 0, "pw", {}, 1).extracted, 1);
}

// The rounds of OnBadPassword, at the check and after a failed CRC.
TEST(EntryDecryption, BadPasswordRounds) {
  const Bytes text = "chapter one";
  ArchiveWriter w;
  AddTraditional(w, "dir/t.txt", text, "right", 8);
  AddAes(w, "a.txt", text, "right", 2);
  // An empty password is a password like any other.
  AddTraditional(w, "e.txt", text, "", 0);
  TempFile file(w.Build());
  struct Case {
    int32_t index;
    std::string password;
    std::vector<std::string> answers;
    int32_t extracted;
    std::vector<std::string> events;
    int32_t tag = 0;
  };
  const Case kCases[] = {
      // With Tag set the wrong password passes the check and fails the CRC; the new answer
      // then runs the entry again from its local header.
      {0, "wrong", {"right"}, 1, {"ask wrong"}, 1},
      {1, "wrong", {"right"}, 1, {"ask wrong"}, 1},
      // Same answer: skipped, once.
      {0, "wrong", {"wrong"}, 0, {"ask wrong", "skip 0 dir\\t.txt"}},
      // A new answer repeats the check from the header: the data comes out whole.
      {0, "wrong", {"bad", "right"}, 1, {"ask wrong", "ask bad"}},
      {1, "", {"right"}, 1, {"ask "}},
      {1, "wrong", {"wrong"}, 0, {"ask wrong", "skip 0 a.txt"}},
      // Without a handler: skipped silently, apart from the skip event.
      {1, "", {}, 0, {"skip 0 a.txt"}},
      // An empty answer counts when the password was not empty.
      {2, "x", {""}, 1, {"ask x"}},
      {2, "", {}, 1, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.index);
    SCOPED_TRACE(c.password);
    const Outcome got = Extract(file.Path(), c.index, c.password, c.answers, c.tag);
    EXPECT_EQ(got.extracted, c.extracted);
    EXPECT_EQ(got.events, c.events);
    if (c.extracted == 1) {
      EXPECT_EQ(got.data, text);
    }
  }
}

// In a split set the encryption header, or the AES salt and verifier, may run across a part
// boundary as the data does: the right password opens the entry wherever the cut falls, a
// wrong one is refused, and a new answer from the handler reads the header again from its start.
TEST(EntryDecryption, HeaderAcrossAPartOfASplitSet) {
  const Bytes text = std::string(3000, 'p') + " the last line";
  struct Case {
    const char* Label;
    uint8_t Strength;  // 0: traditional
    uint64_t Cut;      // bytes into the entry's data where the second part begins
  };
  const Case kCases[] = {
      {"traditional, inside the header", 0, 5},
      {"traditional, before the last header byte", 0, 11},
      {"traditional, behind the header", 0, 12},
      {"traditional, at the header's start", 0, 0},
      {"AES-128, inside the salt", 1, 3},
      {"AES-256, inside the verifier", 3, 17},
      {"AES-256, behind the verifier", 3, 18},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Label);
    ArchiveWriter w;
    w.Add("first.txt", "before the secret");
    if (c.Strength == 0) {
      AddTraditional(w, "secret.txt", text, "pw", 8);
    } else {
      AddAes(w, "secret.txt", text, "pw", c.Strength, 8);
    }
    w.Build();
    const std::vector<Bytes> disks =
        ziptest::CutIntoDisks(w, {w.Offsets().Data[1] + c.Cut, w.Offsets().CentralStart});
    ziptest::TempFolder folder;
    const std::vector<std::string> parts = ziptest::WriteSplitSet(folder.File("set"), disks);
    const Outcome right = Extract(parts.back(), 1, "pw");
    EXPECT_EQ(right.extracted, 1);
    EXPECT_TRUE(right.data == text);
    EXPECT_TRUE(right.events.empty());
    const Outcome wrong = Extract(parts.back(), 1, "wrong");
    EXPECT_EQ(wrong.extracted, 0);
    EXPECT_EQ(wrong.events, std::vector<std::string>{"skip 0 secret.txt"});
    const Outcome asked = Extract(parts.back(), 1, "wrong", {"pw"});
    EXPECT_EQ(asked.extracted, 1);
    EXPECT_TRUE(asked.data == text);
  }
}

// The authentication code decides an AE-2 entry; AE-1 is held to its CRC as well.
TEST(EntryDecryption, AuthenticationCodeAndCrc) {
  const Bytes text = "a page that must not change";
  struct Case {
    const char* name;
    uint16_t vendor;
    int flip_from_end;  // byte flipped, counted from the end of the entry's data; 0: none
    bool wrong_crc;
    int32_t extracted;
  };
  const Case kCases[] = {
      {"good AE-2", 2, 0, false, 1},
      {"code changed", 2, 1, false, 0},
      {"data changed", 2, 11, false, 0},
      {"good AE-1", 1, 0, false, 1},
      {"AE-1 with a wrong CRC", 1, 0, true, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ArchiveWriter w;
    Entry& e = AddAes(w, "a.txt", text, "pw", 1, 0, c.vendor);
    if (c.flip_from_end != 0) (*e.Payload)[e.Payload->size() - c.flip_from_end] ^= 0x01;
    if (c.wrong_crc) e.Local.Crc = e.Central.Crc = ziptest::Crc32Of(text) ^ 1;
    TempFile file(w.Build());
    EXPECT_EQ(Extract(file.Path(), 0, "pw").extracted, c.extracted);
  }
}

// Passwords up to 128 bytes derive keys; longer ones fail the check. Data too short for its
// encryption header, salt or code fails the check without reading past the archive.
TEST(EntryDecryption, LimitsAndShortData) {
  const Bytes text = "x";
  const std::string p128(128, 'k');
  ArchiveWriter w;
  AddAes(w, "128", text, p128, 3);
  Entry& cut_aes = AddAes(w, "cut-aes", text, "pw", 3);
  cut_aes.Payload->resize(20);
  Entry& cut_trad = AddTraditional(w, "cut-trad", text, "pw");
  cut_trad.Payload->resize(7);
  TempFile file(w.Build());
  EXPECT_EQ(Extract(file.Path(), 0, p128).extracted, 1);
  EXPECT_EQ(Extract(file.Path(), 0, p128 + "k").extracted, 0);
  EXPECT_EQ(Extract(file.Path(), 1, "pw").events, std::vector<std::string>{"skip 0 cut-aes"});
  EXPECT_EQ(Extract(file.Path(), 2, "pw").events, std::vector<std::string>{"skip 0 cut-trad"});

  // An archive that ends inside the encryption header.
  ArchiveWriter tail;
  tail.Add("plain", "p");
  AddTraditional(tail, "last", text, "pw");
  Bytes bytes = tail.Build();
  const size_t data = tail.Offsets().Data[1];
  ziptest::Truncate(bytes, data + 5);
  TempFile cut(bytes);
  TZipReader reader(nullptr);
  reader.SetZipName(cut.Path());
  reader.SetPassword("pw");
  reader.ReadDirectory();
  for (int32_t i = 0; i < reader.EntryCount(); ++i) {
    if (reader.EntryFileName(i) != "last") continue;
    TMemoryStream out;
    EXPECT_EQ(reader.ExtractEntryToStream(&out, i), 0);
  }
}

// OnDecrypt takes over the decryption of compressed data, block by block in archive order.
TEST(EntryDecryption, DecryptHandler) {
  const Bytes text(100000, 'q');
  ArchiveWriter w;
  AddTraditional(w, "t.txt", text, "pw", 8);
  TempFile file(w.Build());
  TZipReader reader(nullptr);
  reader.SetZipName(file.Path());
  reader.SetPassword("pw");
  TTraditionalKeys keys;
  int blocks = 0;
  reader.OnDecrypt = [&](TObject*, uint8_t* buffer, int32_t length, const std::string& pw) {
    if (blocks++ == 0) {
      // The keys as the check left them: copy them from the reader.
      keys.Key0 = reader.Key0();
      keys.Key1 = reader.Key1();
      keys.Key2 = reader.Key2();
    }
    EXPECT_EQ(pw, "pw");
    DecryptBuffer(keys, buffer, length);
  };
  reader.ReadDirectory();
  TMemoryStream out;
  EXPECT_EQ(reader.ExtractEntryToStream(&out, 0), 1);
  EXPECT_GE(blocks, 1);
  EXPECT_EQ(out.Size(), static_cast<int64_t>(text.size()));
}

// Into a folder: the attempt with the wrong password fails its CRC, the repeated one with the
// new password leaves the right file.
TEST(EntryDecryption, RetriedEntryIntoFolder) {
  const Bytes text(50000, 'r');
  ArchiveWriter w;
  AddTraditional(w, "t.txt", text, "right", 8);
  TempFile file(w.Build());
  char folder_template[] = "/tmp/entry-decryption-XXXXXX";
  const std::string dest = mkdtemp(folder_template);
  TZipReader reader(nullptr);
  reader.SetZipName(file.Path());
  reader.SetDestDir(dest);
  reader.SetDoAll(true);
  reader.SetPassword("wrong");
  reader.SetTag(1);
  int asked = 0;
  reader.OnBadPassword = [&](TObject*, int32_t, std::string& pw) {
    ++asked;
    pw = "right";
  };
  reader.ReadDirectory();
  EXPECT_EQ(reader.Extract(), 1);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(ziptest::ReadFileBytes(dest + "/t.txt"), text);
  std::remove((dest + "/t.txt").c_str());
  rmdir(dest.c_str());
}

}  // namespace
