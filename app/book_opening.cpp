// Opening a book and serving the movie's requests from its archive.
//
// Lookups compare the normalised request with each entry path exactly; an extraction then writes
// exactly the entry that the lookup found (by its index), so a request is never used as a pattern
// against other entries. Nothing here touches the file system apart from the book itself, and
// no request unpacks more than the request ceiling (request_ceiling.h).
#include <utility>

#include <QMetaObject>
#include <QThread>

#include "app/debug_log.h"
#include "app/history_files.h"
#include "app/main_form.h"
#include "app/request_ceiling.h"
#include "archive/sorted_zip.h"
#include "archive/zip_reader.h"
#include "platform/player/flash_player.h"
#include "platform/rtl/code_page.h"
#include "platform/rtl/files.h"
#include "platform/rtl/message_box.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/extctrls.h"

std::string BookFileName;
TfrmMain* frmMain = nullptr;

// A reader and the state of its use. The window and every request that reads from the reader
// share the slot, so a reader replaced or closed while in use lives until its last user is done.
struct TfrmMain::ReaderSlot {
  std::unique_ptr<TZipReader> Reader;
  bool DirectoryRead = false;  // lookups see no entries until the directory is complete
  bool Claimed = false;        // a request or the open itself is extracting from it
};

namespace {

// Every "./" is dropped (left to right, no rescan), then every "/" becomes "\".
std::string NormaliseEntryName(const std::string& name) {
  std::string result;
  result.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '.' && i + 1 < name.size() && name[i + 1] == '/') {
      ++i;
      continue;
    }
    result += name[i] == '/' ? '\\' : name[i];
  }
  return result;
}

// Index of the entry whose path equals the normalised name, or -1.
int FindEntryIndex(TZipReader& reader, const std::string& normalised) {
  const int count = reader.EntryCount();
  for (int i = 0; i < count; ++i) {
    std::string path = reader.EntryPath(i);
    if (path.size() != normalised.size()) continue;
    for (char& c : path) {
      if (c == '/') c = '\\';
    }
    if (path == normalised) return i;
  }
  return -1;
}

// Extracts the entry at index into stream, within the request ceiling. An entry that passes the
// ceiling leaves the stream empty, is logged with its name and size, and gives false; the
// reader's own failures reach the caller.
bool ExtractWithinCeiling(TZipReader& reader, int index, TStream* stream, const std::string& name) {
  TCeilingStream capped(stream, RequestCeiling());
  try {
    reader.ExtractEntryToStream(&capped, index);
  } catch (const EEntryTooLarge&) {
    // Reported below, also when the reader itself has taken the refusal in.
  }
  if (!capped.Refused()) return true;
  const uint64_t size = reader.SortedEntries()->Entry(index)->GetUncompressedSize();
  TLog4DP::Log("[Too large]" + name + "|" + std::to_string(size) +
               " bytes, more than the ceiling of " + std::to_string(RequestCeiling()));
  return false;
}

void ConfigureReader(TZipReader& reader, const std::string& path) {
  reader.SetZipName(path);
  reader.SetOverwriteMode(Always);
}

}  // namespace

std::shared_ptr<TfrmMain::ReaderSlot> TfrmMain::CurrentSlot() const {
  std::lock_guard<std::mutex> lock(FReaderLock);
  return FUnzipper;
}

TZipReader* TfrmMain::Unzipper() const {
  std::shared_ptr<ReaderSlot> slot = CurrentSlot();
  return slot ? slot->Reader.get() : nullptr;
}

// The window lets go of the current reader; a request still reading from it keeps it alive.
void TfrmMain::ReleaseUnzipper() {
  std::shared_ptr<ReaderSlot> old;
  {
    std::lock_guard<std::mutex> lock(FReaderLock);
    old.swap(FUnzipper);
  }
}

void TfrmMain::SetWindowCaption(const std::u16string& text) {
  std::string caption = Utf16ToUtf8(text) + "  ";
  if (QThread::currentThread() == thread()) {
    SetCaption(caption);
    return;
  }
  QMetaObject::invokeMethod(
      this, [this, caption] { SetCaption(caption); }, Qt::QueuedConnection);
}

std::unique_ptr<TZipReader> TfrmMain::CreateUnzipper(const std::string& path) {
  auto reader = std::make_unique<TZipReader>(nullptr);
  ConfigureReader(*reader, path);
  SetWindowCaption(Utf8ToUtf16(path));
  reader->ReadDirectory();
  return reader;
}

