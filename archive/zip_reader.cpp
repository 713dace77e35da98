// The reader component itself: settings, construction and assignment, the archive name, the
// entry and comment accessors, the busy and operation flags and the message path. Reading the
// directory is directory_reader.cpp; extraction lives in the extract_*.cpp files.
#include "archive/zip_reader.h"

#include <sys/stat.h>

#include <chrono>
#include <thread>
#include <utility>

#include "archive/buffered_stream.h"
#include "archive/end_record.h"
#include "archive/extract_work_area.h"
#include "archive/idle_archive_file.h"
#include "archive/sorted_zip.h"
#include "archive/zip_messages.h"
#include "archive/zip_utils.h"
#include "platform/rtl/classes.h"
#include "platform/rtl/message_box.h"

namespace {

// The hook lives in a function-local static, built on the first call, so SetOpenZipDialogHook
// works even when called during another file's static initialisation. One hook serves all readers
// of the process.
TOpenZipDialogHook& OpenZipDialogHook() {
  static TOpenZipDialogHook hook;
  return hook;
}

TSelectFolderDialogHook& SelectFolderDialogHook() {
  static TSelectFolderDialogHook hook;
  return hook;
}

// The path without its last extension: the stem that split part names are built on.
std::string PathWithoutExtension(const std::string& path) {
  // The name part is found first so that a dot in a folder is not taken for an extension:
  // "/books/a.ovx" gives "/books/a", while "/a.b/c" comes back unchanged because its last dot lies
  // before the name.
  const std::string::size_type slash = path.find_last_of('/');
  const std::string::size_type name_start = slash == std::string::npos ? 0 : slash + 1;
  const std::string::size_type dot = path.find_last_of('.');
  if (dot == std::string::npos || dot < name_start) return path;
  return path.substr(0, dot);
}

}  // namespace

void SetOpenZipDialogHook(TOpenZipDialogHook hook) { OpenZipDialogHook() = std::move(hook); }

void SetSelectFolderDialogHook(TSelectFolderDialogHook hook) {
  SelectFolderDialogHook() = std::move(hook);
}

TZipReader::TZipReader(TObject* Owner)
    : FOwner(Owner),
      FWorkEntry(NewEntry()),
      FEndRecord(std::make_unique<TEndCentral>()),
      FIdleArchiveFile(std::make_unique<TIdleArchiveFile>()) {}

TZipReader::~TZipReader() { ForgetDirectory(); }

void TZipReader::Loaded() {
  FThisVersion = 451;
  FThisBuild = 1;
  FThisReleaseLevel = "Release";
  // SetOEMConvert only stores the setting, and the work entry was created in the constructor with
  // the default, so a value read from a stored form reaches it here.
  FWorkEntry->OEMConvert = FOEMConvert;
}

void TZipReader::Assign(const TObject* Source) {
  // The cast yields null for a null Source as well as for an object of another class, so both end
  // in the error below, before any setting has changed.
  const auto* source = dynamic_cast<const TZipReader*>(Source);
  if (source == nullptr) {
    throw EConvertError("Cannot assign a " +
                        (Source != nullptr ? ObjectClassName(Source) : std::string("nil")) +
                        " to a TZipReader");
  }
  // Fields are copied directly and not through the setters, so a "?" name opens no dialog and a
  // copied RootDir does not overwrite the copied RelativePathList.
  FZipName = source->FZipName;
  FDestDir = source->FDestDir;
  FRootDir = source->FRootDir;
  FSortMode = source->FSortMode;
  FRecreateDirs = source->FRecreateDirs;
  FOverwriteMode = source->FOverwriteMode;
  FFilesList = source->FFilesList;
  FRelativePathList = source->FRelativePathList;
  FDoAll = source->FDoAll;
  FIncompleteZipMode = source->FIncompleteZipMode;
  FKeepZipOpen = source->FKeepZipOpen;
  FDoProcessMessages = source->FDoProcessMessages;
  FRetainAttributes = source->FRetainAttributes;
  FReplaceReadOnly = source->FReplaceReadOnly;
  OnStartUnZipInfo = source->OnStartUnZipInfo;
  OnFilePercentDone = source->OnFilePercentDone;
  OnTotalPercentDone = source->OnTotalPercentDone;
  OnStartUnZip = source->OnStartUnZip;
  OnEndUnZip = source->OnEndUnZip;
  OnPromptForOverwrite = source->OnPromptForOverwrite;
  OnSkippingFile = source->OnSkippingFile;
  OnBadPassword = source->OnBadPassword;
  OnBadCRC = source->OnBadCRC;
  OnInCompleteZip = source->OnInCompleteZip;
  OnGetNextDisk = source->OnGetNextDisk;
  OnUnZipComplete = source->OnUnZipComplete;
  OnGetNextBuffer = source->OnGetNextBuffer;
  OnFileNameForSplitPart = source->OnFileNameForSplitPart;
}

