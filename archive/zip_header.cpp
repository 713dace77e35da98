// Entry records: the central and local header readers, the extra fields we understand and the
// name decoding. Every length read from the archive is checked against the bytes really read
// before it is used; a field the parser cannot use is left out rather than half taken.
#include "archive/zip_header.h"

#include <algorithm>

#include "archive/record_bytes.h"
#include "archive/zip_utils.h"
#include "platform/rtl/code_page.h"

uint32_t CentralSignature = 0x02014b50;
uint32_t LocalSignature = 0x04034b50;
uint32_t EndSignature = 0x06054b50;
uint32_t Zip64EndSignature = 0x06064b50;
uint32_t Zip64LocatorSignature = 0x07064b50;
uint8_t LocalSignatureBytes[4] = {0x50, 0x4b, 0x03, 0x04};
uint8_t EndSignatureFirstByte = 0x50;

namespace {

constexpr uint32_t kMarker32 = 0xFFFFFFFF;
constexpr uint16_t kMarker16 = 0xFFFF;
constexpr uint16_t kFlagUtf8 = 0x0800;
constexpr uint16_t kMethodAes = 99;
constexpr int32_t kCentralFixedSize = 46;
constexpr int32_t kLocalFixedSize = 30;

// The stored name bytes, or false when the stream ends inside them.
bool ReadName(TStream* stream, uint16_t length, std::string& raw) {
  raw.assign(length, '\0');
  return length == 0 || ReadUpTo(stream, raw.data(), length) == length;
}

}  // namespace

void SetZipSignatures(uint32_t central, uint32_t local, uint32_t end) {
  CentralSignature = central != 0 ? central : 0x02014b50;
  LocalSignature = local != 0 ? local : 0x04034b50;
  EndSignature = end != 0 ? end : 0x06054b50;
  Zip64EndSignature = 0x06064b50;
  Zip64LocatorSignature = 0x07064b50;
  for (int i = 0; i < 4; ++i) LocalSignatureBytes[i] = static_cast<uint8_t>(LocalSignature >> (8 * i));
  EndSignatureFirstByte = static_cast<uint8_t>(EndSignature);
}

std::string Utf8NameToAnsi(const std::string& bytes) {
  // A NUL would end the name early wherever it meets a C string; a name holding one is unusable.
  if (bytes.find('\0') != std::string::npos || !IsValidUtf8(bytes)) return std::string();
  return bytes;
}

TZipHeaderInfo::TZipHeaderInfo() { Clear(); }

TZipHeaderInfo::~TZipHeaderInfo() = default;

void TZipHeaderInfo::Clear() {
  VersionMadeBy = 45;
  VersionNeeded = 20;
  GeneralFlags = 0;
  DosDateTime = 0;
  Crc32 = 0xFFFFFFFF;
  CompressedSize32 = 0;
  UncompressedSize32 = 0;
  NameLength = 0;
  CentralExtraLength = 0;
  LocalExtraLength = 0;
  FileCommentLength = 0;
  DiskNumberStart16 = 0;
  InternalAttributes = 1;
  ExternalAttributes = 0x20;
  RelativeOffset32 = 0;
  CentralRecordOffset = 0;
  FFileName.clear();
  FDirectory.clear();
  FFileComment.clear();
  Matched = false;
  FileOK = false;
  Selected = false;
  OEMConvert = oemNever;
  CompressionMethod = 8;
  FZip64Extra.reset();
}

