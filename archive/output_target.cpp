// Output to files under the destination folder and to memory buffers: the output folder of an
// entry, the existing-file rules, the output file's life, folder entries, and the delivery of
// decoded bytes into the caller's buffers. The pipeline (extract_entry.cpp) calls these steps.

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/buffered_stream.h"
#include "archive/extract_work_area.h"
#include "archive/zip_messages.h"
#include "archive/zip_reader.h"
#include "archive/zip_utils.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/files.h"
#include "platform/rtl/message_box.h"

namespace {

// The longest overwrite question; a longer file name is cut to fit.
constexpr size_t kMaxQuestionLength = 300;
// An allocated memory buffer starts at most this large and grows with the data: the entry's
// declared size bounds it but is no reason to allocate it up front.
constexpr int64_t kInitialMemoryBuffer = int64_t{1} << 20;

// Text cut to at most `limit` bytes, not inside a UTF-8 sequence.
std::string CutUtf8(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text;
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// An entry folder ("\" or "/" between its parts) as a relative host folder ending in "/": a
// leading drive and every empty, "." and ".." part dropped, so that it cannot leave the folder
// it is joined to.
std::string RelativeHostFolder(const std::string& folder) {
  size_t start = 0;
  if (folder.size() >= 2 && folder[1] == ':' &&
      ((folder[0] >= 'A' && folder[0] <= 'Z') || (folder[0] >= 'a' && folder[0] <= 'z')))
    start = 2;
  std::string out;
  std::string part;
  for (size_t i = start; i <= folder.size(); ++i) {
    const char c = i < folder.size() ? folder[i] : '\\';
    if (c != '\\' && c != '/') {
      part += c;
      continue;
    }
    if (!part.empty() && part != "." && part != "..") out += part + '/';
    part.clear();
  }
  return out;
}

// The process's file-creation mask. /proc tells it without changing it; umask() itself sets a
// new mask, for a moment, for every thread of the process.
mode_t CurrentUmask() {
  if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status) != nullptr)
      found = std::sscanf(line, "Umask: %o", &mask) == 1;
    std::fclose(status);
    if (found) return static_cast<mode_t>(mask & 0777);
  }
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

// An extracted file's attributes: an entry made on Unix (host 3) whose high 16 bits hold a
// regular file's mode gets that mode's permission bits under the umask (set-uid, set-gid and
// sticky never); any other entry gets the DOS attributes. The umask is read once per run, into
// `mask`, as the run's first such file needs it.
void SetEntryAttributes(const std::string& path, uint16_t made_by, uint32_t attributes,
                        int32_t& mask) {
  constexpr uint16_t kHostUnix = 3;
  const auto mode = static_cast<mode_t>(attributes >> 16);
  const mode_t type = mode & S_IFMT;
  if (made_by >> 8 == kHostUnix && (mode & 0777) != 0 && (type == 0 || type == S_IFREG)) {
    if (mask < 0) mask = static_cast<int32_t>(CurrentUmask());
    ::chmod(path.c_str(), mode & 0777 & ~static_cast<mode_t>(mask));
    return;
  }
  ZipFileSetAttr(path, static_cast<int32_t>(attributes));
}

// Runs the operation's restore steps on every way out.
class TRestore {
 public:
  explicit TRestore(std::function<void()> restore) : restore_(std::move(restore)) {}
  ~TRestore() {
    try {
      restore_();
    } catch (...) {
    }
  }
  TRestore(const TRestore&) = delete;
  TRestore& operator=(const TRestore&) = delete;

 private:
  std::function<void()> restore_;
};

// Claims the reader for an operation, and gives it back with the archive closed on every way out.
class TOperationClaim {
 public:
  explicit TOperationClaim(TZipReader& reader) : reader_(reader), was_busy_(reader.ExchangeBusy(true)) {
    reader_.SetCancelRequested(false);
  }
  ~TOperationClaim() {
    try {
      reader_.CloseArchiveFile();
    } catch (...) {
    }
    reader_.ExchangeBusy(was_busy_);
    reader_.SetCancelRequested(false);
  }
  TOperationClaim(const TOperationClaim&) = delete;
  TOperationClaim& operator=(const TOperationClaim&) = delete;

 private:
  TZipReader& reader_;
  bool was_busy_;
};

}  // namespace

void TZipReader::StripRelativePath(std::string& Folder, std::string& Result) {
  for (const std::string& prefix : RelativePathList()) {
    if (Folder.size() >= prefix.size() && ZipCompareText(Folder.substr(0, prefix.size()), prefix) == 0) {
      Folder.erase(0, prefix.size());
      break;
    }
  }
  Result = Folder;
}

std::string TZipReader::BuildOutputDir() {
  const TZipHeaderInfo& work = *WorkEntry();
  std::string out = DestDir();
  if (out.empty() || out.back() != '/') out += '/';
  if (RecreateDirs() && !work.Directory().empty()) {
    std::string folder(work.Directory());
    if (!RelativePathList().empty()) {
      std::string stripped;
      StripRelativePath(folder, stripped);
    }
    out += RelativeHostFolder(folder);
  }
  return out;
}

