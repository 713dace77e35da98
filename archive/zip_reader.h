// TZipReader: the one component through which the program reaches a zip archive.
//
//   TZipReader reader(nullptr);
//   reader.SetZipName("/books/a.ovx");
//   reader.SetOverwriteMode(Always);
//   reader.ReadDirectory();                       // a file that is not a zip reads as empty
//   for (int32_t i = 0; i < reader.EntryCount(); ++i)
//     if (reader.EntryPath(i) == "files\\book.bin") ...   // "\" between folders
//   TMemoryStream out;
//   int32_t written = reader.ExtractToStream(&out, "book.swf");   // a wildcard pattern
//
// The reader holds the archive's name and every reading and extraction setting, owns the
// directory once it has been read, and reports through its events and one message hook. It
// runs on the caller's thread and pumps the message queue while it works (DoProcessMessages);
// a handler run there may set CancelRequested or PauseRequested, but an operation started on
// the same reader from there raises EReaderBusy.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archive/traditional_cipher.h"
#include "archive/zip_exceptions.h"
#include "archive/zip_header.h"
#include "platform/rtl/object.h"
#include "platform/rtl/streams.h"

class TEndCentral;
class TSortedZip;
class TDirectoryRecords;
class TLFNFileStream;
class TIdleArchiveFile;
struct TExtractWorkArea;
struct TExtractBlocks;
struct TAESEntryContext;
// Frees the AES context (its type stays out of this header).
struct z_stream_s;
// Ends and frees the reader's inflate stream (extract_entry.cpp).
struct TInflaterDeleter {
  void operator()(z_stream_s* stream) const;
};

struct TAESContextDeleter {
  void operator()(TAESEntryContext* Context) const;
};

enum TZipSortMode : uint8_t {
  ByName,
  ByFileName,
  ByDirectoryName,
  ByDate,
  ByCompressedSize,
  ByUnCompressedSize,
  ByRate,
  ByNone,
};

enum TUZOverwriteMode : uint8_t { Prompt, Always, Never, ifNewer, ifOlder };

// What ReadDirectory does with a file that has no end record.
enum TIncompleteZipMode : uint8_t { izAssumeMulti, izAssumeBad, izAssumeNotAZip };

// Naming of the part files of a split archive: ".z01".. and ".zip", or ".001"...
enum TBlockMode : uint8_t { bmStandard, bmClassic };

enum TSkipReason : uint8_t {
  srBadPassword,
  srNoOverwrite,
  srFileOpenError,
  srCreateError,
  srExcludeList,
  srArchiveBitNotSet,
  srNoFileToFreshen,
  srSkippedInStartZip,
};

enum TSplitPartType : uint8_t { spFirst, spMiddle, spLast };

// Single archive, spanned over removable disks, or split into part files.
enum TMultiMode : uint8_t { MultiNone = 0, MultiSpanned = 1, MultiSplit = 2 };

// Component state bits, as the form layer uses them.
constexpr uint32_t csLoading = 0x01;
constexpr uint32_t csDesigning = 0x10;

// Events: the reader is the Sender; reference parameters are read back after the call.
using TStartUnzipInfo =
    std::function<void(TObject* Sender, int32_t NumFiles, int64_t TotalBytes, bool& StopNow)>;
using TFilePercentDone = std::function<void(TObject* Sender, int32_t Percent)>;
using TTotalPercentDone = std::function<void(TObject* Sender, int32_t Percent)>;
using TStartUnZipEvent =
    std::function<void(TObject* Sender, int32_t FileIndex, std::string& FName, bool& Skip)>;
using TEndUnZipEvent =
    std::function<void(TObject* Sender, int32_t FileIndex, const std::string& FName)>;
using TPromptForOverwrite = std::function<void(TObject* Sender, bool& OverWriteIt,
                                               int32_t FileIndex, std::string& FName)>;
