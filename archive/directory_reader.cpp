// Reading an archive's directory into the reader: the end record, the central records, the
// directory file beside an archive without end record, the rebuild from local headers when the
// central directory is damaged, and the sorted view.
//
// Every count, offset and size here comes from the archive and is untrusted: positions are
// clamped to the stream before they are used, and each loop advances through the file or ends.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "archive/buffered_stream.h"
#include "archive/end_record.h"
#include "archive/idle_archive_file.h"
#include "archive/record_bytes.h"
#include "archive/sorted_zip.h"
#include "archive/zip_messages.h"
#include "archive/zip_reader.h"
#include "archive/zip_utils.h"

namespace {

TPauseSleepHook& PauseSleepHook() {
  static TPauseSleepHook hook;
  return hook;
}

// The rebuild's scan serves the message queue once per this many rejected bytes.
constexpr int64_t kScanPumpInterval = 10240;
// A central directory of at least this many records is read in fills of kDirectoryFill bytes.
constexpr uint64_t kWideDirectoryRecords = 1024;
constexpr int32_t kDirectoryFill = 64 << 10;
// Self-extracting archives keep their stub before this offset.
constexpr int64_t kSfxStubSize = 14000;
constexpr uint32_t kDataDescriptorSignature = 0x08074b50;

// position + step, but never beyond limit (and never overflowing).
int64_t AdvanceWithin(int64_t position, uint64_t step, int64_t limit) {
  if (position >= limit) return position;
  const uint64_t room = static_cast<uint64_t>(limit - position);
  return step >= room ? limit : position + static_cast<int64_t>(step);
}

// Reads up to count bytes at position; the number read.
int32_t ReadAt(TStream* stream, int64_t position, uint8_t* buffer, int32_t count) {
  stream->SetPosition(position);
  return stream->Read(buffer, count);
}

// A record signature that may follow an entry's data: the next local header, the central
// directory, or the end records.
bool IsRecordSignature(const uint8_t* p) {
  if (p[0] != 'P' || p[1] != 'K') return false;
  return (p[2] == 3 && p[3] == 4) || (p[2] == 1 && p[3] == 2) || (p[2] == 5 && p[3] == 6) ||
         (p[2] == 6 && p[3] == 6);
}

struct TDescriptor {
  uint32_t Crc = 0;
  uint64_t CompressedSize = 0;
  uint64_t UncompressedSize = 0;
  int32_t Length = 0;
};

// A data descriptor that ends at `end` (window byte `at`) and vouches for the entry's data,
// which begins at data_start: its compressed size must be the distance from there to the
// descriptor. The four forms: with or without signature, 32- or 64-bit sizes.
bool DescriptorEndingAt(const uint8_t* window, int64_t window_start, int64_t end,
                        int64_t data_start, TDescriptor& found) {
  struct Form {
    int32_t Length;
    bool Signature;
    bool Wide;
  };
  static constexpr Form kForms[] = {{16, true, false}, {24, true, true},
                                    {12, false, false}, {20, false, true}};
  for (const Form& form : kForms) {
    const int64_t start = end - form.Length;
    if (start < data_start || start < window_start) continue;
    const uint8_t* p = window + (start - window_start);
    if (form.Signature && Le32(p) != kDataDescriptorSignature) continue;
    const uint8_t* fields = form.Signature ? p + 4 : p;
    const uint64_t compressed = form.Wide ? Le64(fields + 4) : Le32(fields + 4);
    if (compressed != static_cast<uint64_t>(start - data_start)) continue;
    found.Crc = Le32(fields);
    found.CompressedSize = compressed;
    found.UncompressedSize = form.Wide ? Le64(fields + 12) : Le32(fields + 8);
    found.Length = form.Length;
    return true;
  }
  return false;
}

// Where an entry with a data descriptor and known sizes ends: behind the descriptor form after
// which the next record begins (or the file ends); the usual 16 bytes when none fits.
int64_t DescriptorEnd(TStream* stream, int64_t data_start, int64_t data_end, int64_t size) {
  uint8_t bytes[28] = {};
  const int32_t got = data_end < size ? ReadAt(stream, data_end, bytes, sizeof bytes) : 0;
  for (int32_t length : {16, 24, 12, 20}) {
    if (length > got) continue;
    const int64_t end = data_end + length;
    const bool next_record =
        end == size || (length + 4 <= got && IsRecordSignature(bytes + length));
    TDescriptor descriptor;
    if (next_record && DescriptorEndingAt(bytes, data_end, end, data_start, descriptor)) {
      return end;
    }
  }
  return AdvanceWithin(data_end, 16, size);
}

// Where a streamed entry's data ends (its header holds no sizes): the first record signature,
// or the end of the file, right before which a descriptor vouches for the data in between.
// next is set behind that descriptor.
bool FindDataEnd(TStream* stream, int64_t data_start, int64_t size, TDescriptor& descriptor,
                 int64_t& next, const std::function<void()>& pump) {
  constexpr int32_t kBack = 24;  // the longest descriptor
  std::vector<uint8_t> window(65536 + kBack);
  int64_t scan = data_start;
  while (scan <= size) {
    const int64_t window_start = std::max(data_start, scan - kBack);
    const int32_t got = window_start < size
                            ? ReadAt(stream, window_start, window.data(),
                                     static_cast<int32_t>(window.size()))
                            : 0;
    const int64_t window_end = window_start + got;
    const bool at_end = window_end >= size;
    if (!at_end && got < 2 * kBack) return false;  // the stream gives no more
    const int64_t last = at_end ? size : window_end - 4;
    for (int64_t q = scan; q <= last; ++q) {
      const bool boundary =
          q == size ||
          (q + 4 <= window_end && IsRecordSignature(window.data() + (q - window_start)));
      if (boundary && DescriptorEndingAt(window.data(), window_start, q, data_start, descriptor)) {
        next = q;
        return true;
      }
    }
    if (at_end) return false;
    scan = last + 1;
    pump();
  }
  return false;
}

// The name bytes of a record as stored: the record's fixed part at `header`, the name's length
// at `length_at` in it, the name behind it. Nothing when the stream ends first.
std::optional<std::string> StoredName(TStream* stream, uint64_t header, int32_t fixed_size,
                                      int32_t length_at) {
  uint8_t fixed[46] = {};
  if (header > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
  // The central record was read just now: usually it still lies in the block.
  SetReadPosition(stream, static_cast<int64_t>(header));
  if (stream->Read(fixed, fixed_size) != fixed_size) return std::nullopt;
  const auto length = static_cast<int32_t>(fixed[length_at] | fixed[length_at + 1] << 8);
  std::string name(static_cast<size_t>(length), '\0');
  if (length != 0 && stream->Read(name.data(), length) != length) return std::nullopt;
  return name;
}

// Whether a central record and an entry rebuilt from its local header store the same name
// bytes; the stream's position stays where it was.
bool SameStoredName(TStream* stream, const TZipHeaderInfo& central, const TZipHeaderInfo& local) {
  const int64_t back = stream->Position();
  const std::optional<std::string> a = StoredName(stream, central.CentralRecordOffset, 46, 28);
  const std::optional<std::string> b = StoredName(stream, local.GetRelativeOffset(), 30, 26);
  SetReadPosition(stream, back);
  return a && b && *a == *b;
}

void TakeFileStamp(int handle, double& date, int64_t& size) {
  struct stat info {};
  if (handle < 0 || fstat(handle, &info) != 0) {
    date = 0;
    size = -1;
    return;
  }
  // Days since 30 December 1899 (the Unix epoch is day 25,569), to the nanosecond the file
  // system keeps.
  const double seconds = static_cast<double>(info.st_mtim.tv_sec) +
                         static_cast<double>(info.st_mtim.tv_nsec) * 1e-9;
  date = 25569.0 + seconds / 86400.0;
  size = static_cast<int64_t>(info.st_size);
}

}  // namespace

void SetPauseSleepHook(TPauseSleepHook hook) { PauseSleepHook() = std::move(hook); }

// ---------------------------------------------------------------------------------------------
// Small state helpers

std::unique_ptr<TZipHeaderInfo> TZipReader::NewEntry() const {
  auto entry = std::make_unique<TZipHeaderInfo>();
  entry->OEMConvert = FOEMConvert;
  return entry;
}

void TZipReader::DropEntries() {
  FNameIndex.clear();
  FNameLookedUp = false;
  FSortedView.reset();
  FEntries.reset();
}

void TZipReader::TakeArchiveStamp(TStream* Stream, double& Date, int64_t& Size) const {
  if (auto* file = dynamic_cast<TLFNFileStream*>(Stream)) {
    TakeFileStamp(FileStreamHandle(file), Date, Size);
  } else if (auto* handle = dynamic_cast<THandleStream*>(Stream)) {
    TakeFileStamp(handle->Handle(), Date, Size);
  } else {
    Date = 0;
    Size = Stream->Size();
  }
}

void TZipReader::PumpAndCheck(bool WithPause) {
  if (!FDoProcessMessages) return;
  ProcessPendingMessages();
  if (FCancelRequested) {
    FCancelRequested = false;
    throw EUserCanceled(LoadZipMessage(msgUserAborted));
  }
  if (WithPause && FPauseRequested) WaitWhilePaused();
}

void TZipReader::WaitWhilePaused() {
  do {
    if (const TPauseSleepHook& sleep = PauseSleepHook()) {
      sleep(1000);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    }
    ProcessPendingMessages();
  } while (FPauseRequested);
}

// ---------------------------------------------------------------------------------------------
// Opening, closing, forgetting

void TZipReader::OpenArchiveFile() {
  if (!FArchiveFile) {
    FArchiveFile = FIdleArchiveFile->Take(FZipName);
    // Unchanged since the directory held was last found current for it.
    if (FArchiveFile && FEntries && FIdleArchiveFile->Vouched()) return;
  }
  if (!FArchiveFile) {
    FArchiveFile = std::make_unique<TLFNFileStream>(FZipName, fmOpenRead | fmShareDenyWrite,
                                                    FFlushFilesOnClose, FBufferedStreamSize);
    FIdleArchiveFile->Opened(FArchiveFile.get());
  }
  if (!FEntries) {
    ParseDirectory(FArchiveFile.get());
  } else {
    double date = 0;
    int64_t size = -1;
    TakeArchiveStamp(FArchiveFile.get(), date, size);
    if (date != FArchiveDate || size != FArchiveSize) ParseDirectory(FArchiveFile.get());
  }
  FIdleArchiveFile->Confirm(FArchiveFile.get());
}

void TZipReader::CloseArchiveFile() {
  // Held for the next operation, which takes it only while the file stays unchanged.
  if (!FKeepZipOpen) FIdleArchiveFile->Keep(std::move(FArchiveFile));
}

void TZipReader::ClearDirectory() {
  // A handler run inside an operation would free the entries that operation works on.
  RefuseNestedOperation();
  ForgetDirectory();
}

void TZipReader::ForgetDirectory() {
  FIdleArchiveFile->Drop();
  FArchiveFile.reset();
  DropEntries();
  FEndRecord->Clear();
  FArchiveIsDamaged = false;
  FArchiveDate = 0;
  FArchiveSize = -1;
  FNumDisks = 1;
  SetMultiMode(MultiNone);
  FZipName.clear();
}

namespace {

// Writes a flag's previous value back on every way out.
class TFlagRestore {
 public:
  TFlagRestore(bool& flag, bool previous) : FFlag(flag), FPrevious(previous) {}
  ~TFlagRestore() { FFlag = FPrevious; }
  TFlagRestore(const TFlagRestore&) = delete;
  TFlagRestore& operator=(const TFlagRestore&) = delete;