void TZipReader::SetThisVersion(int32_t) { FThisVersion = 451; }
void TZipReader::SetThisBuild(int32_t) { FThisBuild = 1; }
void TZipReader::SetThisReleaseLevel(const std::string&) { FThisReleaseLevel = "Release"; }

void TZipReader::SetZipName(const std::string& Value) {
  if (FComponentState & csDesigning) {
    FZipName = Value;
    return;
  }
  // Host file names differ by letter case on this platform.
  if (Value == FZipName) return;
  RefuseNestedOperation();
  std::string name = Value;
  if (!Value.empty() && Value.back() == '?') {
    const std::string folder = ZipExtractFileDir(Value);
    const std::string initial = !folder.empty() && ZipDirectoryExists(folder) ? folder : "/";
    std::string chosen;
    const TOpenZipDialogHook& dialog = OpenZipDialogHook();
    if (!dialog || !dialog(LoadZipMessage(msgOpenZipTitle), LoadZipMessage(msgOpenZipFilter),
                           initial, chosen)) {
      throw EUserCanceled(LoadZipMessage(msgCanceledZipName));
    }
    name = chosen;
  }
  FZipName = name;
  FZipNameNoExt = PathWithoutExtension(FZipName);
  DropEntries();
  FArchiveDate = 0;
  FArchiveSize = -1;
  FEndRecord->Clear();
  FArchiveFile.reset();
  FIdleArchiveFile->Drop();
  FArchiveIsDamaged = false;
}

void TZipReader::SetDestDir(const std::string& Value) {
  if (Value != "?") {
    FDestDir = Value;
  } else {
    // FDestDir still holds the previous folder here; it is the starting point if it exists, and it
    // survives a cancelled dialog.
    const std::string start = DirExists(FDestDir) ? FDestDir : CurrentFolder(0);
    std::string chosen;
    const TSelectFolderDialogHook& dialog = SelectFolderDialogHook();
    if (!dialog || !dialog(start, chosen)) {
      throw EUserCanceled(LoadZipMessage(msgCanceledDestDir));
    }
    FDestDir = chosen;
  }
  // One trailing separator is removed, so "/out/" becomes "/out". The size test keeps a lone "/",
  // which would otherwise turn into an empty path.
  if (FDestDir.size() > 1 && (FDestDir.back() == '/' || FDestDir.back() == '\\')) {
    FDestDir.pop_back();
  }
}

void TZipReader::SetRootDir(const std::string& Value) {
  FRootDir = Value;
  if (!FRootDir.empty() && FRootDir.back() != '\\') FRootDir += '\\';
  // The list is replaced by this single root, even an empty one, so a caller wanting several
  // relative paths must call SetRelativePathList after SetRootDir.
  FRelativePathList.assign(1, FRootDir);
}

// The result is null while no directory is held. The index accessors call CheckIndex first, which
// then rejects every index because EntryCount is 0.
TSortedZip* TZipReader::SortedEntries() const {
  return FSortedView ? FSortedView.get() : FEntries.get();
}

int32_t TZipReader::EntryCount() const { return FEntries ? FEntries->Count() : 0; }

void TZipReader::CheckIndex(int32_t Index) const {
  // The bound comes from the archive-order list while the accessors index the sorted view, so both
  // must hold the same number of entries.
  if (Index < 0 || Index >= EntryCount()) {
    throw EListError(FormatZipMessage(msgIndexOutOfRange, Index));
  }
}

