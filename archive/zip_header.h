// One archive entry as the reader knows it, and the per-entry record formats it reads.
//
//   TZipHeaderInfo entry;
//   entry.OEMConvert = oemAlways;
//   TStream* stream = &archive;                 // positioned at a central directory record
//   if (entry.ReadCentralHeader(stream, nullptr)) {
//     // stream now stands at the record's extra block
//     uint64_t size = entry.GetUncompressedSize();   // Zip64 value when the field holds 0xFFFFFFFF
//     std::string path = entry.Path();   // Directory() + FileName(): "docs\img\a.png", UTF-8
//   }
//
// Every value here comes from the archive and is untrusted: the readers check each length
// against the bytes really there, and return false (stream set back) for a record they cannot use.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "archive/record_bytes.h"
#include "platform/rtl/classes.h"
#include "platform/rtl/streams.h"

// Record signatures.
constexpr uint32_t CentralSignature = 0x02014b50;       // "PK\1\2"
constexpr uint32_t LocalSignature = 0x04034b50;         // "PK\3\4"
constexpr uint32_t EndSignature = 0x06054b50;           // "PK\5\6"
constexpr uint32_t Zip64EndSignature = 0x06064b50;      // "PK\6\6", written only
constexpr uint32_t Zip64LocatorSignature = 0x07064b50;  // "PK\6\7"
inline constexpr uint8_t LocalSignatureBytes[4] = {0x50, 0x4b, 0x03, 0x04};  // lowest byte first
constexpr uint8_t EndSignatureFirstByte = 0x50;         // lowest byte of EndSignature

// Whether a name without the UTF-8 flag is first tried as OEM text.
enum TOEMConvert : uint8_t { oemAlways, oemNever, oemFlexible };

// Extra field 0x0001: the 64-bit values behind the 0xFFFFFFFF / 0xFFFF markers.
struct TZip64ExtraField {
  uint16_t ExtraTag = 1;
  uint16_t ExtraSize = 0;  // not filled when read
  uint64_t UncompressedSize = 0;
  uint64_t CompressedSize = 0;
  uint64_t RelativeOffset = 0;
  uint32_t DiskNumberStart = 0;
};

// Extra field 0x9901, the eleven bytes as stored.
struct TAESExtraField {
  uint16_t ExtraTag = 0x9901;
  uint16_t ExtraSize = 7;
  uint16_t VendorVersion = 1;  // 1 = AE-1, 2 = AE-2
  char VendorId[2] = {'A', 'E'};
  uint8_t Strength = 0;        // 1, 2, 3 = 128-, 192-, 256-bit key
  uint16_t ActualMethod = 0;   // method of the data under the encryption
};

// Extra field 0x7075 without its name, which replaces the entry's name when read.
struct TUnicodePathExtraField {
  uint16_t ExtraTag = 0x7075;
  uint16_t ExtraSize = 0;
  uint8_t Version = 1;
  uint32_t NameCrc32 = 0;
};

class TZipHeaderInfo;

// Bytes of entry names, kept in blocks that grow with the directory and are freed together:
// the names of a directory's entries cost a few allocations, not one per name. It hands out
// bytes and knows nothing of who uses them.
class TNameArena {
 public:
  TNameArena() = default;
  ~TNameArena();
  TNameArena(const TNameArena&) = delete;
  TNameArena& operator=(const TNameArena&) = delete;
  // A copy of the folder and then the file name, as one run of bytes that lives as the arena.
  const char* Store(std::string_view folder, std::string_view file);
  // Room for `size` bytes that the caller fills; GiveBack(size) right after returns it unused.
  char* Reserve(size_t size) {
    if (size > FCapacity - FUsed) return ReserveInNewBlock(size);
    char* at = FFill + FUsed;
    FUsed += size;
    return at;
  }
  void GiveBack(size_t size) { FUsed -= size; }

 private:
  char* ReserveInNewBlock(size_t size);
  std::vector<char*> FBlocks;
  char* FFill = nullptr;  // the block names go into
  size_t FCapacity = 0;
  size_t FUsed = 0;
};

// What the records of one store share: the arena of their names, and the records that took
// memory of their own (held parts), in the order they took it. Kept by the store, which
// destroys exactly those records one by one and frees the others with their blocks: a record
// without held parts is plain bytes (TZipRecordFields).
struct TRecordHome {
  TNameArena Names;
  std::vector<TZipHeaderInfo*> Owners;
};

// Called when a central record runs past the end of a disk: closes it, opens the next disk and
// leaves that stream, at its start, in `stream`; returns it as well.
using TNextDiskCallback = std::function<TStream*(TZipHeaderInfo* entry, TStream*& stream)>;