 private:
  bool& FFlag;
  bool FPrevious;
};

}  // namespace

void TZipReader::ReadDirectory() {
  RefuseNestedOperation();
  FCancelRequested = false;
  // A directory confirmed as current keeps telling where it came from; a parse sets it anew.
  if (!FEntries) FImproperArchive = false;
  TFlagRestore busy(FIsBusy, ExchangeBusy(true));
  TFlagRestore operation(FOperationActive, ExchangeOperation(true));
  try {
    bool retry = false;
    do {
      retry = false;
      try {
        OpenArchiveFile();
      } catch (const EIncompleteZip&) {
        const bool keep = std::exchange(FKeepZipOpen, false);
        CloseArchiveFile();
        FKeepZipOpen = keep;
        retry = static_cast<bool>(OnInCompleteZip);
      }
    } while (retry);
  } catch (...) {
    ForgetDirectory();
    throw;
  }
  CloseArchiveFile();
}

// ---------------------------------------------------------------------------------------------
// The directory

// Where one directory read takes its central records from: the archive, the disk that holds
// the directory's start, or the directory file beside an archive without end record.
struct TZipReader::TDirectorySource {
  TStream* Stream = nullptr;
  std::unique_ptr<TFileStream> DirectoryFile;  // open only while the records come from it
  bool FromDirectoryFile() const { return DirectoryFile != nullptr; }
};

void TZipReader::ParseDirectory(TStream* Stream) {
  TFlagRestore operation(FOperationActive, ExchangeOperation(true));
  // A directory read starts afresh: an archive rebuilt before (and changed since) is rebuilt
  // again when it must be, instead of being merged against an empty list.
  FArchiveIsDamaged = false;
  FImproperArchive = false;
  TakeArchiveStamp(Stream, FArchiveDate, FArchiveSize);
  DropEntries();

  TDirectorySource source;
  source.Stream = Stream;
  LocateCentralDirectory(source);
  if (!FEntries || FEntries->Count() == 0) {
    FSortedView.reset();
    FEntries = std::make_unique<TSortedZip>(dupError);
  }
  FNumDisks = static_cast<int32_t>(FEndRecord->GetThisDisk()) + 1;
  ReadCentralRecords(source);
  LoadDirectoryComments(source);
  // Otherwise CurrentDisk names the disk now open, which OpenDisk keeps up to date.
  if (source.FromDirectoryFile()) FCurrentDisk = 0;
  ApplySortMode(FSortMode);
}

void TZipReader::GiveUpDirectory() {
  ForgetDirectory();
  throw EBadZipFile(LoadZipMessage(msgNotAZip));
}

void TZipReader::LocateCentralDirectory(TDirectorySource& Source) {
  TEndCentral& end = *FEndRecord;
  // A disk number this large is no real disk set; the record is unusable.
  constexpr uint32_t kMaxDisk = std::numeric_limits<int32_t>::max() - 2;
  auto usable = [&](bool found) {
    return found && end.GetStartDisk() <= end.GetThisDisk() && end.GetThisDisk() <= kMaxDisk;
  };
  bool found = usable(end.FindEndRecord(Source.Stream));
  if (!found) {
    end.Clear();  // what an unusable record left there describes nothing
    const std::string name = ZipChangeFileExt(FZipName, ".zfc");
    if (ZipFileExists(name)) {
      Source.DirectoryFile = std::make_unique<TFileStream>(name, fmOpenRead);
      if (usable(end.FindEndRecord(Source.DirectoryFile.get()))) {
        found = true;
        Source.Stream = Source.DirectoryFile.get();
      } else {
        Source.DirectoryFile.reset();
        end.Clear();
      }
    }
  }

  if (!found) {
    if (OnInCompleteZip) OnInCompleteZip(this, FIncompleteZipMode);
    switch (FIncompleteZipMode) {
      case izAssumeNotAZip:
        throw ENotAZipFile(LoadZipMessage(msgNotAZip));
      case izAssumeMulti:
        throw EIncompleteZip(LoadZipMessage(msgIncompleteZip));
      case izAssumeBad:
        if (!RebuildDirectoryFromLocalHeaders(Source.Stream)) GiveUpDirectory();
        break;
    }
    return;
  }

  FCurrentDisk = Source.FromDirectoryFile() ? 0 : static_cast<int32_t>(end.GetThisDisk());
  if (end.GetThisDisk() > 0) {
    if (GetMultiMode() == MultiNone) {
      const bool removable = IsRemovableDrive(ZipExtractFileDir(FZipName));
      SetMultiMode(removable ? MultiSpanned : MultiSplit);
    }
  } else {
    SetMultiMode(MultiNone);
  }
  if (end.GetTotalEntries() > 0) {
    if (!Source.FromDirectoryFile() && GetMultiMode() != MultiNone &&
        end.GetStartDisk() != static_cast<uint32_t>(FCurrentDisk)) {
      Source.Stream = OpenDisk(static_cast<int32_t>(end.GetStartDisk()) + 1);
    }
    const int64_t size = Source.Stream->Size();
    const uint64_t offset = Source.FromDirectoryFile() ? 0 : end.GetCentralOffset();
    Source.Stream->SetPosition(offset < static_cast<uint64_t>(size) ? static_cast<int64_t>(offset)
                                                                    : size);
  }
}

void TZipReader::ReadCentralRecords(TDirectorySource& Source) {
  const TEndCentral& end = *FEndRecord;
  // The records read in normal mode, in directory order; they go into the list in archive order
  // once all are read, which costs n log n whatever order the directory lists them in. Room for
  // them at once, but never more than a file of this size could hold: the count comes from the
  // archive.
  TDirectoryRecords records;
  const uint64_t file_room = static_cast<uint64_t>(std::max<int64_t>(FArchiveSize, 0)) / 46 + 1;
  records.Reserve(static_cast<size_t>(std::min<uint64_t>(end.GetTotalEntries(), file_room)));
  for (;;) {
    const bool all_read = ReadCentralPass(Source, records);
    // After a rebuild the pass merged what it could read.
    if (FArchiveIsDamaged) break;
    // Two records on one local header call for the rebuild whatever the archive is; a record
    // that cannot be read calls for it in a single archive.
    const bool shared = records.SortByArchivePosition();
    if (all_read && !shared) break;
    if (!all_read && !shared && GetMultiMode() != MultiNone) GiveUpDirectory();
    // Rebuilds from the local headers, then merges what is left of the central directory from
    // behind the local data (where a sound archive's directory begins). The records read so far
    // go, and with them the pending extra block.
    records.Clear();
    if (!RebuildDirectoryFromLocalHeaders(FArchiveFile.get())) GiveUpDirectory();
    Source.Stream = FArchiveFile.get();
    Source.DirectoryFile.reset();
  }
  records.MoveInto(*FEntries);
}

bool TZipReader::ReadCentralPass(TDirectorySource& Source, TDirectoryRecords& records) {
  const TEndCentral& end = *FEndRecord;
  // Comments lie beside the records of a disk set and of a directory file: take them now, while
  // the stream that holds them is at hand.
  const bool comments_now = end.GetThisDisk() > 0 || Source.FromDirectoryFile();
  // A large directory of a single archive is read in wide fills, which cost far fewer system
  // calls than blocks of BufferedStreamSize; anything that seeks about (the rebuild, the merge,
  // what follows the directory) has the archive's own block size again. Nothing in such a pass
  // closes the archive file: no disk is switched, and a pass never gives up the directory.
  const bool wide = !FArchiveIsDamaged && GetMultiMode() == MultiNone &&
                    !Source.FromDirectoryFile() && Source.Stream == FArchiveFile.get() &&
                    end.GetTotalEntries() >= kWideDirectoryRecords;
  const TFillSizeScope fills(wide ? FArchiveFile.get() : nullptr, kDirectoryFill);
  // Records that run past the end of a disk continue on the next one, except in a rebuild.
  TNextDiskCallback next_disk;
  if (GetMultiMode() != MultiNone && !FArchiveIsDamaged) {
    next_disk = [this](TZipHeaderInfo* e, TStream*& s) { return NextDiskCallback(e, s); };
  }
  for (uint64_t i = 0; i < end.GetTotalEntries(); ++i) {
    PumpAndCheck(true);
    // Made in the entry list's blocks; one that is not kept goes back at once.
    TZipHeaderInfo* entry = FEntries->NewRecord();
    entry->OEMConvert = FOEMConvert;
    bool read = entry->ReadCentralHeader(Source.Stream, next_disk);
    if (!read && records.HasPendingExtra()) {
      // The extra field the previous record announced was not there: it ran into this record.
      const uint16_t announced = records.DropPendingExtra();
      SetReadPosition(Source.Stream, Source.Stream->Position() - announced);
      read = entry->ReadCentralHeader(Source.Stream, next_disk);
    }
    records.ForgetPendingExtra();
    if (!read) {
      FEntries->DiscardLastRecord();
      return false;
    }

    const int64_t skip = static_cast<int64_t>(entry->CentralExtraLength) + entry->FileCommentLength;
    if (FArchiveIsDamaged) {
      MergeCentralRecord(*entry, Source.Stream);
      FEntries->DiscardLastRecord();
    } else {
      TZipHeaderInfo& added = records.Add(entry);
      if (comments_now && added.HasComment()) {
        const uint64_t at =
            static_cast<uint64_t>(Source.Stream->Position()) + added.CentralExtraLength;
        added.SetFileComment(ReadArchiveText(Source.Stream, at, added.FileCommentLength));
      }
      if (added.CentralExtraLength != 0) records.NotePendingExtra();
    }
    // Over the extra block and the comment; usually inside the block already read.
    if (skip != 0) SetReadPosition(Source.Stream, Source.Stream->Position() + skip);
  }
  return true;
}

void TZipReader::MergeCentralRecord(const TZipHeaderInfo& Record, TStream* Stream) {
  bool held = false;
  int32_t at = 0;
  // Find takes a mutable key; it only reads the disk and offset.
  FEntries->Find(const_cast<TZipHeaderInfo*>(&Record), held, at);
  if (!held) return;
  TZipHeaderInfo* rebuilt = FEntries->Entry(at);
  // Only a record that names the entry found at its offset describes it; one that points at
  // another entry's header would rename that entry. The stored names are compared, before any
  // decoding: a Unicode-path field that only the central record has names the same entry.
  if (!SameStoredName(Stream, Record, *rebuilt)) return;
  const uint64_t local_offset = rebuilt->GetRelativeOffset();
  rebuilt->Assign(&Record);
  rebuilt->SetRelativeOffset(static_cast<int64_t>(local_offset));
}

void TZipReader::LoadDirectoryComments(TDirectorySource& Source) {
  const TEndCentral& end = *FEndRecord;
  if (!end.HasComment()) return;
  if (Source.FromDirectoryFile()) {
    LoadArchiveComment(Source.Stream);
    FEndRecord->Modified = false;
  } else if (end.GetThisDisk() > 0) {
    if (end.GetThisDisk() != static_cast<uint32_t>(FCurrentDisk)) {
      OpenDisk(static_cast<int32_t>(end.GetThisDisk()) + 1);
    }
    LoadArchiveComment(FArchiveFile.get());
  }
}

bool TZipReader::RebuildDirectoryFromLocalHeaders(TStream* Stream) {
  if (FArchiveIsDamaged) return false;
  FArchiveIsDamaged = true;
  FImproperArchive = true;
  DropEntries();

  const int64_t size = Stream->Size();
  const int64_t start = ZipCompareText(ZipExtractFileExt(FZipName), ".EXE") == 0 ? kSfxStubSize : 0;

  // The first local header signature whose version-needed field has a high byte below 10.
  int64_t header = -1;
  {
    std::vector<uint8_t> window(65536);
    int64_t rejected = 0;
    int64_t scan = start;
    while (header < 0 && scan + 6 <= size) {
      const int32_t got = ReadAt(Stream, scan, window.data(), static_cast<int32_t>(window.size()));
      if (got < 6) break;
      int32_t k = 0;
      for (; k + 6 <= got; ++k) {
        const uint8_t* p = window.data() + k;
        if (p[0] == LocalSignatureBytes[0] && p[1] == LocalSignatureBytes[1] &&
            p[2] == LocalSignatureBytes[2] && p[3] == LocalSignatureBytes[3]) {
          if (p[5] < 10) {
            header = scan + k;
            break;
          }
          k += 5;  // the scan resumes behind the version field
          continue;
        }
        if (++rejected % kScanPumpInterval == 0) PumpAndCheck(true);
      }
      scan += k;
    }
  }
  if (header < 0) return false;

  FEntries = std::make_unique<TSortedZip>(dupError);
  // Records are made in the list's blocks, which free them with the list, added or not.
  auto new_record = [this] {
    TZipHeaderInfo* record = FEntries->NewRecord();
    record->OEMConvert = FOEMConvert;
    return record;
  };
  TZipHeaderInfo* entry = new_record();
  Stream->SetPosition(header);
  while (entry->ReadLocalHeader(Stream)) {
    PumpAndCheck(false);
    TZipHeaderInfo* added = entry;
    FEntries->Add(added);
    const int64_t data_start = AdvanceWithin(Stream->Position(), added->LocalExtraLength, size);
    int64_t next = AdvanceWithin(data_start, added->GetCompressedSize(), size);
    if (added->HasDataDescriptor()) {
      TDescriptor descriptor;
      if (added->GetCompressedSize() == 0) {
        // Streamed: the sizes are only behind the data.
        if (FindDataEnd(Stream, data_start, size, descriptor, next,
                        [this] { PumpAndCheck(false); })) {
          added->Crc32 = descriptor.Crc;
          added->SetCompressedSize(static_cast<int64_t>(descriptor.CompressedSize));
          added->SetUncompressedSize(static_cast<int64_t>(descriptor.UncompressedSize));
        } else {
          next = size;
        }
      } else {
        next = DescriptorEnd(Stream, data_start, next, size);
      }
    }
    SetReadPosition(Stream, next);  // the next header often lies in the block already
    entry = new_record();
  }
  FEntries->DiscardLastRecord();

  FEndRecord->SetThisDisk(0);
  FCurrentDisk = 0;
  FEndRecord->SetCentralOffset(Stream->Position());
  FEndRecord->SetTotalEntries(EntryCount());
  FNumDisks = 1;
  return true;
}

void TZipReader::ApplySortMode(TZipSortMode Mode) {
  FNameIndex.clear();
  FNameLookedUp = false;
  FSortedView.reset();
  if (Mode != ByNone && FEntries) {
    auto view = std::make_unique<TSortedZip>(dupAccept);
    view->ListSortMode = Mode;
    view->SetOwnsItems(false);
    // The order that sorted inserts of the entries in archive order give, in n log n.
    view->AppendSortedView(*FEntries);
    FSortedView = std::move(view);
  }
  FSortMode = Mode;
}