using TSkippingFile = std::function<void(TObject* Sender, TSkipReason Reason,
                                         const std::string& FName, int32_t FileIndex,
                                         bool& Retry)>;
using TBadPassword =
    std::function<void(TObject* Sender, int32_t FileIndex, std::string& NewPassword)>;
using TBadCRC =
    std::function<void(TObject* Sender, uint32_t CalcCRC, uint32_t StoredCRC, int32_t FileIndex)>;
using TIncompleteZip = std::function<void(TObject* Sender, TIncompleteZipMode& IncompleteMode)>;
using TGetNextDisk = std::function<void(TObject* Sender, int32_t NextDisk, std::string& FName)>;
using TUnZipComplete = std::function<void(TObject* Sender, int32_t FileCount)>;
using TGetNextBuffer =
    std::function<void(TObject* Sender, char*& Buffer, const std::string& FName,
                       int32_t AmountUsed, int32_t BufferNum, bool& Quit)>;
using TDecryptEvent = std::function<void(TObject* Sender, uint8_t* Buffer, int32_t Length,
                                         const std::string& Password)>;
using TFileNameForSplitPartEvent = std::function<void(
    TObject* Sender, std::string& FName, int32_t PartNum, TSplitPartType SplitType)>;
using THandleMessageEvent =
    std::function<void(TObject* Sender, int32_t MessageID, const std::string& Msg1,
                       const std::string& Msg2, uint32_t Flags, int32_t& Return)>;

// The archive-name dialog behind a ZipName ending in "?": true with the chosen file in FileName,
// false when the user cancels. Without a hook the dialog counts as cancelled.
using TOpenZipDialogHook =
    std::function<bool(const std::string& Title, const std::string& Filter,
                       const std::string& InitialDir, std::string& FileName)>;
void SetOpenZipDialogHook(TOpenZipDialogHook hook);
// The destination-folder dialog behind a DestDir of "?"; the same rules.
using TSelectFolderDialogHook =
    std::function<bool(const std::string& StartFolder, std::string& Folder)>;
void SetSelectFolderDialogHook(TSelectFolderDialogHook hook);

// The sleep of the pause wait, in milliseconds; tests put a fast one in its place.
using TPauseSleepHook = std::function<void(int32_t Milliseconds)>;
void SetPauseSleepHook(TPauseSleepHook hook);

class TZipReader : public TObject {
 public:
  explicit TZipReader(TObject* Owner);
  ~TZipReader() override;
  TZipReader(const TZipReader&) = delete;
  TZipReader& operator=(const TZipReader&) = delete;

  // The component frame: owner, name, tag, state.
  TObject* Owner() const { return FOwner; }
  const std::string& Name() const { return FName; }
  void SetName(const std::string& Value) { FName = Value; }
  int32_t Tag() const { return FTag; }
  void SetTag(int32_t Value) { FTag = Value; }
  uint32_t ComponentState() const { return FComponentState; }
  void SetComponentState(uint32_t Value) { FComponentState = Value; }
  // Called once the published values have been read from a stored form.
  virtual void Loaded();
  // Copies settings and event bindings from another TZipReader; EConvertError otherwise.
  virtual void Assign(const TObject* Source);