int TfrmMain::FindEntry(const std::string& name) {
  const std::string normalised = NormaliseEntryName(name);
  std::shared_ptr<ReaderSlot> slot = CurrentSlot();
  if (!slot || !slot->DirectoryRead) return 0;
  return FindEntryIndex(*slot->Reader, normalised) + 1;
}

namespace {

// Holds the claim on a reader for one extraction and gives it back on every way out.
class ClaimGuard {
 public:
  ClaimGuard(std::mutex& lock, bool& claimed) : lock_(lock), claimed_(claimed) {}
  ~ClaimGuard() {
    std::lock_guard<std::mutex> hold(lock_);
    claimed_ = false;
  }
  ClaimGuard(const ClaimGuard&) = delete;
  ClaimGuard& operator=(const ClaimGuard&) = delete;

 private:
  std::mutex& lock_;
  bool& claimed_;
};

}  // namespace

void TfrmMain::ExtractBookEntry(const std::string& name, TStream* stream) {
  std::shared_ptr<ReaderSlot> slot = CurrentSlot();
  if (!slot) return;
  const std::string normalised = NormaliseEntryName(name);
  try {
    bool claimed = false;
    {
      // The busy test and the claim are one step; the lock is never held while reading.
      std::lock_guard<std::mutex> lock(FReaderLock);
      if (slot->DirectoryRead && !slot->Claimed && !slot->Reader->IsBusy()) {
        slot->Claimed = true;
        claimed = true;
      }
    }
    if (claimed) {
      ClaimGuard guard(FReaderLock, slot->Claimed);
      const int index = FindEntryIndex(*slot->Reader, normalised);
      if (index >= 0) ExtractWithinCeiling(*slot->Reader, index, stream, name);
    } else {
      TLog4DP::Log("[busy create new unzipper]" + name);
      std::unique_ptr<TZipReader> second = CreateUnzipper(BookFileName);
      const int index = FindEntryIndex(*second, normalised);
      if (index >= 0) ExtractWithinCeiling(*second, index, stream, name);
    }
  } catch (const std::exception& e) {
    // A request never fails its caller: the player gets what was written, or nothing.
    TLog4DP::Log("[Error]" + name + "|" + e.what());
  }
}

std::unique_ptr<TMemoryStream> TfrmMain::ExtractToNewStream(const std::string& name) {
  auto stream = std::make_unique<TMemoryStream>();
  ExtractBookEntry(name, stream.get());
  return stream;
}

bool TfrmMain::OpenBook(const std::string& path) {
  BookFileName = path;
  auto slot = std::make_shared<ReaderSlot>();
  slot->Reader = std::make_unique<TZipReader>(nullptr);
  {
    std::lock_guard<std::mutex> lock(FReaderLock);
    FUnzipper = slot;  // the previous reader goes once its last user is done
  }
  ConfigureReader(*slot->Reader, path);
  SetWindowCaption(Utf8ToUtf16(path));
  slot->Reader->ReadDirectory();
  slot->DirectoryRead = true;
  // Another open or a close that came in while the directory was read has the last word.
  if (CurrentSlot() != slot) return false;

  if (FindEntry("book.swf") == 0 ||
      (FindEntry("./files/book.bin") == 0 && FindEntry("./files/config.xml") == 0)) {
    MessageBox("The file you selected is not the VantroBook file!", "Not the VantroBook file",
               MB_OK | MB_ICONEXCLAMATION);
    return false;
  }

  Historyprojects->AddHistoryFile(path);
  ApplyBookSettings();
  TMemoryStream movie;
  const int index = FindEntry("book.swf") - 1;
  bool claimed = false;
  {
    std::lock_guard<std::mutex> lock(FReaderLock);
    if (!slot->Claimed && !slot->Reader->IsBusy()) {
      slot->Claimed = true;
      claimed = true;
    }
  }
  bool within = true;
  if (claimed) {
    ClaimGuard guard(FReaderLock, slot->Claimed);
    if (index >= 0) within = ExtractWithinCeiling(*slot->Reader, index, &movie, "book.swf");
  } else {
    std::unique_ptr<TZipReader> second = CreateUnzipper(path);
    const int second_index = FindEntryIndex(*second, "book.swf");
    if (second_index >= 0) within = ExtractWithinCeiling(*second, second_index, &movie, "book.swf");
  }
  // A movie over the ceiling is not played; the book stays open, and nothing of the previous
  // book's movie goes on playing against it.
  if (within) {
    FlashPlayerControl1->PlayMovieStream(&movie);
  } else {
    FlashPlayerControl1->LoadMovie(0, u" ");
  }
  HideStartPage();
  return true;
}