void TZipHeaderInfo::Assign(const TPersistent* source) {
  const auto* src = dynamic_cast<const TZipHeaderInfo*>(source);
  if (src == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  if (src == this) return;
  VersionMadeBy = src->VersionMadeBy;
  VersionNeeded = src->VersionNeeded;
  GeneralFlags = src->GeneralFlags;
  CompressionMethod = src->CompressionMethod;
  DosDateTime = src->DosDateTime;
  Crc32 = src->Crc32;
  CompressedSize32 = src->CompressedSize32;
  UncompressedSize32 = src->UncompressedSize32;
  NameLength = src->NameLength;
  CentralExtraLength = src->CentralExtraLength;
  LocalExtraLength = src->LocalExtraLength;
  FileCommentLength = src->FileCommentLength;
  // As stored, with the Zip64 record copied below: a disk number above 0xFFFF survives.
  DiskNumberStart16 = src->DiskNumberStart16;
  InternalAttributes = src->InternalAttributes;
  ExternalAttributes = src->ExternalAttributes;
  RelativeOffset32 = src->RelativeOffset32;
  CentralRecordOffset = src->CentralRecordOffset;
  SetFileName(src->FFileName);
  SetDirectory(src->FDirectory);
  EncryptionStrength = src->EncryptionStrength;
  CopyRecordsFrom(*src);
  // A comment loaded for an earlier entry must not pass for this one's.
  if (src->FileCommentLength != 0 && !src->FFileComment.empty()) {
    FFileComment = src->FFileComment;
  } else {
    FFileComment.clear();
  }
  Matched = src->Matched;
  FileOK = src->FileOK;
  Selected = src->Selected;
}

void TZipHeaderInfo::AssignTo(TPersistent* dest) const {
  auto* target = dynamic_cast<TZipHeaderInfo*>(dest);
  if (target == nullptr) {
    TPersistent::AssignTo(dest);
    return;
  }
  target->Assign(this);
}

// The target mirrors the source's AES and Zip64 records; an earlier entry's stay behind nowhere.
void TZipHeaderInfo::CopyRecordsFrom(const TZipHeaderInfo& source) {
  if (source.FAESExtra) {
    *AESExtra() = *source.FAESExtra;
  } else {
    FAESExtra.reset();
  }
  if (source.FZip64Extra) {
    *Zip64Extra() = *source.FZip64Extra;
  } else {
    FZip64Extra.reset();
  }
  FUnicodePathExtra.reset();
}

bool TZipHeaderInfo::ConvertOEMName(std::string& name) const {
  if ((GeneralFlags & kFlagUtf8) != 0) return false;
  const bool applies = OEMConvert == oemAlways ||
                       (OEMConvert == oemFlexible && (VersionMadeBy & 0x0B00) != 0x0B00);
  if (!applies || name.find('\0') != std::string::npos) return false;
  const TLegacyCodePages pages = LocaleCodePages();
  const std::string ansi = ConvertCodePage(name, pages.Oem, pages.Ansi);
  const std::string back = ConvertCodePage(ansi, pages.Ansi, pages.Oem);
  if (ZipCompareText(name, back) != 0) return false;
  name = CodePageToUtf8(ansi, pages.Ansi);
  return true;
}

void TZipHeaderInfo::TakeName(const std::string& raw) {
  std::string name = raw;
  std::replace(name.begin(), name.end(), '/', '\\');
  // Plain ASCII reads the same through either step; most names are, so skip the conversions.
  const bool ascii = std::all_of(name.begin(), name.end(),
                                 [](char c) { return c > 0 && static_cast<uint8_t>(c) < 0x80; });
  if (!ascii && !ConvertOEMName(name)) name = Utf8NameToAnsi(name);
  SetFileName(ZipExtractFileName(name));
  SetDirectory(ZipExtractFolder(name));
}

bool TZipHeaderInfo::ReadCentralHeader(TStream*& stream, const TNextDiskCallback& next_disk) {
  const int64_t start = stream->Position();
  uint8_t fixed[kCentralFixedSize];
  int32_t got = ReadUpTo(stream, fixed, kCentralFixedSize);
  // A record cut by the end of a disk continues on the next one; fewer than four bytes carry
  // no signature to tell a cut record from the end of the directory.
  if (got < kCentralFixedSize && next_disk &&
      (got == 0 || (got >= 4 && Le32(fixed) == CentralSignature))) {
    next_disk(this, stream);
    if (stream != nullptr) got += ReadUpTo(stream, fixed + got, kCentralFixedSize - got);
  }
  if (stream == nullptr) return false;
  if (got < kCentralFixedSize || Le32(fixed) != CentralSignature) {
    stream->SetPosition(start);
    return false;
  }
  std::string raw;
  if (!ReadName(stream, Le16(fixed + 28), raw)) {
    stream->SetPosition(start);
    return false;
  }

  VersionMadeBy = Le16(fixed + 4);
  VersionNeeded = Le16(fixed + 6);
  GeneralFlags = Le16(fixed + 8);
  CompressionMethod = Le16(fixed + 10);
  DosDateTime = RepairDosDateTime(Le32(fixed + 12));
  Crc32 = Le32(fixed + 16);
  CompressedSize32 = Le32(fixed + 20);
  UncompressedSize32 = Le32(fixed + 24);
  NameLength = Le16(fixed + 28);
  CentralExtraLength = Le16(fixed + 30);
  FileCommentLength = Le16(fixed + 32);
  DiskNumberStart16 = Le16(fixed + 34);
  InternalAttributes = Le16(fixed + 36);
  ExternalAttributes = Le32(fixed + 38);
  RelativeOffset32 = Le32(fixed + 42);
  FFileComment.clear();
  Matched = false;
  Selected = false;
  TakeName(raw);  // after the flags and made-by: both steer the decoding
  CentralRecordOffset = static_cast<uint64_t>(start);

  if (CentralExtraLength != 0) {
    ExtraBlockOffset = static_cast<uint64_t>(stream->Position());
    ExtraBlockLength = CentralExtraLength;
    ReadExtraFields(stream, CentralExtraLength);
    stream->SetPosition(static_cast<int64_t>(ExtraBlockOffset));
  }
  if (CompressionMethod == kMethodAes) {
    const TAESExtraField* aes = AESExtra();
    EncryptionStrength = aes->Strength <= 3 ? aes->Strength : 0;
    CompressionMethod = aes->ActualMethod;
  }
  return true;
}

bool TZipHeaderInfo::ReadLocalHeader(TStream* stream) {
  const int64_t start = stream->Position();
  uint8_t fixed[kLocalFixedSize];
  std::string raw;
  if (ReadUpTo(stream, fixed, kLocalFixedSize) < kLocalFixedSize ||
      Le32(fixed) != LocalSignature || !ReadName(stream, Le16(fixed + 26), raw)) {
    stream->SetPosition(start);
    return false;
  }

  VersionMadeBy = 0;
  VersionNeeded = Le16(fixed + 4);
  GeneralFlags = Le16(fixed + 6);
  CompressionMethod = Le16(fixed + 8);
  DosDateTime = RepairDosDateTime(Le32(fixed + 10));
  Crc32 = Le32(fixed + 14);
  CompressedSize32 = Le32(fixed + 18);
  UncompressedSize32 = Le32(fixed + 22);
  NameLength = Le16(fixed + 26);
  LocalExtraLength = Le16(fixed + 28);
  FileCommentLength = 0;
  DiskNumberStart16 = 0;
  InternalAttributes = 0;
  ExternalAttributes = 0;
  RelativeOffset32 = 0;
  CentralRecordOffset = 0;
  FFileComment.clear();
  Matched = false;
  Selected = false;
  TakeName(raw);
  SetRelativeOffset(start);

  if (LocalExtraLength != 0) {
    const int64_t extra_start = stream->Position();
    ReadExtraFields(stream, LocalExtraLength);
    stream->SetPosition(extra_start);
  }
  return true;
}

void TZipHeaderInfo::ReadExtraFields(TStream* stream, uint16_t length) {
  std::string block(length, '\0');
  // Only the bytes really there are parsed: a cut block yields fewer fields, never zeros.
  const size_t end = static_cast<size_t>(ReadUpTo(stream, block.data(), length));
  const auto* b = reinterpret_cast<const uint8_t*>(block.data());

  size_t c = 0;
  while (end - c >= 4) {
    const uint16_t tag = Le16(b + c);    // field header: tag, data size
    const uint16_t size = Le16(b + c + 2);
    const size_t d = c + 4;
    if (size > end - d) break;  // data runs past the block: neither it nor anything behind it
    if (tag == 0x0001) {
      TakeZip64Field(b + d, size);
    } else if (tag == 0x7075 && size >= 5) {
      TakeUnicodePathField(b + d, size);
    } else if (tag == 0x9901 && size >= 7 && b[d + 4] >= 1 && b[d + 4] <= 3) {
      // Decryption knows strengths 1 to 3 only; a field with another one is not taken.
      TakeAesField(b + d, size);
    }
    c = d + size;  // every field is stepped over by its declared size
  }
}

// Values in order, only those whose header field holds the marker. A field too short for them
// gives what fits; in a record it creates, the rest keep the marker so that the getters answer
// as if there were no record.
void TZipHeaderInfo::TakeZip64Field(const uint8_t* data, uint16_t size) {
  Zip64FieldLength = static_cast<uint16_t>(size + 4);
  const bool had_record = HasZip64Extra();
  size_t v = 0;
  bool short_field = false;
  auto take = [&](bool wanted, size_t width, auto member, auto marker) {
    if (!wanted) return;
    if (!short_field && size - v >= width) {
      Zip64Extra()->*member = width == 8 ? Le64(data + v) : Le32(data + v);
      v += width;
    } else {
      short_field = true;
      if (!had_record && HasZip64Extra()) Zip64Extra()->*member = marker;
    }
  };
  take(UncompressedSize32 == kMarker32, 8, &TZip64ExtraField::UncompressedSize, kMarker32);
  take(CompressedSize32 == kMarker32, 8, &TZip64ExtraField::CompressedSize, kMarker32);
  take(RelativeOffset32 == kMarker32, 8, &TZip64ExtraField::RelativeOffset, kMarker32);
  take(DiskNumberStart16 == kMarker16, 4, &TZip64ExtraField::DiskNumberStart, kMarker16);
}

// Version, CRC of the header name (not checked: the path always wins), then the UTF-8 path.
void TZipHeaderInfo::TakeUnicodePathField(const uint8_t* data, uint16_t size) {
  TUnicodePathExtraField* path = UnicodePathExtra();
  path->ExtraSize = size;
  path->Version = data[0];
  path->NameCrc32 = Le32(data + 1);
  std::string name =
      Utf8NameToAnsi(std::string(reinterpret_cast<const char*>(data + 5), size - 5));
  std::replace(name.begin(), name.end(), '/', '\\');
  SetFileName(ZipExtractFileName(name));
  SetDirectory(ZipExtractFolder(name));
}

void TZipHeaderInfo::TakeAesField(const uint8_t* data, uint16_t size) {
  TAESExtraField* aes = AESExtra();
  aes->ExtraTag = 0x9901;
  aes->ExtraSize = size;
  aes->VendorVersion = Le16(data);
  aes->VendorId[0] = static_cast<char>(data[2]);
  aes->VendorId[1] = static_cast<char>(data[3]);
  aes->Strength = data[4];
  aes->ActualMethod = Le16(data + 5);
}

uint64_t TZipHeaderInfo::GetCompressedSize() const {
  return CompressedSize32 == kMarker32 && FZip64Extra ? FZip64Extra->CompressedSize
                                                      : CompressedSize32;
}

uint64_t TZipHeaderInfo::GetUncompressedSize() const {
  return UncompressedSize32 == kMarker32 && FZip64Extra ? FZip64Extra->UncompressedSize
                                                        : UncompressedSize32;
}

uint64_t TZipHeaderInfo::GetRelativeOffset() const {
  return RelativeOffset32 == kMarker32 && FZip64Extra ? FZip64Extra->RelativeOffset
                                                      : RelativeOffset32;
}

uint32_t TZipHeaderInfo::GetDiskNumberStart() const {
  return DiskNumberStart16 == kMarker16 && FZip64Extra ? FZip64Extra->DiskNumberStart
                                                       : DiskNumberStart16;
}

// A value that fits below the marker goes into the 32-bit field; a larger one into the Zip64
// record, with the marker in the field.
void TZipHeaderInfo::SetMarked(uint32_t& field, uint64_t TZip64ExtraField::*member,
                               int64_t value) {
  const uint64_t v = ClampToUnsigned(value);
  if (v < kMarker32) {
    field = static_cast<uint32_t>(v);
  } else {
    Zip64Extra()->*member = v;
    field = kMarker32;
  }
}

void TZipHeaderInfo::SetCompressedSize(int64_t value) {
  SetMarked(CompressedSize32, &TZip64ExtraField::CompressedSize, value);
}

void TZipHeaderInfo::SetUncompressedSize(int64_t value) {
  SetMarked(UncompressedSize32, &TZip64ExtraField::UncompressedSize, value);
}

void TZipHeaderInfo::SetRelativeOffset(int64_t value) {
  SetMarked(RelativeOffset32, &TZip64ExtraField::RelativeOffset, value);
}

void TZipHeaderInfo::SetDiskNumberStart(uint32_t value) {
  if (value < kMarker16) {
    DiskNumberStart16 = static_cast<uint16_t>(value);
  } else {
    Zip64Extra()->DiskNumberStart = value;
    DiskNumberStart16 = kMarker16;
  }
}

TZip64ExtraField* TZipHeaderInfo::Zip64Extra() {
  if (!FZip64Extra) FZip64Extra = std::make_unique<TZip64ExtraField>();
  return FZip64Extra.get();
}

TAESExtraField* TZipHeaderInfo::AESExtra() {
  if (!FAESExtra) FAESExtra = std::make_unique<TAESExtraField>();
  return FAESExtra.get();
}

TUnicodePathExtraField* TZipHeaderInfo::UnicodePathExtra() {
  if (!FUnicodePathExtra) FUnicodePathExtra = std::make_unique<TUnicodePathExtraField>();
  return FUnicodePathExtra.get();
}

void TZipHeaderInfo::SetFileName(const std::string& text) {
  if (text == FFileName) return;
  FFileName = text;
  NameLength = static_cast<uint16_t>(FDirectory.size() + FFileName.size());
}

void TZipHeaderInfo::SetDirectory(const std::string& text) {
  std::string folder = text;
  if (!folder.empty() && folder.back() != '\\') folder += '\\';
  if (folder == FDirectory) return;
  FDirectory = folder;
  NameLength = static_cast<uint16_t>(FDirectory.size() + FFileName.size());
}

void TZipHeaderInfo::SetFileComment(const std::string& text) {
  FFileComment = text;
  FileCommentLength = static_cast<uint16_t>(text.size());
}

bool TZipHeaderInfo::IsEncrypted() const {
  return (GeneralFlags & 0x0001) != 0 || CompressionMethod == kMethodAes;
}

uint16_t TZipHeaderInfo::DecodeMethod() const {
  return CompressionMethod == kMethodAes && FAESExtra ? FAESExtra->ActualMethod
                                                      : CompressionMethod;
}
