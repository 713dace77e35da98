// The extraction run: which entries a run takes, the run's work area, and the state every run
// restores on its way out.

#include <limits>
#include <memory>
#include <utility>

#include "archive/buffered_stream.h"
#include "archive/end_record.h"
#include "archive/extract_work_area.h"
#include "archive/sorted_zip.h"
#include "archive/wildcard.h"
#include "archive/zip_messages.h"
#include "archive/zip_reader.h"
#include "archive/zip_utils.h"

namespace {

// Blanks and control characters at both ends do not count.
bool IsBlankName(const std::string& name) {
  for (unsigned char c : name)
    if (c > ' ') return false;
  return true;
}

// Declared sizes are archive claims: the total saturates instead of overflowing.
void AddSize(int64_t& total, uint64_t size) {
  constexpr auto kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  const uint64_t room = kMax - static_cast<uint64_t>(total < 0 ? 0 : total);
  total = size >= room ? std::numeric_limits<int64_t>::max() : total + static_cast<int64_t>(size);
}

// Runs `restore` when the scope is left by an exception (whose own failures it swallows, so that
// the first exception reaches the caller); the normal path calls RunNow.
template <typename F>
class TOnExit {
 public:
  explicit TOnExit(F restore) : restore_(std::move(restore)) {}
  ~TOnExit() {
    if (!armed_) return;
    try {
      restore_();
    } catch (...) {
    }
  }
  TOnExit(const TOnExit&) = delete;
  TOnExit& operator=(const TOnExit&) = delete;
  void RunNow() {
    armed_ = false;
    restore_();
  }

 private:
  F restore_;
  bool armed_ = true;
};

// Runs first, then last, also when first throws.
template <typename A, typename B>
void ThenAlways(A&& first, B&& last) {
  try {
    first();
  } catch (...) {
    last();
    throw;
  }
  last();
}

}  // namespace

int32_t TZipReader::ExtractToStream(TStream* Stream, const std::string& Name) {
  if (Stream == nullptr || IsBlankName(Name)) return 0;
  return ExtractIntoStream(Stream, &Name, -1);
}

int32_t TZipReader::ExtractEntryToStream(TStream* Stream, int32_t Index) {
  if (Stream == nullptr || Index < 0) return 0;
  return ExtractIntoStream(Stream, nullptr, Index);
}

int32_t TZipReader::ExtractIntoStream(TStream* Stream, const std::string* Pattern, int32_t Index) {
  RefuseNestedOperation();
  const bool was_busy = ExchangeBusy(true);
  FOutputStream = Stream;
  SetCancelRequested(false);
  FOutputToStream = true;
  auto restore = [this, was_busy] {
    FOutputToStream = false;
    FOutputStream = nullptr;
    FSelectIndex = -1;
    ThenAlways([this] { CloseArchiveFile(); },
               [this, was_busy] {
                 ExchangeBusy(was_busy);
                 SetCancelRequested(false);
               });
  };
  TOnExit<decltype(restore)> on_exit(restore);

  OpenArchiveFile();
  if (Pattern != nullptr) {
    FilesList().clear();
    FilesList().push_back(*Pattern);
  } else if (Index >= EntryCount()) {
    // The directory was read anew and no longer holds the entry the caller looked up.
    throw EListError(FormatZipMessage(msgIndexOutOfRange, Index));
  }
  FSelectIndex = Pattern != nullptr ? -1 : Index;
  const int32_t n = ExtractSelected(ArchiveFile());
  on_exit.RunNow();
  return n;
}

int32_t TZipReader::ExtractSelected(TStream* Archive) {
  const bool was_active = ExchangeOperation(true);
  SetCancelRequested(false);
  const bool keep_open = KeepZipOpen();
  SetKeepZipOpen(true);
  TZipSortMode restore_sort = ByNone;
  std::unique_ptr<TExtractWorkArea> area;
  auto finish = [&] {
    const int32_t n = area ? area->ExtractedCount : 0;
    FWorkArea = nullptr;
    area.reset();
    FilesList().clear();
    ThenAlways(
        [&] {
          if (restore_sort != ByNone) ApplySortMode(restore_sort);
          if (OnUnZipComplete) OnUnZipComplete(this, n);
        },
        [&] {
          SetKeepZipOpen(keep_open);
          ExchangeOperation(was_active);
        });
  };
  TOnExit<decltype(finish)> on_exit(finish);

  if (!FExtractBlocks) FExtractBlocks = std::make_unique<TExtractBlocks>();
  area = std::make_unique<TExtractWorkArea>(this, Archive, *FExtractBlocks);
  FWorkArea = area.get();
  if (!DestDir().empty() && !ZipDirectoryExists(DestDir())) ZipForceDirectories(DestDir());
  // A multi-disk archive is read in archive order, disk after disk; the one entry asked for by
  // its index in the caller's view is followed into that order.
  if (EndRecord().GetThisDisk() != 0 && SortMode() != ByNone) {
    const TZipHeaderInfo* chosen = FSelectIndex >= 0 ? SortedEntries()->Entry(FSelectIndex) : nullptr;
    restore_sort = SortMode();
    ApplySortMode(ByNone);
    for (int32_t i = 0; chosen != nullptr && i < EntryCount(); ++i)
      if (SortedEntries()->Entry(i) == chosen) FSelectIndex = i;
  }

  FTotalUncompressedSize = 0;
  FTotalBytesWritten = 0;
  const int32_t count = EntryCount();
  area->SelectedCount = count;
  // The one-entry road looks at its entry only: it costs the same in an archive of any size.
  if (FSelectIndex >= 0) {
    PumpAndCheck(false);
    TZipHeaderInfo* e = SortedEntries()->Entry(FSelectIndex);
    e->Matched = !e->FileName().empty() || RecreateDirs();
    area->SelectedCount = e->Matched ? 1 : 0;
    if (e->Matched) AddSize(FTotalUncompressedSize, e->GetUncompressedSize());
  }
  for (int32_t i = 0; FSelectIndex < 0 && i < count; ++i) {
    PumpAndCheck(false);
    TZipHeaderInfo* e = SortedEntries()->Entry(i);
    e->Matched = DoAll();
    if (e->FileName().empty() && !RecreateDirs()) {
      e->Matched = false;
      --area->SelectedCount;
      continue;
    }
    if (!DoAll()) {
      const std::string path = e->Directory() + e->FileName();
      for (const std::string& line : FilesList()) {
        if (WildcardMatch(line, path)) {
          e->Matched = true;
          break;
        }
      }
    }
    if (e->Matched)
      AddSize(FTotalUncompressedSize, e->GetUncompressedSize());
    else
      --area->SelectedCount;
  }

  bool stop_now = false;
  if (OnStartUnZipInfo) OnStartUnZipInfo(this, area->SelectedCount, FTotalUncompressedSize, stop_now);
  if (area->SelectedCount > 0 && !stop_now) {
    for (int32_t i = FSelectIndex >= 0 ? FSelectIndex : 0; i < EntryCount(); ++i) {
      if (!SortedEntries()->Entry(i)->Matched) continue;
      do {
        ExtractEntry(i);
      } while (area->RetryEntry);
      if (FSelectIndex >= 0) break;
    }
  }
  const int32_t n = area->ExtractedCount;
  on_exit.RunNow();
  return n;
}