void TfrmMain::FlashPlayerControl1LoadExternalResourceEx(TObject*, const std::u16string& URL,
                                                         TStream*, bool&) {
  TLog4DP::Log("To load url 333[" + Utf16ToUtf8(URL) + "]");
}

void TfrmMain::FlashPlayerControl1LoadExternalResource(TObject*, const std::u16string& URL,
                                                       TStream* Stream) {
  const std::string url = Utf16ToUtf8(URL);
  TLog4DP::Log("To load url2[" + url + "]");
  if (FindEntry(url) > 0) {
    TLog4DP::Log("Got .. url2[" + url + "]");
    ExtractBookEntry(url, Stream);
  }
}

void TfrmMain::FlashPlayerControl1LoadExternalResourceAsync(TObject*, const std::u16string& Path,
                                                            std::unique_ptr<TStream>& Stream) {
  const std::string path = Utf16ToUtf8(Path);
  TLog4DP::Log("To load url 44[" + path + "]");
  if (FindEntry(path) > 0) {
    TLog4DP::Log("To load url 44_________[" + path + "]");
    Stream = ExtractToNewStream(path);
  }
}

void TfrmMain::ContentProviderHandler(const std::u16string& URL, TStream* Stream, bool& bHandled) {
  const std::string url = Utf16ToUtf8(URL);
  TLog4DP::Log("ContentProvider url[" + url + "]");
  if (FindEntry(url) > 0) {
    ExtractBookEntry(url, Stream);
    bHandled = true;  // also when the extraction failed: the failure is in the log
  }
}

void TfrmMain::BindPlayerEvents() {
  FlashPlayerControl1->OnFSCommand = [this](TObject* sender, const std::u16string& command,
                                            const std::u16string& args) {
    FlashPlayerControl1FSCommand(sender, command, args);
  };
  FlashPlayerControl1->OnLoadExternalResource = [this](TObject* sender, const std::u16string& url,
                                                       TStream* stream) {
    FlashPlayerControl1LoadExternalResource(sender, url, stream);
  };
  FlashPlayerControl1->OnLoadExternalResourceEx = [this](TObject* sender,
                                                         const std::u16string& url,
                                                         TStream* stream, bool& handled) {
    FlashPlayerControl1LoadExternalResourceEx(sender, url, stream, handled);
  };
  FlashPlayerControl1->OnLoadExternalResourceAsync =
      [this](TObject* sender, const std::u16string& path, std::unique_ptr<TStream>& stream) {
        FlashPlayerControl1LoadExternalResourceAsync(sender, path, stream);
      };
}

void TfrmMain::SetupPlayer() {
  FlashPlayerControl1 = new TFlashPlayerControl(this);
  BindPlayerEvents();
  FlashPlayerControl1->SetParent(pnlMain);
  FlashPlayerControl1->SetAlign(alClient);
  SetGlobalContentHandler([this](const std::u16string& url, TStream* stream, bool& handled) {
    ContentProviderHandler(url, stream, handled);
  });
}

void TfrmMain::actOpenExecute(TObject*) {
  std::string name;
  {
    TOpenDialog dialog(nullptr);
    dialog.SetFileName("vantrobook.ovx");
    dialog.SetDefaultExt(".ovx");
    dialog.SetFilter("Vantro Book Files|*.zip;*.ovx|All Files|*.*");
    if (dialog.Execute()) name = dialog.FileName();
  }
  if (FileExists(name)) OpenBook(name);
}

void TfrmMain::HistoryprojectsClickHistoryItem(TObject*, TMenuItem*, const std::string& Filename) {
  OpenBook(Filename);
}

void TfrmMain::actCloseExecute(TObject*) {
  FlashPlayerControl1->OnLoadExternalResource = nullptr;
  FlashPlayerControl1->OnLoadExternalResourceEx = nullptr;
  FlashPlayerControl1->OnLoadExternalResourceAsync = nullptr;
  FlashPlayerControl1->OnFSCommand = [this](TObject* sender, const std::u16string& command,
                                            const std::u16string& args) {
    FlashPlayerControl1FSCommand(sender, command, args);
  };
  FlashPlayerControl1->LoadMovie(0, u" ");
  ReleaseUnzipper();
  BindPlayerEvents();
  ShowStartPage();
}

void TfrmMain::FormDestroy(TObject*) { ReleaseUnzipper(); }