// The fields of an entry record, and where its name lies: plain values that own nothing, so
// that a record whose held parts were never made needs no destructor (TEntryStore frees such
// records with their blocks, unvisited).
struct TZipRecordFields {
  uint16_t VersionMadeBy = 45;  // high byte: host system
  uint16_t VersionNeeded = 20;
  uint16_t GeneralFlags = 0;    // bit 0 encrypted, 1-2 implode options, 3 descriptor, 11 UTF-8
  uint16_t CompressionMethod = 8;  // 0 stored, 1 shrunk, 2-5 reduced, 6 imploded, 8 deflated
  // (The fields are ordered to leave no gaps: a directory holds one record per entry.)
  uint32_t DosDateTime = 0;     // after RepairDosDateTime
  uint32_t Crc32 = 0xFFFFFFFF;
  uint32_t CompressedSize32 = 0;
  uint32_t UncompressedSize32 = 0;
  uint16_t NameLength = 0;
  uint16_t CentralExtraLength = 0;
  uint16_t LocalExtraLength = 0;
  uint16_t FileCommentLength = 0;
  uint16_t DiskNumberStart16 = 0;
  uint16_t InternalAttributes = 1;
  uint32_t ExternalAttributes = 0x20;
  uint32_t RelativeOffset32 = 0;
  uint16_t ExtraBlockLength = 0;
  uint16_t Zip64FieldLength = 0;
  uint64_t CentralRecordOffset = 0;  // 0 for an entry built from a local header
  uint8_t EncryptionStrength = 0;    // 1-3 for AES, 0 otherwise
  bool Matched = false;
  bool FileOK = false;
  bool Selected = false;
  TOEMConvert OEMConvert = oemNever;
  uint64_t ExtraBlockOffset = 0;

 protected:
  // The name: FFolderLength bytes of folder, then FFileLength of file name, in the home's
  // arena when the record has one, else in the held parts' OwnedName.
  const char* FName = "";
  uint32_t FFolderLength = 0;
  uint32_t FFileLength = 0;
  TRecordHome* FHome = nullptr;
};
static_assert(std::is_trivially_destructible_v<TZipRecordFields>,
              "a store frees records without held parts unvisited");

class TZipHeaderInfo : public TPersistent, public TZipRecordFields {
 public:
  TZipHeaderInfo();
  ~TZipHeaderInfo() override;
  TZipHeaderInfo(const TZipHeaderInfo&) = delete;
  TZipHeaderInfo& operator=(const TZipHeaderInfo&) = delete;

  // Creation values for every field except EncryptionStrength, the AES and Unicode-path records
  // and ExtraBlockOffset/ExtraBlockLength/Zip64FieldLength; releases the Zip64 record.
  void Clear();
  // Copies another entry record; any other source raises EConvertError. The target ends with
  // exactly the AES and Zip64 records the source has, as copies of its own.
  void Assign(const TPersistent* source) override;

  // One central record at the stream position. True: entry filled, stream at the record's extra
  // block. False: stream (the one `stream` now holds) set back to where the read began.
  bool ReadCentralHeader(TStream*& stream, const TNextDiskCallback& next_disk);
  // One local header. True: stream right after the name. False: stream set back.
  bool ReadLocalHeader(TStream* stream);
  // Reads `length` bytes of extra block and takes the Zip64, AES and Unicode-path fields.
  void ReadExtraFields(TStream* stream, uint16_t length);

  // The OEM step of name decoding: true and `name` in UTF-8 when it applies and round-trips.
  bool ConvertOEMName(std::string& name) const;

  // Asked of every record while a directory is ordered and sorted: inline.
  uint64_t GetCompressedSize() const {
    const TZip64ExtraField* zip64 = Zip64Record();
    return CompressedSize32 == kZip64Marker32 && zip64 ? zip64->CompressedSize : CompressedSize32;
  }
  uint64_t GetUncompressedSize() const {
    const TZip64ExtraField* zip64 = Zip64Record();
    return UncompressedSize32 == kZip64Marker32 && zip64 ? zip64->UncompressedSize
                                                     : UncompressedSize32;
  }
  uint64_t GetRelativeOffset() const {
    const TZip64ExtraField* zip64 = Zip64Record();
    return RelativeOffset32 == kZip64Marker32 && zip64 ? zip64->RelativeOffset : RelativeOffset32;
  }
  uint32_t GetDiskNumberStart() const {
    const TZip64ExtraField* zip64 = Zip64Record();
    return DiskNumberStart16 == kZip64Marker16 && zip64 ? zip64->DiskNumberStart : DiskNumberStart16;
  }
  void SetCompressedSize(int64_t value);
  void SetUncompressedSize(int64_t value);
  void SetRelativeOffset(int64_t value);
  void SetDiskNumberStart(uint32_t value);

