// Entry records: the central and local header readers, the extra fields we understand and the
// name decoding. Every length read from the archive is checked against the bytes really read
// before it is used; a field the parser cannot use is left out rather than half taken.
#include "archive/zip_header.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>

#include "archive/buffered_stream.h"
#include "archive/name_scan.h"
#include "archive/record_blocks.h"
#include "archive/record_bytes.h"
#include "archive/zip_utils.h"
#include "platform/rtl/code_page.h"

namespace {

constexpr uint16_t kFlagUtf8 = 0x0800;
constexpr uint16_t kMethodAes = 99;
constexpr int32_t kCentralFixedSize = 46;
constexpr int32_t kLocalFixedSize = 30;

// Room for the bytes of a name or an extra block read from a record: the usual short ones stay
// on the stack, longer ones take the heap.
class TRecordBytes {
 public:
  explicit TRecordBytes(size_t size) : FSize(size) {
    if (size > sizeof FLocal) FHeap.reset(new uint8_t[size]);
  }
  uint8_t* Data() { return FHeap ? FHeap.get() : FLocal; }
  size_t Size() const { return FSize; }

 private:
  uint8_t FLocal[512];
  std::unique_ptr<uint8_t[]> FHeap;
  size_t FSize;
};

// The stored name bytes, or false when the stream ends inside them.
bool ReadName(TStream* stream, TRecordBytes& raw) {
  const auto length = static_cast<int32_t>(raw.Size());
  return length == 0 || ReadUpTo(stream, raw.Data(), length) == length;
}

}  // namespace

std::string Utf8NameToAnsi(const std::string& bytes) {
  // A NUL would end the name early wherever it meets a C string; a name holding one is unusable.
  if (bytes.find('\0') != std::string::npos || !IsValidUtf8(bytes)) return std::string();
  return bytes;
}

