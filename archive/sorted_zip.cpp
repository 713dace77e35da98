#include "archive/sorted_zip.h"

#include <string>

#include "archive/zip_utils.h"

namespace {

template <typename T>
int32_t Sign(T a, T b) {
  return (a > b) - (a < b);
}

std::string PathOf(const TZipHeaderInfo* e) { return e->Directory() + e->FileName(); }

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

int64_t RateOf(const TZipHeaderInfo* e) {
  return CalcPercent(static_cast<int64_t>(e->GetUncompressedSize()),
                     static_cast<int64_t>(e->GetCompressedSize()));
}

// 1 when the sought value is larger than the held one, else -1: never equal, so entries with
// the same value keep their insertion order.
template <typename T>
int32_t LargerFirst(T held, T sought) {
  return sought > held ? 1 : -1;
}

}  // namespace

TSortedZip::TSortedZip(uint8_t duplicates) : TSortedObjectList(duplicates) {}

int32_t TSortedZip::Add(TObject* item) {
  const int32_t index = TSortedObjectList::Add(item);
  if (!HasZip64Entries && static_cast<TZipHeaderInfo*>(item)->HasZip64Extra()) {
    HasZip64Entries = true;
  }
  return index;
}

void TSortedZip::AppendInOrder(TZipHeaderInfo* entry) {
  TObjectList::Add(entry);
  if (entry->HasZip64Extra()) HasZip64Entries = true;
}

int32_t TSortedZip::Compare(TObject* held_object, TObject* sought_object) {
  const auto* held = static_cast<const TZipHeaderInfo*>(held_object);
  const auto* sought = static_cast<const TZipHeaderInfo*>(sought_object);
  switch (ListSortMode) {
    case ByName:
      return Sign(ZipCompareText(PathOf(held), PathOf(sought)), 0);
    case ByFileName:
      return Sign(ZipCompareText(held->FileName(), sought->FileName()), 0);
    case ByDirectoryName:
      return Sign(ZipCompareText(held->Directory(), sought->Directory()), 0);
    case ByDate:
      return LargerFirst(DosStampSeconds(held->DosDateTime), DosStampSeconds(sought->DosDateTime));
    case ByCompressedSize:
      return LargerFirst(static_cast<int64_t>(held->GetCompressedSize()),
                         static_cast<int64_t>(sought->GetCompressedSize()));
    case ByUnCompressedSize:
      return LargerFirst(static_cast<int64_t>(held->GetUncompressedSize()),
                         static_cast<int64_t>(sought->GetUncompressedSize()));
    case ByRate:
      return Sign(RateOf(sought), RateOf(held));
    case ByNone:
      break;
  }
  if (held->GetDiskNumberStart() != sought->GetDiskNumberStart()) {
    return Sign(held->GetDiskNumberStart(), sought->GetDiskNumberStart());
  }
  return Sign(held->GetRelativeOffset(), sought->GetRelativeOffset());
}