  // Published properties.
  int32_t ThisVersion() const { return FThisVersion; }
  void SetThisVersion(int32_t Value);  // keeps 451
  int32_t ThisBuild() const { return FThisBuild; }
  void SetThisBuild(int32_t Value);  // keeps 1
  const std::string& ThisReleaseLevel() const { return FThisReleaseLevel; }
  void SetThisReleaseLevel(const std::string& Value);  // keeps "Release"
  const std::string& ZipName() const { return FZipName; }
  // A different name drops the directory; a name ending in "?" asks through the dialog hook.
  virtual void SetZipName(const std::string& Value);
  const std::string& DestDir() const { return GetDestDir(); }
  const std::string& GetDestDir() const { return FDestDir; }
  void SetDestDir(const std::string& Value);
  const std::string& RootDir() const { return FRootDir; }
  void SetRootDir(const std::string& Value);
  std::vector<std::string>& RelativePathList() { return FRelativePathList; }
  void SetRelativePathList(const std::vector<std::string>& Value) { FRelativePathList = Value; }
  TZipSortMode SortMode() const { return FSortMode; }
  // Stored only; the view follows at the next directory read.
  void SetSortMode(TZipSortMode Value) { FSortMode = Value; }
  bool RecreateDirs() const { return FRecreateDirs; }
  void SetRecreateDirs(bool Value) { FRecreateDirs = Value; }
  TUZOverwriteMode OverwriteMode() const { return FOverwriteMode; }
  void SetOverwriteMode(TUZOverwriteMode Value) { FOverwriteMode = Value; }
  std::vector<std::string>& FilesList() { return FFilesList; }
  void SetFilesList(const std::vector<std::string>& Value) { FFilesList = Value; }
  bool DoAll() const { return FDoAll; }
  void SetDoAll(bool Value) { FDoAll = Value; }
  TIncompleteZipMode IncompleteZipMode() const { return FIncompleteZipMode; }
  void SetIncompleteZipMode(TIncompleteZipMode Value) { FIncompleteZipMode = Value; }
  bool KeepZipOpen() const { return FKeepZipOpen; }
  void SetKeepZipOpen(bool Value) { FKeepZipOpen = Value; }
  bool DoProcessMessages() const { return FDoProcessMessages; }
  void SetDoProcessMessages(bool Value) { FDoProcessMessages = Value; }
  bool RetainAttributes() const { return FRetainAttributes; }
  void SetRetainAttributes(bool Value) { FRetainAttributes = Value; }
  bool ReplaceReadOnly() const { return FReplaceReadOnly; }
  void SetReplaceReadOnly(bool Value) { FReplaceReadOnly = Value; }
  bool FlushFilesOnClose() const { return FFlushFilesOnClose; }
  void SetFlushFilesOnClose(bool Value) { FFlushFilesOnClose = Value; }
  TBlockMode BlockMode() const { return FBlockMode; }
  void SetBlockMode(TBlockMode Value) { FBlockMode = Value; }
  TOEMConvert OEMConvert() const { return FOEMConvert; }
  void SetOEMConvert(TOEMConvert Value) { FOEMConvert = Value; }

  // Events; each is called only when set.
  TStartUnzipInfo OnStartUnZipInfo;
  TFilePercentDone OnFilePercentDone;
  TTotalPercentDone OnTotalPercentDone;
  TStartUnZipEvent OnStartUnZip;
  TEndUnZipEvent OnEndUnZip;
  TPromptForOverwrite OnPromptForOverwrite;
  TSkippingFile OnSkippingFile;
  TBadPassword OnBadPassword;
  TBadCRC OnBadCRC;
  TIncompleteZip OnInCompleteZip;
  TGetNextDisk OnGetNextDisk;
  TUnZipComplete OnUnZipComplete;
  TGetNextBuffer OnGetNextBuffer;
  TDecryptEvent OnDecrypt;
  TFileNameForSplitPartEvent OnFileNameForSplitPart;
  THandleMessageEvent OnHandleMessage;

  // Entries, by index into the sorted view; an index outside 0..EntryCount()-1 raises
  // EListError "Index %d is out of range".
  int32_t EntryCount() const;
  std::string EntryPath(int32_t Index) const;  // Directory + FileName, "\" separators
  std::string EntryFileName(int32_t Index) const;
  // The index of the first entry of the sorted view whose EntryPath is exactly Path ("\"
  // separators, letter case counting), or -1. The first lookup after a directory read or sort
  // scans the view; the second builds an index of the names, so that each later lookup costs
  // about one comparison.
  int32_t FindEntryIndex(std::string_view Path) const;
  // Comments are loaded from the archive on first use and kept.
  std::string EntryComment(int32_t Index);
  void SetEntryComment(int32_t Index, const std::string& Text);
  std::string ArchiveComment();
  void SetArchiveComment(const std::string& Text);

