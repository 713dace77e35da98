// The entry list of the archive reader: entry records kept in the order of a sort mode.
//
//   TSortedZip entries(dupError);          // archive order; a second record at the same
//   entries.Add(entry.release());          // disk and offset raises EListError
//   TZipHeaderInfo* first = entries.Entry(0);
//
// The owning list of the directory uses ByNone (disk, then local header offset); the sorted
// view of the other modes holds the same records without owning them.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "archive/object_list.h"
#include "archive/zip_header.h"
#include "archive/zip_reader.h"

// Entry records made in blocks of many and freed together, so that a directory of many
// entries costs a few allocations rather than one per entry, and so do their names. After a
// small first block the blocks span whole huge pages, double in size and are asked to be
// backed by huge pages, where a directory of 100,000 entries costs a handful of page faults
// instead of thousands. A record keeps its address for the store's life. The store destroys
// the records that took memory of their own (its home's owners) one by one; the others are
// plain fields (TZipRecordFields) and go with their blocks, unvisited.
class TEntryStore {
 public:
  TEntryStore() = default;
  ~TEntryStore();
  TEntryStore(const TEntryStore&) = delete;
  TEntryStore& operator=(const TEntryStore&) = delete;

  // A new record with creation values.
  TZipHeaderInfo* Add();
  // Destroys the record Add gave last.
  void RemoveLast();
  // Whether the object is one of this store's records; told by its address alone, so that
  // telling them costs no visit to a record.
  bool Made(const TObject* object) const;

 private:
  struct TBlock {
    unsigned char* Bytes;  // room for Capacity records
    size_t Capacity;
    size_t Used;
  };
  std::vector<TBlock> FBlocks;  // in the order made; only the last has free room
  TRecordHome FHome;  // the records' names and the records that own memory
};

class TSortedZip : public TSortedObjectList {
 public:
  explicit TSortedZip(uint8_t duplicates);
  // Frees the items it owns, those of its store with the store.
  ~TSortedZip() override;

  // A new record kept in the list's own blocks, for the owning list of a directory: the list
  // frees it with the others, whether it was added or not.
  TZipHeaderInfo* NewRecord();
  // Frees the record NewRecord gave last, which the caller did not add.
  void DiscardLastRecord();
  void FreeItem(TObject* item) override;

  TZipSortMode ListSortMode = ByNone;
  // Set when an entry with a Zip64 extra record is added.
  bool HasZip64Entries = false;

  int32_t Add(TObject* item) override;
  // Negative when the held entry sorts before the sought one, 0 when equal, positive after.
  int32_t Compare(TObject* held, TObject* sought) override;

  TZipHeaderInfo* Entry(int32_t index) const {
    return static_cast<TZipHeaderInfo*>(GetItem(index));
  }
  // The index of the first entry whose PathView is exactly path, by a scan; -1 when none.
  int32_t ScanForPath(std::string_view path) const;
  // Appends in the given order, without the sorted insert; for a caller that has already put
  // the entries in the order Compare gives.
  void AppendInOrder(TZipHeaderInfo* entry);
  // AppendInOrder for each record; room for all is made at once. any_zip64: whether one of
  // them has a Zip64 extra record, as the caller noted.
  void AppendAllInOrder(TObject* const* records, size_t count, bool any_zip64);
  // Adds every entry of an archive-order list in the order that sorted inserts of them, one by
  // one from index 0 under dupAccept, give for ListSortMode (not ByNone).
  void AppendSortedView(const TSortedZip& entries);

 private:
  std::unique_ptr<TEntryStore> FStore;  // made on first NewRecord
};

// The records of a central directory as they are read, on their way into the entry list in
// archive order. What the list needs of a record (its place, whether it has a Zip64 record) is
// noted while the record is at hand, so that handing them over touches none of them again.
//
//   TDirectoryRecords records;
//   TZipHeaderInfo& added = records.Add(entries->NewRecord() after a successful read);
//   if (added.CentralExtraLength != 0) records.NotePendingExtra();
//   ... the next record cannot be read: stream back by records.DropPendingExtra() and retry
//   if (records.SortByArchivePosition()) ...;   // two records on one local header
//   records.MoveInto(*entries);
//
// The records belong to the store of the entry list they are handed to, which frees them with
// itself; this list only orders them, and nothing else holds on to one: the record whose extra
// block is pending is kept as a position in this list, so that clearing or reordering the list
// forgets it with the records. A list dropped with its store (the rebuild) is cleared first.
class TDirectoryRecords {
 public:
  // Room for this many records, made at once.
  void Reserve(size_t expected);
  TZipHeaderInfo& Add(TZipHeaderInfo* record);
  void Clear();
  // The record added last announced an extra block that the next read may find missing.
  void NotePendingExtra();
  bool HasPendingExtra() const { return FPending >= 0; }
  // The pending record is taken as having no extra block; returns the length it announced (0
  // when nothing is pending). Nothing is pending afterwards.
  uint16_t DropPendingExtra();
  void ForgetPendingExtra() { FPending = -1; }
  // Puts the records in the archive order of ByNone (disk, then local header offset), stably;
  // true when two of them name the same local header.
  bool SortByArchivePosition();
  // Hands every record to the list, in their order. An empty list takes this list's array as
  // its own when it holds exactly the records, as it does when the reserved count was right.
  void MoveInto(TSortedZip& list);

 private:
  TZipHeaderInfo* Record(size_t index) const { return static_cast<TZipHeaderInfo*>(FRecords[index]); }
  void Grow(size_t capacity);

  // In the entry list's own array type, so that it can be handed over whole.
  std::unique_ptr<TObject*[]> FRecords;
  size_t FCount = 0;
  size_t FCapacity = 0;
  int64_t FPending = -1;  // index of the record whose extra block is pending, or -1
  bool FAscending = true;  // each record's header lies beyond the one before
  bool FAnyZip64 = false;
  uint32_t FLastDisk = 0;
  uint64_t FLastOffset = 0;
};
