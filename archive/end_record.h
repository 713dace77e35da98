// The end-of-central-directory record of an archive, with its Zip64 end record and locator.
//
//   TEndCentral end;
//   if (end.FindEndRecord(&archive)) {
//     archive.SetPosition(static_cast<int64_t>(end.GetCentralOffset()));  // Zip64 value if marked
//     uint64_t count = end.GetTotalEntries();
//   }
//
// The values are the archive's own and untrusted; FindEndRecord only guarantees that what it
// read lay inside the stream.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/rtl/classes.h"
#include "platform/rtl/streams.h"

// The first 56 bytes of a Zip64 end record, as stored.
struct TZip64EndRecord {
  uint32_t Signature = 0x06064b50;
  uint64_t RecordSize = 44;
  uint16_t VersionMadeBy = 45;
  uint16_t VersionNeeded = 45;
  uint32_t ThisDisk = 0;
  uint32_t StartDisk = 0;
  uint64_t EntriesThisDisk = 0;
  uint64_t TotalEntries = 0;
  uint64_t CentralSize = 0;
  uint64_t CentralOffset = 0;
};

// The 20-byte locator right before the end record.
struct TZip64EndLocator {
  uint32_t Signature = 0x07064b50;
  uint32_t Zip64EndDisk = 0;
  uint64_t Zip64EndOffset = 0;
  uint32_t TotalDisks = 1;
};

class TEndCentral : public TPersistent {
 public:
  TEndCentral();
  ~TEndCentral() override;
  TEndCentral(const TEndCentral&) = delete;
  TEndCentral& operator=(const TEndCentral&) = delete;

  // Creation values, no Zip64 records.
  void Clear();
  // Copies the end record's eight fields, the loaded comment and CommentPosition; any other
  // source or target raises EConvertError.
  void Assign(const TPersistent* source) override;

  // Finds the end record in the last 65,557 bytes and fills this object from a cleared state,
  // with the Zip64 locator and end record when present. An empty stream is an empty archive
  // (true); a stream of 1-21 bytes, a short read or no signature gives false.
  bool FindEndRecord(TStream* stream);

  uint32_t GetThisDisk() const;
  uint32_t GetStartDisk() const;
  uint64_t GetTotalEntries() const;
  uint64_t GetCentralOffset() const;
  void SetThisDisk(uint32_t value);
  void SetTotalEntries(int64_t value);
  void SetCentralOffset(int64_t value);

  // Created with their creation values on first use.
  TZip64EndRecord* Zip64End();
  TZip64EndLocator* Zip64Locator();
  bool HasZip64End() const { return FZip64End != nullptr; }
  bool HasZip64Locator() const { return FZip64Locator != nullptr; }

  bool HasComment() const { return ZipCommentLength != 0; }
  const std::string& ZipComment() const { return FZipComment; }
  // Sets the text and its length; Modified is the caller's to set.
  void SetZipComment(const std::string& text);

  uint32_t Signature;          // EndSignature
  uint16_t ThisDisk16 = 0;     // 0xFFFF: in the Zip64 end record
  uint16_t StartDisk16 = 0;    // 0xFFFF: in the Zip64 end record
  uint16_t EntriesThisDisk = 0;
  uint16_t TotalEntries16 = 0;     // 0xFFFF: in the Zip64 end record
  uint32_t CentralSize = 0;
  uint32_t CentralOffset32 = 0;    // 0xFFFFFFFF: in the Zip64 end record
  uint16_t ZipCommentLength = 0;
  uint64_t CommentPosition = 0;    // archive position of the comment's first byte
  bool Modified = false;           // a comment was set through the reader since the last read

 protected:
  void AssignTo(TPersistent* dest) const override;

 private:
  std::string FZipComment;
  std::unique_ptr<TZip64EndRecord> FZip64End;
  std::unique_ptr<TZip64EndLocator> FZip64Locator;
};