void TZipReader::MakeFolderEntry(const std::string& Folder) {
  if (TestOnly()) return;
  std::string folder = Folder;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (!DirExists(folder)) ZipForceDirectories(folder);
  // A read-only folder here would refuse the entry's own files, so only the other bits apply.
  if (RetainAttributes())
    ZipFileSetAttr(folder, static_cast<int32_t>(WorkEntry()->ExternalAttributes) & ~faReadOnly);
}

bool TZipReader::OpenFileTarget(int32_t Index, std::string& Path) {
  TExtractWorkArea& area = *FWorkArea;
  const TZipHeaderInfo& work = *WorkEntry();
  auto skip = [&](TSkipReason reason) {
    if (OnSkippingFile) OnSkippingFile(this, reason, Path, Index, area.SkipRetryAnswer);
    DiscountSkippedEntry();
    return false;
  };

  if (OverwriteMode() != Always && ZipFileExists(Path)) {
    bool overwrite = false;
    switch (OverwriteMode()) {
      case Prompt:
        if (OnPromptForOverwrite) {
          OnPromptForOverwrite(this, overwrite, Index, Path);
        } else {
          const std::string prefix = LoadZipMessage(msgReplaceExisting);
          const size_t room = kMaxQuestionLength - std::min(kMaxQuestionLength, prefix.size() + 1);
          std::string name(work.FileName());
          if (name.size() > room) name = CutUtf8(name, room >= 3 ? room - 3 : 0) + "...";
          FMessageText = LoadZipMessage(msgFileExistsAlert);
          overwrite = ShowArchiveMessage(msgFileExistsAlert, prefix + name + "?", FMessageText,
                                         MB_YESNO) == IDYES;
        }
        break;
      case ifNewer:
        overwrite = FileDateToDateTime(work.DosDateTime) >
                    FileDateToDateTime(static_cast<uint32_t>(ZipFileAge(Path)));
        break;
      case ifOlder:
        overwrite = FileDateToDateTime(work.DosDateTime) <
                    FileDateToDateTime(static_cast<uint32_t>(ZipFileAge(Path)));
        break;
      default:
        break;
    }
    if (!overwrite) return skip(srNoOverwrite);
  }

  // "." and ".." name folders, never an entry's file.
  const std::string name = ZipExtractFileName(Path);
  if (name.empty() || name == "." || name == "..") return skip(srCreateError);
  // The read-only bit is looked at, not left to the system to enforce: a process that may
  // write any file (root) would otherwise replace read-only files whatever ReplaceReadOnly says.
  const int32_t existing = ZipFileGetAttr(Path);
  if (existing != -1 && (existing & faDirectory) == 0 && (existing & faReadOnly) != 0) {
    if (!ReplaceReadOnly()) return skip(srCreateError);
    ZipFileSetAttr(Path, existing & ~faReadOnly);
  }
  try {
    FOutputFile = std::make_unique<TLFNFileStream>(Path, fmCreate, FlushFilesOnClose(),
                                                   BufferedStreamSize());
    FOutputFile->SetSize(std::min(area.EntryUncompressedSize, kMaxPresizeBytes));
    FOutputFile->SetPosition(0);
    area.OutputTarget = FOutputFile.get();
    return true;
  } catch (const EFCreateError&) {
    FOutputFile.reset();
  } catch (const Exception&) {
    // Created but not usable: the empty file goes again.
    const bool created = FOutputFile != nullptr;
    FOutputFile.reset();
    if (created) ZipDeleteFile(Path);
  }
  return skip(srCreateError);
}

void TZipReader::CloseFileTarget(bool Completed, const std::string& Path) {
  if (!FOutputFile) return;
  TExtractWorkArea& area = *FWorkArea;
  area.OutputTarget = nullptr;
  bool lost = false;
  try {
    // The file was sized to the declared size; it keeps only what was written.
    if (FOutputFile->Size() != static_cast<int64_t>(area.BytesWritten))
      FOutputFile->SetSize(static_cast<int64_t>(area.BytesWritten));
    lost = !FOutputFile->FlushBuffer() || FOutputFile->WriteFailed();
  } catch (const Exception&) {
    lost = true;
  }
  FOutputFile.reset();
  if (lost) throw ECantWriteUCF(LoadZipMessage(msgCantWriteUCF));
  if (!Completed) return;
  const TZipHeaderInfo& work = *WorkEntry();
  const int handle = ZipFileOpen(Path, fmOpenWrite | fmShareDenyNone);
  if (handle >= 0) {
    FileSetDate(handle, RepairDosDateTime(work.DosDateTime));
    FileClose(handle);
  }
  if (RetainAttributes())
    SetEntryAttributes(Path, work.VersionMadeBy, work.ExternalAttributes, area.FileCreationMask);
}

