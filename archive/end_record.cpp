// The end-of-central-directory search. The record sits in the last 22 + 65,535 bytes (its fixed
// part and the longest comment it can announce); the scan runs backwards from the last place a
// whole record fits. Archive comments may contain the signature too, so a candidate whose comment
// ends exactly at the end of the file is preferred over one found nearer the end.
#include "archive/end_record.h"

#include <vector>

#include "archive/record_bytes.h"
#include "archive/zip_header.h"

namespace {

constexpr int64_t kEndRecordSize = 22;
constexpr int64_t kSearchWindow = kEndRecordSize + 65535;
constexpr int64_t kLocatorSize = 20;
constexpr int32_t kZip64EndSize = 56;

// Offset of the end record in the window, or -1.
int64_t FindCandidate(const std::vector<uint8_t>& window) {
  const int64_t size = static_cast<int64_t>(window.size());
  int64_t first = -1;
  for (int64_t i = size - kEndRecordSize; i >= 0; --i) {
    const uint8_t* p = window.data() + i;
    // The start index leaves 22 bytes from p, so the signature and the length at p + 20 lie inside
    // the window. The one-byte test spares most positions the full comparison.
    if (p[0] != EndSignatureFirstByte || Le32(p) != EndSignature) continue;
    // In a window of 100 bytes, a candidate at 70 with a comment length of 8 gives 70 + 22 + 8 =
    // 100 and wins at once.
    if (i + kEndRecordSize + Le16(p + 20) == size) return i;  // its comment ends the file
    // Only the candidate nearest the end is remembered, as the fallback when no comment length
    // fits, for instance when extra bytes follow the archive.
    if (first < 0) first = i;
  }
  return first;
}

}  // namespace

TEndCentral::TEndCentral() { Clear(); }

TEndCentral::~TEndCentral() = default;

// Leaves the state of an empty, single-disk archive. The Zip64 records must go too, or a marked
// field read later would pick up the previous archive's values.
void TEndCentral::Clear() {
  Signature = EndSignature;
  ThisDisk16 = 0;
  StartDisk16 = 0;
  EntriesThisDisk = 0;
  TotalEntries16 = 0;
  CentralSize = 0;
  CentralOffset32 = 0;
  ZipCommentLength = 0;
  FZipComment.clear();
  CommentPosition = 0;
  Modified = false;
  FZip64End.reset();
  FZip64Locator.reset();
}

