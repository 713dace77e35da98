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

#include "archive/object_list.h"
#include "archive/zip_header.h"
#include "archive/zip_reader.h"

class TSortedZip : public TSortedObjectList {
 public:
  explicit TSortedZip(uint8_t duplicates);

  TZipSortMode ListSortMode = ByNone;
  // Set when an entry with a Zip64 extra record is added.
  bool HasZip64Entries = false;

  int32_t Add(TObject* item) override;
  // Negative when the held entry sorts before the sought one, 0 when equal, positive after.
  int32_t Compare(TObject* held, TObject* sought) override;

  TZipHeaderInfo* Entry(int32_t index) const {
    return static_cast<TZipHeaderInfo*>(GetItem(index));
  }
  // Appends in the given order, without the sorted insert; for a caller that has already put
  // the entries in the order Compare gives.
  void AppendInOrder(TZipHeaderInfo* entry);
};