  // Created with their creation values on first use; owned by the entry.
  TZip64ExtraField* Zip64Extra();
  TAESExtraField* AESExtra();
  TUnicodePathExtraField* UnicodePathExtra();
  bool HasZip64Extra() const { return Zip64Record() != nullptr; }
  bool HasAESExtra() const { return FHeld != nullptr && FHeld->AES.has_value(); }
  bool HasUnicodePathExtra() const { return FHeld != nullptr && FHeld->UnicodePath.has_value(); }

  std::string_view FileName() const { return {FName + FFolderLength, FFileLength}; }
  // Ends in "\" when not empty.
  std::string_view Directory() const { return {FName, FFolderLength}; }
  // Directory() + FileName().
  std::string_view PathView() const { return {FName, FFolderLength + FFileLength}; }
  std::string Path() const { return std::string(PathView()); }
  const std::string& FileComment() const;
  void SetFileName(std::string_view text);
  void SetDirectory(std::string_view text);
  // From now on the entry keeps its name in the home's arena and notes itself among the
  // home's owners when it takes memory of its own; the home must outlive it (a store's records
  // are destroyed by the store). Without a home the entry owns its name.
  void UseRecordHome(TRecordHome* home) {
    FHome = home;
    if (FHeld) NoteHeldParts();
  }
  // Whether the record took memory of its own (held parts), which its destructor frees.
  bool HoldsMemory() const { return FHeld != nullptr; }
  void SetFileComment(const std::string& text);

  bool HasComment() const { return FileCommentLength != 0; }
  bool IsEncrypted() const;
  uint16_t DecodeMethod() const;
  // Whether the reader has a decoder for DecodeMethod (stored, shrunk, reduced, imploded,
  // deflated).
  bool HasDecodableMethod() const;
  bool HasDataDescriptor() const { return (GeneralFlags & 0x0008) != 0; }


 protected:
  void AssignTo(TPersistent* dest) const override;

 private:
  // Decodes the stored name bytes (changed in place) into FileName and Directory.
  void TakeName(uint8_t* raw, size_t length);
  // TakeName without trying TakePlainName first.
  void DecodeName(uint8_t* raw, size_t length);
  // The fields and the name of a central record whose fixed part and name lie at `record`,
  // read from archive position `start`.
  void TakeCentralRecord(const uint8_t* record, int64_t start);
  // The extra block of the record just taken, which begins at archive position `offset`: from
  // `extra` when it holds the whole block, else read from the stream, which stands at the
  // block and is set back there. Then the AES method and strength.
  void TakeCentralExtra(TStream* stream, const uint8_t* extra, uint64_t offset);
  // The fields of `end` bytes of extra block.
  void TakeExtraFields(const uint8_t* block, size_t end);
  // The usual name of an arena's record, plain ASCII with a single separator before the file
  // name (or none), copied into the arena with "/" made "\" in one pass; false, with nothing
  // changed, for any other.
  bool TakePlainName(const uint8_t* raw, size_t length);
  void TakeSplitName(std::string_view name);
  void TakeZip64Field(const uint8_t* data, uint16_t size);
  void TakeUnicodePathField(const uint8_t* data, uint16_t size);
  void TakeAesField(const uint8_t* data, uint16_t size);
  void SetMarked(uint32_t& field, uint64_t TZip64ExtraField::*member, int64_t value);
  void CopyRecordsFrom(const TZipHeaderInfo& source);

  // What most entries never have, in one block made on first use, so that the many entries
  // without any stay small: the extension records (each created on first use), a loaded
  // comment, and the name bytes of an entry outside an arena.
  struct THeldParts {
    std::optional<TZip64ExtraField> Zip64;
    std::optional<TAESExtraField> AES;
    std::optional<TUnicodePathExtraField> UnicodePath;
    std::string FileComment;  // empty: none loaded
    std::unique_ptr<char[]> OwnedName;
    uint32_t OwnedCapacity = 0;
  };
  // Made on first use; an arena's record is then noted as needing its destructor.
  THeldParts& Held();
  void NoteHeldParts();
  const TZip64ExtraField* Zip64Record() const {
    return FHeld != nullptr && FHeld->Zip64 ? &*FHeld->Zip64 : nullptr;
  }

  // Folder and file name as one run of bytes, replaced as a whole.
  void SetName(std::string_view folder, std::string_view file);

  // The only member beside the plain fields (checked below).
  std::unique_ptr<THeldParts> FHeld;
};
// A record is its plain fields and its held parts, nothing else that a destructor would have to
// end: a member added anywhere else breaks this.
static_assert(sizeof(TPersistent) == sizeof(void*), "the base holds nothing to destroy");
static_assert(sizeof(TZipHeaderInfo) ==
              sizeof(TPersistent) + sizeof(TZipRecordFields) + sizeof(std::unique_ptr<char>));

// The UTF-8 step of name decoding, strict: the bytes unchanged when they are well-formed UTF-8
// without NUL, overlong forms or surrogates; an empty string otherwise.
std::string Utf8NameToAnsi(const std::string& bytes);
