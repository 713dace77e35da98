// Further disks of an archive spread over several: split part files named after the archive,
// or disks spanned over removable media that carry one file name and differ by volume label.
//
// Directory reading and extraction call OpenDisk whenever they need another disk; it replaces
// the open archive file, CurrentDisk, the change stamp and ZipName together. Disk numbers come
// from the archive: the directory reader bounds the end record's, extraction refuses an entry
// whose start disk lies beyond the set, and nothing here asks for a disk after the last one.
#include "archive/disk_switching.h"

#include <cstdio>

#include "archive/buffered_stream.h"
#include "archive/end_record.h"
#include "archive/extract_work_area.h"
#include "archive/idle_archive_file.h"
#include "archive/record_bytes.h"
#include "archive/zip_messages.h"
#include "archive/zip_reader.h"
#include "archive/zip_utils.h"
#include "platform/rtl/message_box.h"

namespace {

// Format("%3.3d", n) and its kin; an int32_t always fits.
std::string FormatNumber(const char* format, int32_t n) {
  char text[24];
  std::snprintf(text, sizeof text, format, n);
  return text;
}

}  // namespace

bool DiskLabelMatches(const std::string& Label, int32_t n) {
  const std::string tail = FormatNumber("%03d", n);
  return Label.size() >= tail.size() &&
         Label.compare(Label.size() - tail.size(), tail.size(), tail) == 0;
}

TStream* TZipReader::OpenDisk(int32_t n) {
  FIdleArchiveFile->Drop();
  FArchiveFile.reset();
  std::string name = FZipName;
  if (GetMultiMode() == MultiSplit) {
    // A split part is opened without asking; a missing one is the file-open error below.
    const bool last = FOperationActive && static_cast<int64_t>(n) ==
                                              static_cast<int64_t>(FEndRecord->GetThisDisk()) + 1;
    const TSplitPartType kind = last ? spLast : (n == 1 ? spFirst : spMiddle);
    name = FZipNameNoExt;
    GetSplitPartName(name, n, kind);
  } else {
    // Asked again until the disk fits or the user cancels. Nobody is asked when there is no
    // handler and the default prompt has nothing to show: the name then goes to the file open,
    // whose error ends the wait instead of a silent loop.
    const bool someone_asked = OnGetNextDisk || GetMultiMode() == MultiSpanned;
    for (;;) {
      AskForNextDisk(n, name);
      if (name.empty()) throw EUserCanceled("User canceled loading new disk.");
      // The label is that of the medium holding the name to be opened: on this platform each
      // inserted medium is mounted in a folder of its own.
      const bool label_fits = !GetCheckDiskLabels() || GetMultiMode() != MultiSpanned ||
                              DiskLabelMatches(GetVolumeLabel(name), n);
      if ((label_fits && ZipFileExists(name)) || !someone_asked) break;
    }
  }
  FArchiveFile = std::make_unique<TLFNFileStream>(name, fmOpenRead | fmShareDenyNone, false,
                                                  FBufferedStreamSize);
  FCurrentDisk = n - 1;
  // The new disk's stamp, so that the next operation does not read the directory again only
  // because another disk of the set is in use.
  TakeArchiveStamp(FArchiveFile.get(), FArchiveDate, FArchiveSize);
  FZipName = name;
  return FArchiveFile.get();
}

TStream* TZipReader::NextDiskCallback(TZipHeaderInfo*, TStream*& Stream) {
  // After the last disk there is none: the cut record then reads as the directory's end.
  if (static_cast<int64_t>(FCurrentDisk) >= static_cast<int64_t>(FEndRecord->GetThisDisk()))
    return Stream;
  Stream = OpenDisk(FCurrentDisk + 2);
  Stream->SetPosition(0);
  return Stream;
}

void TZipReader::AskForNextDisk(int32_t n, std::string& Name) {
  Name = FZipName;
  if (OnGetNextDisk) {
    OnGetNextDisk(this, n, Name);
  } else {
    DefaultNextDiskPrompt(this, n, Name);
  }
}