  // Public properties.
  const std::string& Password() const { return FPassword; }
  void SetPassword(const std::string& Value) { FPassword = Value; }
  bool IsBusy() const { return FIsBusy; }
  // Lets a caller claim an idle reader for a request before it starts one.
  void SetIsBusy(bool Value) { FIsBusy = Value; }
  bool CancelRequested() const { return FCancelRequested; }
  void SetCancelRequested(bool Value) { FCancelRequested = Value; }
  bool PauseRequested() const { return FPauseRequested; }
  void SetPauseRequested(bool Value) { FPauseRequested = Value; }
  int32_t NumDisks() const { return FNumDisks; }
  TMultiMode MultiMode() const { return GetMultiMode(); }
  virtual TMultiMode GetMultiMode() const;
  virtual void SetMultiMode(TMultiMode Value);
  bool CheckDiskLabels() const { return GetCheckDiskLabels(); }
  virtual bool GetCheckDiskLabels() const;
  virtual void SetCheckDiskLabels(bool Value);
  int32_t BufferedStreamSize() const { return FBufferedStreamSize; }
  void SetBufferedStreamSize(int32_t Value) { FBufferedStreamSize = Value; }
  bool ImproperArchive() const { return FImproperArchive; }
  bool TestOnly() const { return FTestOnly; }
  void SetTestOnly(bool Value) { FTestOnly = Value; }

  // Stores Value in the flag and returns the value it replaced; every operation writes the
  // returned value back on its way out, so nested operations restore each other's state.
  bool ExchangeBusy(bool Value);
  bool ExchangeOperation(bool Value);
  bool OperationActive() const { return FOperationActive; }

  // The single path of the reader's notices and questions: OnHandleMessage when set, else the
  // platform's message box. Returns the button chosen (IDOK, IDCANCEL, IDYES, IDNO).
  int32_t ShowArchiveMessage(int32_t MessageID, const std::string& Text,
                             const std::string& Caption, uint32_t Flags);
  int32_t DefaultMessageBox(const std::string& Text, const std::string& Caption, uint32_t Flags);

  // Directory.
  // Reads the directory of ZipName, or confirms that the one held is current.
  void ReadDirectory();
  // Opens ArchiveFile when closed; parses the directory when none is held or the file changed.
  void OpenArchiveFile();
  // Closes ArchiveFile unless KeepZipOpen is set.
  void CloseArchiveFile();
  // Forgets the archive: closes the file, frees the lists, clears the end record and ZipName.
  // Raises EReaderBusy inside an operation of this reader (from one of its handlers).
  void ClearDirectory();
  // A new entry record carrying the reader's OEMConvert; the caller owns it.
  std::unique_ptr<TZipHeaderInfo> NewEntry() const;
  // Rebuilds the sorted view for Mode and stores Mode in SortMode.
  void ApplySortMode(TZipSortMode Mode);
  // Waits while PauseRequested is set, serving the message queue once a second.
  void WaitWhilePaused();

  // Extraction into a caller's stream: every entry whose path matches the wildcard Name is
  // written from the stream's start; returns the number of entries written.
  int32_t ExtractToStream(TStream* Stream, const std::string& Name);
  // The same run and pipeline for the one entry at Index of the entry order.
  int32_t ExtractEntryToStream(TStream* Stream, int32_t Index);
  // Extraction into files under DestDir: the entries DoAll or FilesList select; returns the
  // number of entries extracted.
  int32_t Extract();
  // The entry at Index into memory. Buffer null: the reader allocates one zero-filled byte more
  // than the entry (free it with delete[]); else the caller's buffer of BufferLength bytes,
  // handed on through OnGetNextBuffer when full (BufferLength 0 or less: it holds the whole
  // entry); a buffer the handler puts in place of the reader's makes the reader's its own.
  // Buffer receives the last buffer filled (null when the entry did not complete); returns 1
  // when the entry was extracted.
  int32_t ExtractEntryToMemory(int32_t Index, char*& Buffer, int32_t BufferLength);