std::string TZipReader::EntryPath(int32_t Index) const {
  CheckIndex(Index);
  const TZipHeaderInfo* entry = SortedEntries()->Entry(Index);
  return entry->Path();
}

std::string TZipReader::EntryFileName(int32_t Index) const {
  CheckIndex(Index);
  return std::string(SortedEntries()->Entry(Index)->FileName());
}

namespace {

// FNV-1a over the path.
uint64_t PathHash(std::string_view path) {
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char c : path) hash = (hash ^ c) * 0x100000001b3ULL;
  return hash;
}

}  // namespace

int32_t TZipReader::FindEntryIndex(std::string_view Path) const {
  const int32_t count = EntryCount();
  if (count == 0) return -1;
  const TSortedZip& view = *SortedEntries();
  if (FNameIndex.empty() && !FNameLookedUp) {
    // A single lookup is cheaper as a scan than as an index built for it.
    FNameLookedUp = true;
    return view.ScanForPath(Path);
  }
  if (FNameIndex.empty()) {
    // Twice as many slots as entries, a power of two; the first of equal paths is kept.
    size_t slots = 2;
    while (slots < static_cast<size_t>(count) * 2) slots *= 2;
    FNameIndex.assign(slots, 0);
    for (int32_t i = 0; i < count; ++i) {
      const TZipHeaderInfo& entry = *view.Entry(i);
      size_t at = PathHash(entry.PathView()) & (slots - 1);
      bool held = false;
      for (; FNameIndex[at] != 0 && !held; at = (at + 1) & (slots - 1)) {
        const TZipHeaderInfo& other = *view.Entry(FNameIndex[at] - 1);
        held = other.PathView() == entry.PathView();
      }
      if (!held) FNameIndex[at] = i + 1;
    }
  }
  const size_t mask = FNameIndex.size() - 1;
  for (size_t at = PathHash(Path) & mask; FNameIndex[at] != 0; at = (at + 1) & mask) {
    const int32_t i = FNameIndex[at] - 1;
    if (view.Entry(i)->PathView() == Path) return i;
  }
  return -1;
}

std::string TZipReader::ReadArchiveText(TStream* file, uint64_t Position, int32_t Length) {
  const int64_t kept = file->Position();
  std::string text;
  try {
    const int64_t size = file->Size();
    // Comparing as unsigned keeps a huge Position from a damaged record from turning negative in
    // the cast below; a position at or past the end gives an empty text.
    if (Position < static_cast<uint64_t>(size)) {
      file->SetPosition(static_cast<int64_t>(Position));
      text.resize(static_cast<size_t>(Length));
      // The text is cut to the bytes actually read, so callers recognise a truncated archive by a
      // result shorter than Length.
      text.resize(static_cast<size_t>(file->Read(text.data(), Length)));
    }
  } catch (...) {
    // The position is put back on failure too, since the stream is shared with other readers of
    // the archive.
    file->SetPosition(kept);
    throw;
  }
  file->SetPosition(kept);
  return text;
}