void TZipReader::OpenMemoryTarget() {
  const int64_t size = FWorkArea->EntryUncompressedSize;
  FMemoryAllocated = false;
  if (FMemoryBuffer == nullptr) {
    FMemoryCapacity = std::min(size, kInitialMemoryBuffer) + 1;
    FMemoryBuffer = new char[static_cast<size_t>(FMemoryCapacity)]();
    FMemoryAllocated = true;
  }
  FMemoryPosition = FMemoryBuffer;
  FMemoryLeft = size;
}

void TZipReader::FlushToMemory(int32_t Count) {
  if (Count > FMemoryLeft) throw EBiggerThanUncompressed("File is larger than uncompressed size!");
  if (TestOnly()) {
    FMemoryLeft -= Count;
    return;
  }
  const uint8_t* source = FWorkArea->OutputBuffer.get();
  int32_t waiting = Count;
  while (waiting > 0) {
    const int64_t used = FMemoryPosition - FMemoryBuffer;
    int32_t piece = waiting;
    if (FMemoryBufferLength > 0 && waiting > FMemoryBufferLength - used)
      piece = static_cast<int32_t>(std::max<int64_t>(0, FMemoryBufferLength - used));
    if (FMemoryAllocated && used + piece + 1 > FMemoryCapacity) {
      // Grows by doubling, never past the declared size and its terminating zero.
      const int64_t limit = used + FMemoryLeft + 1;
      const int64_t capacity = std::max(used + piece + 1, std::min(FMemoryCapacity * 2, limit));
      char* grown = new char[static_cast<size_t>(capacity)]();
      std::memcpy(grown, FMemoryBuffer, static_cast<size_t>(used));
      delete[] FMemoryBuffer;
      FMemoryBuffer = grown;
      FMemoryCapacity = capacity;
      FMemoryPosition = grown + used;
    }
    std::memcpy(FMemoryPosition, source, static_cast<size_t>(piece));
    waiting -= piece;
    FMemoryLeft -= piece;
    FMemoryPosition += piece;
    source += piece;
    if (waiting > 0 || (FMemoryBufferLength > 0 && FMemoryLeft == 0)) {
      bool quit = FMemoryLeft == 0;
      char* const full = FMemoryBuffer;
      const TZipHeaderInfo& work = *WorkEntry();
      if (OnGetNextBuffer)
        OnGetNextBuffer(this, FMemoryBuffer, work.Path(),
                        static_cast<int32_t>(FMemoryPosition - full), FMemoryBufferCount + 1, quit);
      else
        quit = true;  // nobody to take the full buffer
      // A buffer put in its place is the caller's; the full one went to the handler.
      if (FMemoryBuffer != full) FMemoryAllocated = false;
      if (FMemoryLeft > 0 && (quit || FMemoryBuffer == nullptr))
        throw ECanceledUnzipToBuffer("User canceled Buffered Memory UnZip");
      ++FMemoryBufferCount;
      FMemoryPosition = FMemoryBuffer;
    }
  }
}

void TZipReader::CloseMemoryTarget(bool Completed) {
  if (Completed) return;
  if (FMemoryAllocated) delete[] FMemoryBuffer;
  FMemoryAllocated = false;
  FMemoryBuffer = nullptr;
  FMemoryPosition = nullptr;
}

int32_t TZipReader::Extract() {
  RefuseNestedOperation();
  TOperationClaim claim(*this);
  OpenArchiveFile();
  return ExtractSelected(ArchiveFile());
}

int32_t TZipReader::ExtractEntryToMemory(int32_t Index, char*& Buffer, int32_t BufferLength) {
  RefuseNestedOperation();
  TOperationClaim claim(*this);
  FOutputToMemory = true;
  FMemoryBuffer = Buffer;
  FMemoryBufferLength = BufferLength;
  FMemoryBufferCount = 0;
  FMemoryAllocated = false;
  TRestore restore([this] {
    // A buffer of ours that the caller does not receive is freed.
    if (FMemoryAllocated) delete[] FMemoryBuffer;
    FMemoryAllocated = false;
    FMemoryBuffer = nullptr;
    FMemoryPosition = nullptr;
    FOutputToMemory = false;
    FSelectIndex = -1;
  });
  OpenArchiveFile();
  if (Index < 0 || Index >= EntryCount()) throw EListError(FormatZipMessage(msgIndexOutOfRange, Index));
  FSelectIndex = Index;
  const int32_t n = ExtractSelected(ArchiveFile());
  if (n > 0) {
    Buffer = FMemoryBuffer;
    FMemoryAllocated = false;  // the caller's now
  } else if (!FMemoryAllocated) {
    Buffer = FMemoryBuffer;  // the caller's own buffer, or null
  } else {
    Buffer = nullptr;
  }
  return n;
}
