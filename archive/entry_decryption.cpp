// The reader's side of encrypted entries: the cipher state of the entry being extracted, the
// password step before its data, and the AES authentication code behind it. The ciphers
// themselves are traditional_cipher.cpp and aes_entry.cpp.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "archive/aes_entry.h"
#include "archive/end_record.h"
#include "archive/extract_work_area.h"
#include "archive/record_bytes.h"
#include "archive/traditional_cipher.h"
#include "archive/zip_reader.h"

void TAESContextDeleter::operator()(TAESEntryContext* Context) const { delete Context; }

void TZipReader::InitKeys(const std::string& Password) { ::InitKeys(FKeys, Password); }

void TZipReader::UpdateKeys(uint8_t Plain) { ::UpdateKeys(FKeys, Plain); }

uint8_t TZipReader::DecryptByte() const { return ::DecryptByte(FKeys); }

uint8_t TZipReader::DecryptHeader(const std::string& Password, const uint8_t* Header) {
  return ::DecryptHeader(FKeys, Password, Header);
}

void TZipReader::DecryptBuffer(uint8_t* Buffer, int32_t Length) {
  if (Length <= 0) return;
  if (WorkEntry()->EncryptionStrength != 0) {
    if (FAESContext) AesEntryDecrypt(Buffer, Length, *FAESContext);
  } else {
    ::DecryptBuffer(FKeys, Buffer, Length);
  }
}

uint8_t TZipReader::ReadEncryptionHeader(const std::string& Password, TStream* Archive) {
  uint8_t header[kTraditionalHeaderLength] = {};
  if (FWorkArea != nullptr && Archive == FWorkArea->ArchiveStream) {
    ReadAcrossParts(header, kTraditionalHeaderLength);
  } else {
    ReadUpTo(Archive, header, kTraditionalHeaderLength);
  }
  TZipHeaderInfo& work = *WorkEntry();
  work.SetCompressedSize(static_cast<int64_t>(work.GetCompressedSize()) - kTraditionalHeaderLength);
  return DecryptHeader(Password, header);
}

bool TZipReader::InitAESEntry(const std::string& Password, TStream* Archive) {
  TZipHeaderInfo& work = *WorkEntry();
  const int64_t start = Archive->Position();
  const int32_t start_disk = FCurrentDisk;
  // The run's archive stream may go on into the next part of a disk set; another stream is
  // read as it is.
  const bool run_stream = FWorkArea != nullptr && Archive == FWorkArea->ArchiveStream;
  auto read = [&](uint8_t* buffer, int32_t count) {
    return run_stream ? ReadAcrossParts(buffer, count) : ReadUpTo(Archive, buffer, count);
  };
  const int salt_length = SaltLength(work.EncryptionStrength);
  const uint64_t overhead = static_cast<uint64_t>(salt_length) + kAesVerifierLength + kAesCodeLength;
  uint8_t salt[16] = {};
  // Data too short to hold salt, verifier and code, or cut inside them, fails like a wrong
  // password.
  bool passed = work.GetCompressedSize() >= overhead && read(salt, salt_length) == salt_length;
  if (!FAESContext) FAESContext.reset(new TAESEntryContext);
  std::memset(FAESContext.get(), 0, sizeof(TAESEntryContext));
  uint8_t computed[kAesVerifierLength] = {};
  uint8_t stored[kAesVerifierLength] = {};
  if (passed) {
    const auto length = static_cast<int32_t>(std::min<size_t>(Password.size(), INT32_MAX));
    passed = AesEntryInit(work.EncryptionStrength, reinterpret_cast<const uint8_t*>(Password.data()),
                          length, salt, computed, *FAESContext) == 0 &&
             read(stored, kAesVerifierLength) == kAesVerifierLength &&
             std::memcmp(computed, stored, kAesVerifierLength) == 0;
  }
  if (!passed) {
    if (run_stream) {
      ReturnToPart(start_disk, start);
    } else {
      Archive->Seek(start, soBeginning);
    }
    return false;
  }
  work.SetCompressedSize(static_cast<int64_t>(work.GetCompressedSize() - overhead));
  return true;
}