  // Cipher state of the entry being extracted.
  uint32_t Key0() const { return FKeys.Key0; }
  uint32_t Key1() const { return FKeys.Key1; }
  uint32_t Key2() const { return FKeys.Key2; }
  TAESEntryContext* AESContext() const { return FAESContext.get(); }

  // Working state, read by the reader's own layers and their tests.
  TZipHeaderInfo* WorkEntry() const { return FWorkEntry.get(); }
  TEndCentral& EndRecord() const { return *FEndRecord; }
  TLFNFileStream* ArchiveFile() const { return FArchiveFile.get(); }
  TSortedZip* Entries() const { return FEntries.get(); }
  TSortedZip* SortedEntries() const;
  bool ArchiveIsDamaged() const { return FArchiveIsDamaged; }
  double ArchiveDate() const { return FArchiveDate; }
  const std::string& ZipNameNoExt() const { return FZipNameNoExt; }
  int32_t CurrentDisk() const { return FCurrentDisk; }

 protected:
  // Raises EReaderBusy when an operation of this reader is under way.
  void RefuseNestedOperation() const;
  // The pump check of long work: messages, then cancel, then (when asked) pause.
  void PumpAndCheck(bool WithPause);

  void ParseDirectory(TStream* Stream);
  // Rebuilds Entries from the local headers, at most once per archive; true when the scan found
  // a local header. The stream is left behind the data of the last entry found.
  bool RebuildDirectoryFromLocalHeaders(TStream* Stream);

  // Extraction run (selection, then each entry through the pipeline).
  int32_t ExtractSelected(TStream* Archive);
  // The stream road of ExtractToStream (Pattern) and ExtractEntryToStream (Index, Pattern null).
  int32_t ExtractIntoStream(TStream* Stream, const std::string* Pattern, int32_t Index);
  void ExtractEntry(int32_t Index);
  int32_t RefillInput(uint16_t& Byte);
  void FlushOutput();
  // The bookkeeping of Count decoded bytes that reached the output: CRC, counters, progress.
  void CommitOutput(const uint8_t* Data, int32_t Count);
  void CopyStoredEntry();
  void InflateEntry();
  void DiscountSkippedEntry();
  void UpdateCrc32(const uint8_t* Buffer, int32_t Count);
  // Older methods 1 to 6.
  void UnshrinkEntry();
  void UnreduceEntry();
  void ExplodeEntry();

  // Decryption: the password check before an entry's data and the ciphers' state.
  uint8_t ReadEncryptionHeader(const std::string& Password, TStream* Archive);
  bool InitAESEntry(const std::string& Password, TStream* Archive);
  void DecryptBuffer(uint8_t* Buffer, int32_t Length);
  void InitKeys(const std::string& Password);
  void UpdateKeys(uint8_t Plain);
  uint8_t DecryptByte() const;
  uint8_t DecryptHeader(const std::string& Password, const uint8_t* Header);
  // The password step before an encrypted entry's data, handler rounds included; false when
  // the entry is skipped (OnSkippingFile has been told).
  bool CheckEntryPassword(int32_t Index);
  // Bytes of an encrypted entry's data before its compressed bytes (header, or salt and verifier).
  int64_t EncryptionPrefixLength() const;
  // Compares the 10 bytes behind an AES entry's data (at Position of a single archive) with the
  // code computed over the data.
  bool AuthenticationCodeMatches(int64_t Position);