std::string TZipReader::EntryComment(int32_t Index) {
  CheckIndex(Index);
  TZipHeaderInfo* entry = SortedEntries()->Entry(Index);
  if (entry->FileCommentLength == 0) return std::string();
  if (!entry->FileComment().empty()) return entry->FileComment();
  // Opening may read the directory anew, which an operation under way still uses.
  RefuseNestedOperation();
  OpenArchiveFile();
  std::string comment;
  try {
    // Opening may have parsed the directory again, which frees the old entries and can change
    // their number, so both the index check and the entry pointer are renewed.
    CheckIndex(Index);
    entry = SortedEntries()->Entry(Index);
    if (entry->FileCommentLength == 0 || !entry->FileComment().empty()) {
      comment = entry->FileComment();
    } else {
      // The central record's name (bytes 28-29), extra (30-31) and comment (32-33) lengths.
      const std::string record =
          ReadArchiveText(FArchiveFile.get(), entry->CentralRecordOffset, 46);
      // 46 bytes is the fixed part of a central directory record. A shorter read means the archive
      // ends inside it, and the comment stays empty.
      if (record.size() == 46) {
        auto le16 = [&](size_t at) {
          // Each char passes through uint8_t first, because a signed char of 0x80 or more would
          // spread its sign bits over the result. Bytes 34 12 (hex) give 0x1234.
          return static_cast<uint16_t>(static_cast<uint8_t>(record[at]) |
                                       static_cast<uint8_t>(record[at + 1]) << 8);
        };
        // The comment follows the name and the extra field: a record at 1000 with an 8-byte name
        // and 4 extra bytes has its comment at 1000 + 46 + 8 + 4 = 1058.
        const uint64_t at = entry->CentralRecordOffset + 46 + le16(28) + le16(30);
        comment = ReadArchiveText(FArchiveFile.get(), at, le16(32));
      }
      // SetEntryComment marks the archive as modified, but loading a stored comment is no edit, so
      // the flag is saved and restored around the call.
      const bool modified = FEndRecord->Modified;
      SetEntryComment(Index, comment);
      FEndRecord->Modified = modified;
    }
  } catch (...) {
    // Only a single archive is closed again here; for a spanned or split one the open file is left
    // as it is.
    if (GetMultiMode() == MultiNone) CloseArchiveFile();
    throw;
  }
  if (GetMultiMode() == MultiNone) CloseArchiveFile();
  return comment;
}

void TZipReader::SetEntryComment(int32_t Index, const std::string& Text) {
  CheckIndex(Index);
  SortedEntries()->Entry(Index)->SetFileComment(Text);
  FEndRecord->Modified = true;
}

std::string TZipReader::ArchiveComment() {
  if (FEndRecord->ZipCommentLength == 0) return std::string();
  if (!FEndRecord->ZipComment().empty()) return FEndRecord->ZipComment();
  RefuseNestedOperation();
  OpenArchiveFile();
  try {
    // The comment's position and length are taken from the end record after opening, so they match
    // the file even if the directory was just read anew.
    LoadArchiveComment(FArchiveFile.get());
  } catch (...) {
    if (GetMultiMode() == MultiNone) CloseArchiveFile();
    throw;
  }
  if (GetMultiMode() == MultiNone) CloseArchiveFile();
  return FEndRecord->ZipComment();
}

void TZipReader::LoadArchiveComment(TStream* Stream) {
  const bool modified = FEndRecord->Modified;
  SetArchiveComment(
      ReadArchiveText(Stream, FEndRecord->CommentPosition, FEndRecord->ZipCommentLength));
  FEndRecord->Modified = modified;
}

void TZipReader::SetArchiveComment(const std::string& Text) {
  FEndRecord->SetZipComment(Text);
  FEndRecord->Modified = true;
}

TMultiMode TZipReader::GetMultiMode() const { return FMultiMode; }
void TZipReader::SetMultiMode(TMultiMode Value) { FMultiMode = Value; }
bool TZipReader::GetCheckDiskLabels() const { return FCheckDiskLabels; }
void TZipReader::SetCheckDiskLabels(bool Value) { FCheckDiskLabels = Value; }

bool TZipReader::ExchangeBusy(bool Value) { return std::exchange(FIsBusy, Value); }
bool TZipReader::ExchangeOperation(bool Value) { return std::exchange(FOperationActive, Value); }

void TZipReader::RefuseNestedOperation() const {
  // Only the operation flag counts. IsBusy is not tested, because a caller may set it to claim an
  // idle reader before starting its own request.
  if (FOperationActive) {
    throw EReaderBusy("The archive reader is busy with another operation");
  }
}

int32_t TZipReader::ShowArchiveMessage(int32_t MessageID, const std::string& Text,
                                       const std::string& Caption, uint32_t Flags) {
  if (OnHandleMessage) {
    // A handler that leaves its Return parameter untouched makes the answer 0.
    int32_t answer = 0;
    OnHandleMessage(this, MessageID, Text, Caption, Flags, answer);
    return answer;
  }
  return DefaultMessageBox(Text, Caption, Flags);
}

int32_t TZipReader::DefaultMessageBox(const std::string& Text, const std::string& Caption,
                                      uint32_t Flags) {
  return MessageBox(Text, Caption, Flags);
}