int64_t TZipReader::EncryptionPrefixLength() const {
  const uint8_t strength = WorkEntry()->EncryptionStrength;
  return strength == 0 ? kTraditionalHeaderLength : SaltLength(strength) + kAesVerifierLength;
}

bool TZipReader::CheckEntryPassword(int32_t Index) {
  TExtractWorkArea& area = *FWorkArea;
  TZipHeaderInfo& work = *WorkEntry();
  const bool traditional = work.EncryptionStrength == 0;
  for (;;) {
    bool passed = false;
    if (traditional) {
      // Flag bit 3 puts the CRC behind the data, so the check byte is the time's high byte.
      const auto expected = static_cast<uint8_t>(
          work.HasDataDescriptor() ? work.DosDateTime >> 8 : work.Crc32 >> 24);
      const int32_t start_disk = FCurrentDisk;
      const int64_t start = area.ArchiveStream->Position();
      // A header cut short by the archive's end, or longer than the entry's data, fails; in a
      // disk set the header may go on in the next part.
      const bool more_parts = static_cast<int64_t>(FCurrentDisk) <
                              static_cast<int64_t>(EndRecord().GetThisDisk());
      const int64_t left = area.ArchiveStream->Size() - start;
      if ((more_parts || left >= kTraditionalHeaderLength) &&
          work.GetCompressedSize() >= static_cast<uint64_t>(kTraditionalHeaderLength)) {
        const uint8_t check = ReadEncryptionHeader(Password(), area.ArchiveStream);
        passed = check == expected || Tag() != 0;
        if (!passed) {
          ReturnToPart(start_disk, start);
          work.SetCompressedSize(static_cast<int64_t>(work.GetCompressedSize()) +
                                 kTraditionalHeaderLength);
        }
      }
    } else {
      passed = InitAESEntry(Password(), area.ArchiveStream);
    }
    if (passed) return true;
    if (OnBadPassword) {
      std::string answer = Password();
      OnBadPassword(this, Index, answer);
      if (answer != Password()) {
        SetPassword(answer);
        continue;
      }
    }
    if (OnSkippingFile)
      OnSkippingFile(this, srBadPassword, work.Directory() + work.FileName(), Index,
                     area.SkipRetryAnswer);
    return false;
  }
}

bool TZipReader::AuthenticationCodeMatches(int64_t Position) {
  if (WorkEntry()->EncryptionStrength == 0) return true;
  if (!FAESContext) return false;
  uint8_t computed[kAesCodeLength] = {};
  AesEntryEnd(computed, *FAESContext);
  uint8_t stored[kAesCodeLength] = {};
  TExtractWorkArea& area = *FWorkArea;
  if (EndRecord().GetThisDisk() == 0) {
    area.ArchiveStream->Seek(Position, soBeginning);
    if (ReadUpTo(area.ArchiveStream, stored, kAesCodeLength) != kAesCodeLength) return false;
  } else {
    // On a set of disks the code follows the data on the data stream, perhaps on the next
    // disk; data the decoder left unread is passed over first.
    TZipHeaderInfo& work = *WorkEntry();
    try {
      while (work.GetCompressedSize() > 0) {
        const auto left = static_cast<int64_t>(work.GetCompressedSize());
        const auto block = static_cast<int32_t>(std::min<int64_t>(kExtractBlockSize, left));
        ReadEntryData(area.InputBuffer.get(), block);
        work.SetCompressedSize(left - block);
      }
      ReadEntryData(stored, kAesCodeLength);
    } catch (const EFatalUnzipError&) {
      return false;  // the set ends before the code
    }
  }
  return std::memcmp(computed, stored, kAesCodeLength) == 0;
}
