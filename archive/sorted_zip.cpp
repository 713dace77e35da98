#include "archive/sorted_zip.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <new>
#include <string>
#include <tuple>
#include <utility>

#include "archive/record_blocks.h"
#include "archive/zip_utils.h"

namespace {

template <typename T>
int32_t Sign(T a, T b) {
  return (a > b) - (a < b);
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The DOS stamp as seconds since 30 December 1899; a stamp that is no real date-time counts as
// that day itself (0), as the platform's conversion failure does.
int64_t DosStampSeconds(uint32_t stamp) {
  const int year = 1980 + static_cast<int>(stamp >> 25);
  const int month = static_cast<int>((stamp >> 21) & 0x0F);
  const int day = static_cast<int>((stamp >> 16) & 0x1F);
  const int hour = static_cast<int>((stamp >> 11) & 0x1F);
  const int minute = static_cast<int>((stamp >> 5) & 0x3F);
  const int second = static_cast<int>(stamp & 0x1F) * 2;
  static constexpr int kDaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || hour > 23 || minute > 59 || second > 59) return 0;
  const int month_days = kDaysInMonth[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
  if (day < 1 || day > month_days) return 0;
  // Days from 1 January 1980 to the date, plus the 29,221 days from 30 December 1899.
  int64_t days = 29221;
  for (int y = 1980; y < year; ++y) days += IsLeapYear(y) ? 366 : 365;
  for (int m = 1; m < month; ++m) days += kDaysInMonth[m - 1] + (m == 2 && IsLeapYear(year));
  days += day - 1;
  return days * 86400 + hour * 3600 + minute * 60 + second;
}

// The modes ordered by text, letter case ignored, and their keys.
bool IsTextMode(TZipSortMode mode) {
  return mode == ByName || mode == ByFileName || mode == ByDirectoryName;
}

// Views into the entry's own name bytes: no copies while sorting.
std::string_view TextKey(const TZipHeaderInfo* e, TZipSortMode mode) {
  if (mode == ByFileName) return e->FileName();
  if (mode == ByDirectoryName) return e->Directory();
  return e->PathView();
}

// The key of the modes ordered by number, largest first.
int64_t NumberKey(const TZipHeaderInfo* e, TZipSortMode mode) {
  switch (mode) {
    case ByDate:
      return DosStampSeconds(e->DosDateTime);
    case ByCompressedSize:
      return static_cast<int64_t>(e->GetCompressedSize());
    case ByUnCompressedSize:
      return static_cast<int64_t>(e->GetUncompressedSize());
    case ByRate:
      return CalcPercent(static_cast<int64_t>(e->GetUncompressedSize()),
                         static_cast<int64_t>(e->GetCompressedSize()));
    default:
      return 0;
  }
}

// Whether two entries can compare equal under the mode (the others never return 0).
bool ComparesEqual(TZipSortMode mode) { return IsTextMode(mode) || mode == ByRate; }

constexpr size_t kFirstBlockRecords = 1024;
constexpr size_t kLargestBlockRecords = size_t{1} << 16;

}  // namespace

TEntryStore::~TEntryStore() {
  // Only the records that took memory of their own need their destructor; the others hold
  // nothing beyond the blocks, which go whole.
  for (auto record = FHome.Owners.rbegin(); record != FHome.Owners.rend(); ++record) {
    (*record)->~TZipHeaderInfo();
  }
  for (const TBlock& block : FBlocks) FreeRecordBlock(block.Bytes);
}

bool TEntryStore::Made(const TObject* object) const {
  const auto* at = reinterpret_cast<const unsigned char*>(object);
  // The last blocks are the largest.
  for (auto block = FBlocks.rbegin(); block != FBlocks.rend(); ++block) {
    if (std::less_equal<>()(block->Bytes, at) &&
        std::less<>()(at, block->Bytes + block->Used * sizeof(TZipHeaderInfo))) {
      return true;
    }
  }
  return false;
}

TZipHeaderInfo* TEntryStore::Add() {
  if (FBlocks.empty() || FBlocks.back().Used == FBlocks.back().Capacity) {
    // A small first block for the many small archives; then at least a huge page's worth.
    const size_t huge_page_records =
        (kRecordHugePage + sizeof(TZipHeaderInfo) - 1) / sizeof(TZipHeaderInfo);
    const size_t records =
        FBlocks.empty() ? kFirstBlockRecords
                        : std::max(huge_page_records,
                                   std::min(FBlocks.back().Capacity * 2, kLargestBlockRecords));
    FBlocks.reserve(FBlocks.size() + 1);
    size_t bytes = records * sizeof(TZipHeaderInfo);
    void* memory = AllocateRecordBlock(bytes);
    FBlocks.push_back({static_cast<unsigned char*>(memory), bytes / sizeof(TZipHeaderInfo), 0});
  }
  TBlock& block = FBlocks.back();
  auto* record = new (block.Bytes + block.Used * sizeof(TZipHeaderInfo)) TZipHeaderInfo();
  record->UseRecordHome(&FHome);
  ++block.Used;
  return record;
}

void TEntryStore::RemoveLast() {
  // The last record made lies in the last block that holds any: blocks fill in order, and one
  // emptied again is filled before a new one is made.
  for (auto block = FBlocks.rbegin(); block != FBlocks.rend(); ++block) {
    if (block->Used == 0) continue;
    --block->Used;
    auto* record =
        reinterpret_cast<TZipHeaderInfo*>(block->Bytes + block->Used * sizeof(TZipHeaderInfo));
    if (record->HoldsMemory()) {
      // Usually the record noted last: the one made last is the one given back.
      std::vector<TZipHeaderInfo*>& owners = FHome.Owners;
      const auto at = std::find(owners.rbegin(), owners.rend(), record);
      if (at != owners.rend()) owners.erase(std::next(at).base());
    }
    record->~TZipHeaderInfo();
    return;
  }
}

TSortedZip::TSortedZip(uint8_t duplicates) : TSortedObjectList(duplicates) {}

// The items are freed here, where FreeItem still tells the store's records from heap items
// (the base destructor would delete them all); the store's go with the store.
TSortedZip::~TSortedZip() {
  if (!FStore || !OwnsItems()) return;
  // The store's records go with the store, unvisited; only items from elsewhere are deleted.
  TObject* const* items = Items();
  for (int32_t i = 0; i < Count(); ++i) {
    if (!FStore->Made(items[i])) delete items[i];
  }
  Clear();
}

TZipHeaderInfo* TSortedZip::NewRecord() {
  if (!FStore) FStore = std::make_unique<TEntryStore>();
  return FStore->Add();
}

void TSortedZip::DiscardLastRecord() {
  if (FStore) FStore->RemoveLast();
}

void TSortedZip::FreeItem(TObject* item) {
  if (FStore && FStore->Made(item)) return;  // freed with the store
  TSortedObjectList::FreeItem(item);
}

int32_t TSortedZip::Add(TObject* item) {
  const int32_t index = TSortedObjectList::Add(item);
  if (!HasZip64Entries && static_cast<TZipHeaderInfo*>(item)->HasZip64Extra()) {
    HasZip64Entries = true;
  }
  return index;
}

int32_t TSortedZip::ScanForPath(std::string_view path) const {
  TObject* const* items = Items();
  // Paths of one folder share their start: the last eight bytes tell most apart at once.
  const size_t size = path.size();
  uint64_t tail = 0;
  if (size >= 8) std::memcpy(&tail, path.data() + size - 8, 8);
  for (int32_t i = 0; i < Count(); ++i) {
    const std::string_view held = static_cast<const TZipHeaderInfo*>(items[i])->PathView();
    if (held.size() != size) continue;
    if (size >= 8) {
      uint64_t held_tail;
      std::memcpy(&held_tail, held.data() + size - 8, 8);
      if (held_tail != tail) continue;
    }
    if (held == path) return i;
  }
  return -1;
}

void TSortedZip::AppendInOrder(TZipHeaderInfo* entry) {
  TObjectList::Add(entry);
  if (entry->HasZip64Extra()) HasZip64Entries = true;
}

void TSortedZip::AppendAllInOrder(TObject* const* records, size_t count, bool any_zip64) {
  const int64_t room = static_cast<int64_t>(Count()) + static_cast<int64_t>(count);
  if (room > Capacity() && room <= kMaxObjectListSize) SetCapacity(static_cast<int32_t>(room));
  for (size_t i = 0; i < count; ++i) TObjectList::Add(records[i]);
  if (any_zip64) HasZip64Entries = true;
}

void TDirectoryRecords::Reserve(size_t expected) {
  if (expected > FCapacity) Grow(expected);
}

void TDirectoryRecords::Grow(size_t capacity) {
  auto records = std::make_unique_for_overwrite<TObject*[]>(capacity);
  std::copy_n(FRecords.get(), FCount, records.get());
  FRecords = std::move(records);
  FCapacity = capacity;
}

TZipHeaderInfo& TDirectoryRecords::Add(TZipHeaderInfo* record) {
  const uint32_t disk = record->GetDiskNumberStart();
  const uint64_t offset = record->GetRelativeOffset();
  if (FCount != 0 && (disk < FLastDisk || (disk == FLastDisk && offset <= FLastOffset))) {
    FAscending = false;
  }
  FLastDisk = disk;
  FLastOffset = offset;
  if (record->HasZip64Extra()) FAnyZip64 = true;
  if (FCount == FCapacity) Grow(std::max<size_t>(16, FCapacity * 2));
  FRecords[FCount++] = record;
  FPending = -1;
  return *record;
}

void TDirectoryRecords::NotePendingExtra() {
  FPending = FCount == 0 ? -1 : static_cast<int64_t>(FCount) - 1;
}

uint16_t TDirectoryRecords::DropPendingExtra() {
  if (FPending < 0) return 0;
  TZipHeaderInfo& record = *Record(static_cast<size_t>(FPending));
  FPending = -1;
  return std::exchange(record.CentralExtraLength, uint16_t{0});
}

void TDirectoryRecords::Clear() {
  FRecords.reset();
  FCount = 0;
  FCapacity = 0;
  FPending = -1;
  FAscending = true;
  FAnyZip64 = false;
  FLastDisk = 0;
  FLastOffset = 0;
}

bool TDirectoryRecords::SortByArchivePosition() {
  // Most directories list their records in archive order already.
  if (FAscending) return false;
  // The keys Compare uses under ByNone, taken once per record rather than per comparison; the
  // directory order breaks ties, which makes the order stable.
  using TKey = std::tuple<uint32_t, uint64_t, size_t>;  // disk, offset, directory order
  std::vector<TKey> keys;
  keys.reserve(FCount);
  for (size_t i = 0; i < FCount; ++i) {
    keys.emplace_back(Record(i)->GetDiskNumberStart(), Record(i)->GetRelativeOffset(), i);
  }
  std::sort(keys.begin(), keys.end());
  auto ordered = std::make_unique_for_overwrite<TObject*[]>(FCapacity);
  bool shared = false;
  for (size_t i = 0; i < keys.size(); ++i) {
    ordered[i] = FRecords[std::get<2>(keys[i])];
    if (i > 0 && std::get<0>(keys[i - 1]) == std::get<0>(keys[i]) &&
        std::get<1>(keys[i - 1]) == std::get<1>(keys[i])) {
      shared = true;
    }
  }
  FRecords = std::move(ordered);
  FPending = -1;
  FAscending = !shared;
  return shared;
}

void TDirectoryRecords::MoveInto(TSortedZip& list) {
  // The list ends with the capacity the copy would give it: exactly the records.
  const bool whole = FCount != 0 && FCount == FCapacity &&
                     FCount <= static_cast<size_t>(kMaxObjectListSize) &&
                     static_cast<size_t>(list.Capacity()) <= FCount;
  if (list.Count() == 0 && whole) {
    list.AdoptItems(std::move(FRecords), static_cast<int32_t>(FCount));
    if (FAnyZip64) list.HasZip64Entries = true;
  } else {
    list.AppendAllInOrder(FRecords.get(), FCount, FAnyZip64);
  }
  Clear();
}

void TSortedZip::AppendSortedView(const TSortedZip& entries) {
  const int32_t n = entries.Count();
  std::vector<TZipHeaderInfo*> order(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) order[static_cast<size_t>(i)] = entries.Entry(i);
  // A sorted insert puts an entry before the held entries equal to it: the modes that can
  // compare equal end with equal entries in reverse archive order. The others never compare
  // equal, and keep archive order among equal values.
  const TZipSortMode mode = ListSortMode;
  if (ComparesEqual(mode)) std::reverse(order.begin(), order.end());
  // The keys Compare uses, taken once per entry rather than per comparison.
  if (IsTextMode(mode)) {
    std::vector<std::pair<std::string_view, TZipHeaderInfo*>> keyed;
    keyed.reserve(order.size());
    for (TZipHeaderInfo* e : order) keyed.emplace_back(TextKey(e, mode), e);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
      return ZipCompareText(a.first, b.first) < 0;
    });
    for (size_t i = 0; i < keyed.size(); ++i) order[i] = keyed[i].second;
  } else if (mode != ByNone) {
    std::vector<std::pair<int64_t, TZipHeaderInfo*>> keyed;
    keyed.reserve(order.size());
    for (TZipHeaderInfo* e : order) keyed.emplace_back(NumberKey(e, mode), e);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (size_t i = 0; i < keyed.size(); ++i) order[i] = keyed[i].second;
  }
  if (static_cast<int64_t>(Count()) + n > Capacity()) SetCapacity(Count() + n);
  for (TZipHeaderInfo* e : order) AppendInOrder(e);
}

int32_t TSortedZip::Compare(TObject* held_object, TObject* sought_object) {
  const auto* held = static_cast<const TZipHeaderInfo*>(held_object);
  const auto* sought = static_cast<const TZipHeaderInfo*>(sought_object);
  const TZipSortMode mode = ListSortMode;
  if (IsTextMode(mode)) return Sign(ZipCompareText(TextKey(held, mode), TextKey(sought, mode)), 0);
  if (mode == ByRate) return Sign(NumberKey(sought, mode), NumberKey(held, mode));
  // Largest first, and never equal: entries with the same value keep their insertion order.
  if (mode != ByNone) return NumberKey(sought, mode) > NumberKey(held, mode) ? 1 : -1;
  if (held->GetDiskNumberStart() != sought->GetDiskNumberStart()) {
    return Sign(held->GetDiskNumberStart(), sought->GetDiskNumberStart());
  }
  return Sign(held->GetRelativeOffset(), sought->GetRelativeOffset());
}