void TEndCentral::Assign(const TPersistent* source) {
  const auto* src = dynamic_cast<const TEndCentral*>(source);
  if (src == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  if (src == this) return;
  Signature = src->Signature;
  ThisDisk16 = src->ThisDisk16;
  StartDisk16 = src->StartDisk16;
  EntriesThisDisk = src->EntriesThisDisk;
  TotalEntries16 = src->TotalEntries16;
  CentralSize = src->CentralSize;
  CentralOffset32 = src->CentralOffset32;
  ZipCommentLength = src->ZipCommentLength;
  // After FindEndRecord the length is known but the text is not loaded. SetZipComment would then
  // reset the length to 0, so the length copied above stands when there is no text.
  if (src->ZipCommentLength != 0 && !src->FZipComment.empty()) {
    SetZipComment(src->FZipComment);
  } else {
    FZipComment.clear();
  }
  CommentPosition = src->CommentPosition;
  // The marked fields mean nothing without the source's Zip64 values.
  FZip64End = src->FZip64End ? std::make_unique<TZip64EndRecord>(*src->FZip64End) : nullptr;
  FZip64Locator =
      src->FZip64Locator ? std::make_unique<TZip64EndLocator>(*src->FZip64Locator) : nullptr;
}

void TEndCentral::AssignTo(TPersistent* dest) const {
  auto* target = dynamic_cast<TEndCentral*>(dest);
  if (target == nullptr) {
    TPersistent::AssignTo(dest);
    return;
  }
  target->Assign(this);
}

// An empty stream counts as success and leaves the cleared record; 1 to 21 bytes, a short read or
// no signature give false. The stream position is moved, and the comment's length and position are
// noted without reading its text.
bool TEndCentral::FindEndRecord(TStream* stream) {
  Clear();  // nothing of an earlier archive survives a new search
  const int64_t size = stream->Size();
  if (size < kEndRecordSize) return size == 0;

  const int64_t window_size = size < kSearchWindow ? size : kSearchWindow;
  std::vector<uint8_t> window(static_cast<size_t>(window_size));
  stream->SetPosition(size - window_size);
  if (ReadUpTo(stream, window.data(), static_cast<int32_t>(window_size)) < window_size) {
    return false;
  }
  const int64_t i = FindCandidate(window);
  if (i < 0) return false;

  const uint8_t* p = window.data() + i;
  ThisDisk16 = Le16(p + 4);
  StartDisk16 = Le16(p + 6);
  EntriesThisDisk = Le16(p + 8);
  TotalEntries16 = Le16(p + 10);
  CentralSize = Le32(p + 12);
  CentralOffset32 = Le32(p + 16);
  ZipCommentLength = Le16(p + 20);
  // Turns the window index into a stream offset: with 100,000 bytes the window starts at 34,443,
  // so a record at index 65,535 gives 34,443 + 65,535 + 22 = 100,000.
  CommentPosition = static_cast<uint64_t>(size - window_size + i + kEndRecordSize);

  // The locator is looked for directly before the end record; the index test keeps the 20 bytes in
  // front of p inside the window.
  if (i >= kLocatorSize && Le32(p - kLocatorSize) == Zip64LocatorSignature) {
    const uint8_t* l = p - kLocatorSize;
    TZip64EndLocator* locator = Zip64Locator();
    locator->Signature = Le32(l);
    locator->Zip64EndDisk = Le32(l + 4);
    locator->Zip64EndOffset = Le64(l + 8);
    locator->TotalDisks = Le32(l + 16);
    // The Zip64 end record is read only when all of it lies inside the stream.
    const uint64_t offset = locator->Zip64EndOffset;
    uint8_t r[kZip64EndSize];
    // Testing the size first keeps the subtraction from wrapping, and subtracting from the size
    // avoids an overflow that offset + 56 could cause. In a stream of 1,000 bytes the highest
    // accepted offset is 944.
    if (static_cast<uint64_t>(size) >= kZip64EndSize &&
        offset <= static_cast<uint64_t>(size) - kZip64EndSize) {
      stream->SetPosition(static_cast<int64_t>(offset));
      if (ReadUpTo(stream, r, kZip64EndSize) == kZip64EndSize) {
        // Created only after a full read, so without one the getters fall back to the end record's
        // own fields.
        TZip64EndRecord* z = Zip64End();
        z->Signature = Le32(r);
        z->RecordSize = Le64(r + 4);
        z->VersionMadeBy = Le16(r + 12);
        z->VersionNeeded = Le16(r + 14);
        z->ThisDisk = Le32(r + 16);
        z->StartDisk = Le32(r + 20);
        z->EntriesThisDisk = Le64(r + 24);
        z->TotalEntries = Le64(r + 32);
        z->CentralSize = Le64(r + 40);
        z->CentralOffset = Le64(r + 48);
      }
    }
  }
  return true;
}

uint32_t TEndCentral::GetThisDisk() const {
  return ThisDisk16 == kZip64Marker16 && FZip64End ? FZip64End->ThisDisk : ThisDisk16;
}

uint32_t TEndCentral::GetStartDisk() const {
  return StartDisk16 == kZip64Marker16 && FZip64End ? FZip64End->StartDisk : StartDisk16;
}

uint64_t TEndCentral::GetTotalEntries() const {
  return TotalEntries16 == kZip64Marker16 && FZip64End ? FZip64End->TotalEntries : TotalEntries16;
}

uint64_t TEndCentral::GetCentralOffset() const {
  return CentralOffset32 == kZip64Marker32 && FZip64End ? FZip64End->CentralOffset : CentralOffset32;
}

void TEndCentral::SetThisDisk(uint32_t value) {
  if (value < kZip64Marker16) {
    ThisDisk16 = static_cast<uint16_t>(value);
  } else {
    Zip64End()->ThisDisk = value;
    ThisDisk16 = kZip64Marker16;
  }
}

void TEndCentral::SetTotalEntries(int64_t value) {
  const uint64_t v = ClampToUnsigned(value);
  if (v < kZip64Marker16) {
    TotalEntries16 = static_cast<uint16_t>(v);
    if (FZip64End) FZip64End->TotalEntries = v;
  } else {
    Zip64End()->TotalEntries = v;
    TotalEntries16 = kZip64Marker16;
  }
}

void TEndCentral::SetCentralOffset(int64_t value) {
  const uint64_t v = ClampToUnsigned(value);
  if (v < kZip64Marker32) {
    CentralOffset32 = static_cast<uint32_t>(v);
  } else {
    Zip64End()->CentralOffset = v;
    CentralOffset32 = kZip64Marker32;
  }
}

// Created on first use and owned by this object; Clear and Assign destroy it, so the pointer must
// not be kept across them.
TZip64EndRecord* TEndCentral::Zip64End() {
  if (!FZip64End) FZip64End = std::make_unique<TZip64EndRecord>();
  return FZip64End.get();
}

TZip64EndLocator* TEndCentral::Zip64Locator() {
  if (!FZip64Locator) FZip64Locator = std::make_unique<TZip64EndLocator>();
  return FZip64Locator.get();
}

void TEndCentral::SetZipComment(const std::string& text) {
  FZipComment = text;
  ZipCommentLength = static_cast<uint16_t>(text.size());
}