// The member initializers hold the values Clear gives.
TZipHeaderInfo::TZipHeaderInfo() = default;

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
  FName = "";
  FFolderLength = 0;
  FFileLength = 0;
  Matched = false;
  FileOK = false;
  Selected = false;
  OEMConvert = oemNever;
  CompressionMethod = 8;
  if (FHeld) {
    FHeld->FileComment.clear();
    FHeld->Zip64.reset();
  }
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
  SetName(src->Directory(), src->FileName());
  EncryptionStrength = src->EncryptionStrength;
  CopyRecordsFrom(*src);
  // A comment loaded for an earlier entry must not pass for this one's.
  if (src->FileCommentLength != 0 && src->FHeld && !src->FHeld->FileComment.empty()) {
    Held().FileComment = src->FHeld->FileComment;
  } else if (FHeld) {
    FHeld->FileComment.clear();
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
  if (!source.FHeld) {
    if (FHeld) {
      FHeld->AES.reset();
      FHeld->Zip64.reset();
      FHeld->UnicodePath.reset();
    }
    return;
  }
  THeldParts& held = Held();
  held.AES = source.FHeld->AES;
  held.Zip64 = source.FHeld->Zip64;
  held.UnicodePath.reset();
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

bool TZipHeaderInfo::TakePlainName(const uint8_t* raw, size_t length) {
  char* to = FHome->Names.Reserve(length);
  const TNameScan scan = ScanName(raw, length, to);
  // A root ("\x") or a doubled separator ("a\\x") gains one more separator: the long road.
  if (!scan.Plain || scan.Last == 1 || (scan.Last >= 2 && to[scan.Last - 2] == '\\')) {
    FHome->Names.GiveBack(length);
    return false;
  }
  FName = to;
  FFolderLength = static_cast<uint32_t>(scan.Last);
  FFileLength = static_cast<uint32_t>(length - scan.Last);
  NameLength = static_cast<uint16_t>(length);
  return true;
}

void TZipHeaderInfo::TakeName(uint8_t* raw, size_t length) {
  if (FHome != nullptr && length != 0 && TakePlainName(raw, length)) return;
  DecodeName(raw, length);
}

void TZipHeaderInfo::DecodeName(uint8_t* raw, size_t length) {
  char* bytes = reinterpret_cast<char*>(raw);
  // "/" becomes "\" in place; plain ASCII, which reads the same through either decoding step
  // (most names are), skips the conversions.
  if (ScanName(raw, length, bytes).Plain) {
    TakeSplitName(std::string_view(bytes, length));
    return;
  }
  std::string name(bytes, length);
  if (!ConvertOEMName(name)) name = Utf8NameToAnsi(name);
  if (name.find('/') == std::string::npos) {
    TakeSplitName(name);
  } else {
    SetFileName(ZipExtractFileName(name));
    SetDirectory(ZipExtractFolder(name));
  }
}

// SetFileName(ZipExtractFileName(name)), then SetDirectory(ZipExtractFolder(name)), for a name
// whose only separator is "\", without the temporary strings: a name is taken per record.
void TZipHeaderInfo::TakeSplitName(std::string_view name) {
  const auto* last =
      static_cast<const char*>(name.empty() ? nullptr : memrchr(name.data(), '\\', name.size()));
  const size_t at = last == nullptr ? std::string_view::npos : static_cast<size_t>(last - name.data());
  const std::string_view file = at == std::string_view::npos ? name : name.substr(at + 1);
  if (at == std::string_view::npos) {
    SetName({}, file);
    return;
  }
  // The folder keeps its separator; a root ("\x") or a doubled separator ("a\\x") keeps the
  // whole run and gains one more, as ZipExtractFolder gives it.
  const std::string_view folder = name.substr(0, at + 1);
  if (at == 0 || name[at - 1] == '\\') {
    SetName(std::string(folder) + '\\', file);
  } else {
    SetName(folder, file);
  }
}

bool TZipHeaderInfo::ReadCentralHeader(TStream*& stream, const TNextDiskCallback& next_disk) {
  // Usually the whole record lies in the block the archive's stream is reading: it is taken
  // where it lies, with what a read of it would give.
  if (TS_BufferStream* buffered = ExactBufferedStream(stream)) {
    const uint8_t* data = nullptr;
    const int32_t available = buffered->BlockView(data);
    if (available >= kCentralFixedSize && Le32(data) == CentralSignature) {
      const int32_t name_length = Le16(data + 28);
      if (available - kCentralFixedSize >= name_length) {
        const int64_t start = buffered->BlockPosition();
        buffered->SkipInBlock(kCentralFixedSize + name_length);
        TakeCentralRecord(data, start);
        const int32_t extra_at = kCentralFixedSize + name_length;
        TakeCentralExtra(stream,
                         available - extra_at >= CentralExtraLength ? data + extra_at : nullptr,
                         static_cast<uint64_t>(start + extra_at));
        return true;
      }
    }
  }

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
    SetReadPosition(stream, start);
    return false;
  }
  const int32_t name_length = Le16(fixed + 28);
  TRecordBytes record(kCentralFixedSize + static_cast<size_t>(name_length));
  std::memcpy(record.Data(), fixed, kCentralFixedSize);
  if (name_length != 0 &&
      ReadUpTo(stream, record.Data() + kCentralFixedSize, name_length) != name_length) {
    SetReadPosition(stream, start);
    return false;
  }
  TakeCentralRecord(record.Data(), start);
  // (A record cut by the end of a disk has its extra block on the next one.)
  TakeCentralExtra(stream, nullptr, static_cast<uint64_t>(stream->Position()));
  return true;
}

void TZipHeaderInfo::TakeCentralRecord(const uint8_t* record, int64_t start) {
  const uint8_t* fixed = record;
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
  if (FHeld) FHeld->FileComment.clear();
  Matched = false;
  Selected = false;
  // After the flags and made-by: both steer the decoding.
  const uint8_t* name = record + kCentralFixedSize;
  if (FHome == nullptr || NameLength == 0 || !TakePlainName(name, NameLength)) {
    TRecordBytes raw(NameLength);  // decoded in place
    if (NameLength != 0) std::memcpy(raw.Data(), name, NameLength);
    DecodeName(raw.Data(), raw.Size());
  }
  CentralRecordOffset = static_cast<uint64_t>(start);
}

void TZipHeaderInfo::TakeCentralExtra(TStream* stream, const uint8_t* extra, uint64_t offset) {
  if (CentralExtraLength != 0) {
    ExtraBlockOffset = offset;
    ExtraBlockLength = CentralExtraLength;
    if (extra != nullptr) {
      TakeExtraFields(extra, CentralExtraLength);
    } else {
      ReadExtraFields(stream, CentralExtraLength);
      SetReadPosition(stream, static_cast<int64_t>(ExtraBlockOffset));
    }
  }
  if (CompressionMethod == kMethodAes) {
    const TAESExtraField* aes = AESExtra();
    EncryptionStrength = aes->Strength <= 3 ? aes->Strength : 0;
    CompressionMethod = aes->ActualMethod;
  }
}