  // Output to folders and memory.
  void StripRelativePath(std::string& Folder, std::string& Result);
  std::string BuildOutputDir();
  // A folder entry of a file output: the folder made, its attributes set.
  void MakeFolderEntry(const std::string& Folder);
  // Existing-file rules, then the output file; false when the entry is skipped (OnSkippingFile
  // has been told, the totals lowered). Path may be changed by OnPromptForOverwrite.
  bool OpenFileTarget(int32_t Index, std::string& Path);
  // Closes the output file; a completed one gets the entry's date and attributes. A write that
  // was lost raises ECantWriteUCF.
  void CloseFileTarget(bool Completed, const std::string& Path);
  void OpenMemoryTarget();
  // Takes Count bytes of the output window into the memory buffers.
  void FlushToMemory(int32_t Count);
  void CloseMemoryTarget(bool Completed);

  // Further disks of a multi-disk or split archive; disks count from 1 here.
  TStream* OpenDisk(int32_t n);
  TStream* NextDiskCallback(TZipHeaderInfo* Entry, TStream*& Stream);
  void AskForNextDisk(int32_t n, std::string& Name);
  void DefaultNextDiskPrompt(TObject* Sender, int32_t n, std::string& Name);
  void GetSplitPartName(std::string& Name, int32_t n, TSplitPartType Kind);
  void DefaultSplitPartName(TObject* Sender, std::string& Name, int32_t n, TSplitPartType Kind);
  bool CheckDiskLabel(int32_t n);
  // Count bytes of the entry's data into Buffer; in a disk set a disk that ends first is
  // followed by the start of the next. EFatalUnzipError when the archive ends before.
  void ReadEntryData(uint8_t* Buffer, int32_t Count);
  // Up to Count bytes from the run's archive stream at its position, for the encryption header
  // or the AES salt and verifier, which may run across parts of a disk set as the data does;
  // the run's archive stream is then the later part. The number read.
  int32_t ReadAcrossParts(uint8_t* Buffer, int32_t Count);
  // Puts the run's archive stream back at Position of disk Disk (counted from 0).
  void ReturnToPart(int32_t Disk, int64_t Position);

 private:
  struct TDirectorySource;
  // The steps of ParseDirectory: the end record (or the directory file, or the rebuild when
  // neither is found), the central records, the comments of a disk set or directory file.
  void LocateCentralDirectory(TDirectorySource& Source);
  void ReadCentralRecords(TDirectorySource& Source);
  // One pass over the central records from the stream's position: normally each is kept in
  // `records`; after a rebuild each is merged into the rebuilt entries and given back. True
  // when the end record's count was read, false at the first record that cannot be.
  bool ReadCentralPass(TDirectorySource& Source, TDirectoryRecords& records);
  void LoadDirectoryComments(TDirectorySource& Source);
  // A central record read after the rebuild: its data goes into the rebuilt entry at its local
  // header offset, when the record names that entry.
  void MergeCentralRecord(const TZipHeaderInfo& Record, TStream* Stream);
  // Forgets the archive and raises EBadZipFile.
  [[noreturn]] void GiveUpDirectory();
  // ClearDirectory without the check, for the reader's own operations and its destructor.
  void ForgetDirectory();
  // Drops the lists of the directory (both views), leaving the rest of the state.
  void DropEntries();
  // The archive file's change stamp (full modification time and size).
  void TakeArchiveStamp(TStream* Stream, double& Date, int64_t& Size) const;
  void CheckIndex(int32_t Index) const;
  // Up to Length bytes at Position of Stream, whose position is restored afterwards.
  static std::string ReadArchiveText(TStream* Stream, uint64_t Position, int32_t Length);
  // Loads the archive comment from Stream, leaving EndRecord's Modified flag as it was.
  void LoadArchiveComment(TStream* Stream);

  TObject* FOwner;
  std::string FName;
  int32_t FTag = 0;
  uint32_t FComponentState = 0;