void TZipReader::DefaultNextDiskPrompt(TObject*, int32_t n, std::string& Name) {
  if (GetMultiMode() != MultiSpanned) return;
  const std::string text =
      LoadZipMessage(msgInsertDisk) + std::to_string(n) + LoadZipMessage(msgOfMultiDiskSet);
  if (ShowArchiveMessage(msgInsertDisk, text, std::string(), MB_OKCANCEL) == IDCANCEL) {
    Name.clear();
  }
}

void TZipReader::GetSplitPartName(std::string& Name, int32_t n, TSplitPartType Kind) {
  if (OnFileNameForSplitPart) {
    OnFileNameForSplitPart(this, Name, n, Kind);
  } else {
    DefaultSplitPartName(this, Name, n, Kind);
  }
}

void TZipReader::DefaultSplitPartName(TObject*, std::string& Name, int32_t n,
                                      TSplitPartType Kind) {
  if (FBlockMode == bmClassic) {
    Name += FormatNumber(".%03d", n);
  } else if (Kind == spLast) {
    Name += ".zip";
  } else {
    Name += FormatNumber(".z%02d", n);
  }
}

bool TZipReader::CheckDiskLabel(int32_t n) {
  if (GetMultiMode() != MultiSpanned) return true;
  return DiskLabelMatches(GetVolumeLabel(FZipName), n);
}

void TZipReader::ReadEntryData(uint8_t* Buffer, int32_t Count) {
  TExtractWorkArea& area = *FWorkArea;
  int32_t got = ReadUpTo(area.DataStream, Buffer, Count);
  while (got < Count) {
    // A single archive, or the last disk of a set, that ends inside the data is cut short.
    if (FEndRecord->GetThisDisk() == 0 ||
        static_cast<int64_t>(FCurrentDisk) >= static_cast<int64_t>(FEndRecord->GetThisDisk()))
      throw EFatalUnzipError(LoadZipMessage(msgPrematureEnd));
    area.ArchiveStream = nullptr;  // OpenDisk frees it first
    area.DataStream = nullptr;
    area.ArchiveStream = OpenDisk(FCurrentDisk + 2);
    // A fresh file stands at its start with nothing buffered: the file under the buffer may be
    // read directly, as the pipeline reads entry data.
    auto* buffered = dynamic_cast<TS_BufferStream*>(area.ArchiveStream);
    area.DataStream = buffered != nullptr && buffered->InnerStream() != nullptr
                          ? buffered->InnerStream()
                          : area.ArchiveStream;
    got += ReadUpTo(area.DataStream, Buffer + got, Count - got);
  }
}

int32_t TZipReader::ReadAcrossParts(uint8_t* Buffer, int32_t Count) {
  TExtractWorkArea& area = *FWorkArea;
  int32_t got = ReadUpTo(area.ArchiveStream, Buffer, Count);
  while (got < Count && FEndRecord->GetThisDisk() > 0 &&
         static_cast<int64_t>(FCurrentDisk) < static_cast<int64_t>(FEndRecord->GetThisDisk())) {
    area.ArchiveStream = nullptr;  // OpenDisk frees it first
    area.DataStream = nullptr;
    area.ArchiveStream = OpenDisk(FCurrentDisk + 2);
    const int32_t more = ReadUpTo(area.ArchiveStream, Buffer + got, Count - got);
    got += more;
  }
  return got;
}

void TZipReader::ReturnToPart(int32_t Disk, int64_t Position) {
  TExtractWorkArea& area = *FWorkArea;
  if (Disk != FCurrentDisk) {
    area.ArchiveStream = nullptr;
    area.DataStream = nullptr;
    area.ArchiveStream = OpenDisk(Disk + 1);
  }
  area.ArchiveStream->Seek(Position, soBeginning);
}