bool TZipHeaderInfo::ReadLocalHeader(TStream* stream) {
  const int64_t start = stream->Position();
  uint8_t fixed[kLocalFixedSize];
  if (ReadUpTo(stream, fixed, kLocalFixedSize) < kLocalFixedSize ||
      Le32(fixed) != LocalSignature) {
    SetReadPosition(stream, start);
    return false;
  }
  TRecordBytes raw(Le16(fixed + 26));
  if (!ReadName(stream, raw)) {
    SetReadPosition(stream, start);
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
  if (FHeld) FHeld->FileComment.clear();
  Matched = false;
  Selected = false;
  TakeName(raw.Data(), raw.Size());
  SetRelativeOffset(start);

  if (LocalExtraLength != 0) {
    const int64_t extra_start = stream->Position();
    ReadExtraFields(stream, LocalExtraLength);
    SetReadPosition(stream, extra_start);
  }
  return true;
}

void TZipHeaderInfo::ReadExtraFields(TStream* stream, uint16_t length) {
  TRecordBytes block(length);
  // Only the bytes really there are parsed: a cut block yields fewer fields, never zeros.
  const size_t end = static_cast<size_t>(ReadUpTo(stream, block.Data(), length));
  TakeExtraFields(block.Data(), end);
}

void TZipHeaderInfo::TakeExtraFields(const uint8_t* b, size_t end) {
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
  take(UncompressedSize32 == kZip64Marker32, 8, &TZip64ExtraField::UncompressedSize, kZip64Marker32);
  take(CompressedSize32 == kZip64Marker32, 8, &TZip64ExtraField::CompressedSize, kZip64Marker32);
  take(RelativeOffset32 == kZip64Marker32, 8, &TZip64ExtraField::RelativeOffset, kZip64Marker32);
  take(DiskNumberStart16 == kZip64Marker16, 4, &TZip64ExtraField::DiskNumberStart, kZip64Marker16);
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

// A value that fits below the marker goes into the 32-bit field; a larger one into the Zip64
// record, with the marker in the field.
void TZipHeaderInfo::SetMarked(uint32_t& field, uint64_t TZip64ExtraField::*member,
                               int64_t value) {
  const uint64_t v = ClampToUnsigned(value);
  if (v < kZip64Marker32) {
    field = static_cast<uint32_t>(v);
  } else {
    Zip64Extra()->*member = v;
    field = kZip64Marker32;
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
  if (value < kZip64Marker16) {
    DiskNumberStart16 = static_cast<uint16_t>(value);
  } else {
    Zip64Extra()->DiskNumberStart = value;
    DiskNumberStart16 = kZip64Marker16;
  }
}

TZip64ExtraField* TZipHeaderInfo::Zip64Extra() {
  THeldParts& held = Held();
  if (!held.Zip64) held.Zip64.emplace();
  return &*held.Zip64;
}

TAESExtraField* TZipHeaderInfo::AESExtra() {
  THeldParts& held = Held();
  if (!held.AES) held.AES.emplace();
  return &*held.AES;
}

TUnicodePathExtraField* TZipHeaderInfo::UnicodePathExtra() {
  THeldParts& held = Held();
  if (!held.UnicodePath) held.UnicodePath.emplace();
  return &*held.UnicodePath;
}

TZipHeaderInfo::THeldParts& TZipHeaderInfo::Held() {
  if (!FHeld) {
    // Noted first, so that a record with held parts is never left out of the home's owners.
    NoteHeldParts();
    try {
      FHeld = std::make_unique<THeldParts>();
    } catch (...) {
      if (FHome != nullptr) FHome->Owners.pop_back();
      throw;
    }
  }
  return *FHeld;
}

void TZipHeaderInfo::NoteHeldParts() {
  if (FHome != nullptr) FHome->Owners.push_back(this);
}

namespace {

// Folder and then file name into `to`; an empty part may have no bytes at all.
void CopyName(char* to, std::string_view folder, std::string_view file) {
  // Usually both parts are the one stored name, split: one copy.
  if (!folder.empty() && folder.data() + folder.size() == file.data()) {
    std::memcpy(to, folder.data(), folder.size() + file.size());
    return;
  }
  if (!folder.empty()) std::memcpy(to, folder.data(), folder.size());
  if (!file.empty()) std::memcpy(to + folder.size(), file.data(), file.size());
}

}  // namespace

TNameArena::~TNameArena() {
  for (char* block : FBlocks) FreeRecordBlock(block);
}

const char* TNameArena::Store(std::string_view folder, std::string_view file) {
  char* at = Reserve(folder.size() + file.size());
  CopyName(at, folder, file);
  return at;
}

char* TNameArena::ReserveInNewBlock(size_t size) {
  constexpr size_t kFirstBlock = size_t{16} << 10;
  constexpr size_t kLargestBlock = size_t{8} << 20;
  // Small blocks for small directories, then whole huge pages growing to 8 MB; always room
  // for the name. What the last block left is not used.
  size_t next = kFirstBlock;
  if (FCapacity >= kRecordHugePage / 8) {
    next = std::max(kRecordHugePage, std::min(FCapacity * 2, kLargestBlock));
  } else if (FCapacity != 0) {
    next = FCapacity * 4;
  }
  size_t bytes = std::max(size, next);
  FBlocks.reserve(FBlocks.size() + 1);
  FFill = static_cast<char*>(AllocateRecordBlock(bytes));
  FBlocks.push_back(FFill);
  FUsed = 0;
  FCapacity = bytes;
  char* at = FFill + FUsed;
  FUsed += size;
  return at;
}

void TZipHeaderInfo::SetName(std::string_view folder, std::string_view file) {
  if (folder == Directory() && file == FileName()) return;
  const size_t size = folder.size() + file.size();
  if (size == 0) {
    FName = "";
  } else if (FHome != nullptr) {
    FName = FHome->Names.Store(folder, file);
  } else {
    THeldParts& held = Held();
    const char* own = held.OwnedName.get();
    // A part that lies in the owned bytes (the name being replaced) must not be overwritten
    // before it is copied.
    auto inside = [&](std::string_view part) {
      return own != nullptr && !part.empty() && std::less_equal<>()(own, part.data()) &&
             std::less<>()(part.data(), own + held.OwnedCapacity);
    };
    if (size <= held.OwnedCapacity && !inside(folder) && !inside(file)) {
      CopyName(held.OwnedName.get(), folder, file);
    } else {
      const auto capacity = static_cast<uint32_t>(std::max<size_t>(size, 32));
      std::unique_ptr<char[]> bytes(new char[capacity]);
      CopyName(bytes.get(), folder, file);
      held.OwnedName = std::move(bytes);
      held.OwnedCapacity = capacity;
    }
    FName = held.OwnedName.get();
  }
  FFolderLength = static_cast<uint32_t>(folder.size());
  FFileLength = static_cast<uint32_t>(file.size());
  NameLength = static_cast<uint16_t>(size);
}

void TZipHeaderInfo::SetFileName(std::string_view text) { SetName(Directory(), text); }

void TZipHeaderInfo::SetDirectory(std::string_view text) {
  if (!text.empty() && text.back() != '\\') {
    const std::string folder = std::string(text) + '\\';
    SetName(folder, FileName());
  } else {
    SetName(text, FileName());
  }
}

const std::string& TZipHeaderInfo::FileComment() const {
  static const std::string kNone;
  return FHeld ? FHeld->FileComment : kNone;
}

void TZipHeaderInfo::SetFileComment(const std::string& text) {
  if (text.empty()) {
    if (FHeld) FHeld->FileComment.clear();
  } else {
    Held().FileComment = text;
  }
  FileCommentLength = static_cast<uint16_t>(text.size());
}

bool TZipHeaderInfo::IsEncrypted() const {
  return (GeneralFlags & 0x0001) != 0 || CompressionMethod == kMethodAes;
}

bool TZipHeaderInfo::HasDecodableMethod() const {
  const uint16_t method = DecodeMethod();
  return method <= 6 || method == 8;
}

uint16_t TZipHeaderInfo::DecodeMethod() const {
  return CompressionMethod == kMethodAes && HasAESExtra() ? FHeld->AES->ActualMethod
                                                         : CompressionMethod;
}