  int32_t FThisVersion = 451;
  int32_t FThisBuild = 1;
  std::string FThisReleaseLevel = "Release";
  std::string FZipName;
  std::string FDestDir;
  std::string FRootDir;
  std::vector<std::string> FRelativePathList;
  TZipSortMode FSortMode = ByNone;
  bool FRecreateDirs = false;
  TUZOverwriteMode FOverwriteMode = Prompt;
  std::vector<std::string> FFilesList;
  bool FDoAll = false;
  TIncompleteZipMode FIncompleteZipMode = izAssumeMulti;
  bool FKeepZipOpen = false;
  bool FDoProcessMessages = true;
  bool FRetainAttributes = true;
  bool FReplaceReadOnly = false;
  bool FFlushFilesOnClose = false;
  TBlockMode FBlockMode = bmStandard;
  TOEMConvert FOEMConvert = oemAlways;

  std::string FPassword;
  bool FIsBusy = false;
  bool FCancelRequested = false;
  bool FPauseRequested = false;
  int32_t FNumDisks = 1;
  TMultiMode FMultiMode = MultiNone;
  bool FCheckDiskLabels = true;
  int32_t FBufferedStreamSize = 8192;
  bool FImproperArchive = false;
  bool FTestOnly = false;

  std::unique_ptr<TZipHeaderInfo> FWorkEntry;
  std::unique_ptr<TEndCentral> FEndRecord;
  std::unique_ptr<TLFNFileStream> FArchiveFile;
  std::unique_ptr<TIdleArchiveFile> FIdleArchiveFile;  // the file closed last, held open
  std::unique_ptr<TSortedZip> FEntries;     // every entry in archive order; owns them
  std::unique_ptr<TSortedZip> FSortedView;  // the sorted view when SortMode is not ByNone
  // FindEntryIndex's hash table over the sorted view: slots of entry index + 1, 0 when free;
  // empty until first used, emptied with the view.
  mutable std::vector<int32_t> FNameIndex;
  mutable bool FNameLookedUp = false;  // the first lookup of this view, a scan, has been made
  bool FArchiveIsDamaged = false;
  double FArchiveDate = 0;  // days since 30 December 1899, from the full modification time
  int64_t FArchiveSize = -1;
  std::string FZipNameNoExt;
  int32_t FCurrentDisk = 0;
  bool FOperationActive = false;

 protected:
  // Extraction state (the run's work area lives for one ExtractSelected).
  bool FOutputToStream = false;
  TStream* FOutputStream = nullptr;
  bool FOutputToMemory = false;
  int64_t FTotalUncompressedSize = 0;
  int64_t FTotalBytesWritten = 0;
  TExtractWorkArea* FWorkArea = nullptr;
  std::unique_ptr<TExtractBlocks> FExtractBlocks;  // lent to each run, kept between runs
  // The inflate state and window, set up once and reset for each deflated entry.
  std::unique_ptr<z_stream_s, TInflaterDeleter> FInflater;
  int32_t FSelectIndex = -1;  // the one entry of an ExtractEntryToStream run, else -1
  uint32_t FRunningCrc = 0;
  uint8_t FLocalHeader[30] = {};
  std::string FMessageText;
  // Memory output.
  char* FMemoryBuffer = nullptr;
  int32_t FMemoryBufferLength = 0;
  char* FMemoryPosition = nullptr;
  int64_t FMemoryLeft = 0;
  bool FMemoryAllocated = false;  // MemoryBuffer was allocated for the entry being extracted
  int64_t FMemoryCapacity = 0;    // bytes of that allocation
  int32_t FMemoryBufferCount = 0; // buffers handed over by OnGetNextBuffer
  // File output.
  std::unique_ptr<TLFNFileStream> FOutputFile;
  // Cipher state.
  TTraditionalKeys FKeys;
  std::unique_ptr<TAESEntryContext, TAESContextDeleter> FAESContext;
};
