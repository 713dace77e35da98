// Opening a book and serving the movie's requests from its archive.
//
// A request names a file as a web server would find it in the book's top folder; the entry path
// it names is looked up exactly (case-sensitive, "\" between folders) in an index built once per
// open book, and an extraction then writes exactly the entry that the lookup found (by its
// index), so a request is never used as a pattern against other entries. Nothing here touches the
// file system apart from the book itself, and no request unpacks more than the request ceiling
// (request_ceiling.h).
#include <cctype>
#include <cstdio>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QMetaObject>
#include <QThread>
#include <QTimer>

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

RTL_DECLARE_EXCEPTION(EBookMovieError, Exception);

std::string BookFileName;
TfrmMain* frmMain = nullptr;

// A reader and the state of its use. The window and every request that reads from the reader
// share the slot, so a reader replaced or closed while in use lives until its last user is done.
struct TfrmMain::ReaderSlot {
  std::unique_ptr<TZipReader> Reader;
  std::unordered_map<std::string, int> Index;  // entry path ("\" separators) to its first entry
  bool DirectoryRead = false;  // lookups see no entries until the directory is complete
  bool Claimed = false;        // a request or the open itself is extracting from it
};

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "scheme:" before the first "/" names an address of its own, not a file of the book.
bool HasScheme(std::string_view name) {
  if (name.empty() || !std::isalpha(static_cast<unsigned char>(name[0]))) return false;
  for (char c : name.substr(1)) {
    if (c == ':') return true;
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

// The entry path that a request names, as a web server finds a file in the book's top folder:
// query and fragment dropped, percent-decoded once, "\" taken as "/", "." and ".." resolved, a
// leading "/" counting from the top. Empty when the name reaches nothing in the book: another
// scheme or host, a climb above the top, or no file name at all.
std::string EntryPathOfRequest(std::string_view name) {
  name = name.substr(0, name.find_first_of("?#"));
  std::string slashed(name);
  for (char& c : slashed) {
    if (c == '\\') c = '/';
  }
  if (HasScheme(slashed) || slashed.starts_with("//")) return std::string();

  std::string decoded;
  decoded.reserve(slashed.size());
  for (size_t i = 0; i < slashed.size(); ++i) {
    int high, low;
    if (slashed[i] == '%' && i + 2 < slashed.size() && (high = HexDigit(slashed[i + 1])) >= 0 &&
        (low = HexDigit(slashed[i + 2])) >= 0) {
      decoded += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      decoded += slashed[i];
    }
  }

  std::vector<std::string_view> segments;
  std::string_view rest(decoded);
  bool folder = false;  // the name ends in a folder ("x/", "x/.."): no file
  while (true) {
    const size_t slash = rest.find_first_of("/\\");
    const std::string_view segment = rest.substr(0, slash);
    folder = segment.empty() || segment == "." || segment == "..";
    if (segment == "..") {
      if (segments.empty()) return std::string();  // above the top
      segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  if (folder || segments.empty()) return std::string();
  std::string path;
  for (std::string_view segment : segments) {
    if (!path.empty()) path += '\\';
    path += segment;
  }
  return path;
}

std::string EntryKey(TZipReader& reader, int index) {
  std::string path = reader.EntryPath(index);
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

// Index of the first entry whose path is the given one, or -1; for a reader that lives for one
// request only and so has no index.
int FindEntryIndex(TZipReader& reader, const std::string& path) {
  if (path.empty()) return -1;
  const int count = reader.EntryCount();
  for (int i = 0; i < count; ++i) {
    if (EntryKey(reader, i) == path) return i;
  }
  return -1;
}

// Why an entry is not served; empty when it was. An entry whose data cannot be decoded as they
// are (encrypted without a password, a method the reader lacks) is refused before it is read; one
// that passes the ceiling, or whose data fail their checksum, is refused once read. A refused
// entry leaves the stream empty: the movie gets all of an entry or nothing.
std::string ExtractForRequest(TZipReader& reader, int index, TStream* stream) {
  const TZipHeaderInfo& entry = *reader.SortedEntries()->Entry(index);
  if (entry.IsEncrypted()) return "encrypted";
  if (!entry.HasDecodableMethod())
    return "compression method " + std::to_string(entry.DecodeMethod()) + " is not supported";
  TCeilingStream capped(stream, RequestCeiling());
  std::string bad_crc;
  reader.OnBadCRC = [&bad_crc](TObject*, uint32_t computed, uint32_t stored, int32_t) {
    char text[80];
    std::snprintf(text, sizeof text, "checksum mismatch (stored %08X, computed %08X)", stored, computed);
    bad_crc = text;
  };
  int32_t written = 0;
  try {
    written = reader.ExtractEntryToStream(&capped, index);
  } catch (const EEntryTooLarge&) {
    // Reported below, also when the reader itself has taken the refusal in.
  } catch (...) {
    reader.OnBadCRC = nullptr;
    throw;
  }
  reader.OnBadCRC = nullptr;
  if (capped.Refused()) {
    return std::to_string(entry.GetUncompressedSize()) + " bytes, over the request ceiling of " +
           std::to_string(RequestCeiling()) + " bytes";
  }
  if (written == 1) return std::string();
  stream->SetSize(0);
  stream->SetPosition(0);
  return bad_crc.empty() ? "damaged data" : bad_crc;
}

using TEntryIndex = std::unordered_map<std::string, int>;

void BuildIndex(TZipReader& reader, TEntryIndex& index) {
  const int count = reader.EntryCount();
  index.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) index.emplace(EntryKey(reader, i), i);  // the first one wins
}

int FindIn(const TEntryIndex& index, const std::string& path) {
  auto it = index.find(path);
  return it == index.end() ? -1 : it->second;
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
  const std::string path = EntryPathOfRequest(name);
  std::shared_ptr<ReaderSlot> slot = CurrentSlot();
  if (!slot || !slot->DirectoryRead) return 0;
  return FindIn(slot->Index, path) + 1;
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
  const std::string path = EntryPathOfRequest(name);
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
    std::string refusal;
    if (claimed) {
      ClaimGuard guard(FReaderLock, slot->Claimed);
      const int index = FindIn(slot->Index, path);
      if (index >= 0) refusal = ExtractForRequest(*slot->Reader, index, stream);
    } else {
      TLog4DP::Log("[busy create new unzipper]" + name);
      std::unique_ptr<TZipReader> second = CreateUnzipper(BookFileName);
      const int index = FindEntryIndex(*second, path);
      if (index >= 0) refusal = ExtractForRequest(*second, index, stream);
    }
    if (!refusal.empty()) {
      TLog4DP::Log("[Refused]" + name + "|" + refusal);
      // The pack's own log says why the request went unanswered.
      if (FlashPlayerControl1 != nullptr && QThread::currentThread() == thread())
        FlashPlayerControl1->RefuseLoad(Utf8ToUtf16(refusal));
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
  const std::string caption_before = Caption();
  try {
    return OpenBookWith(slot, path, caption_before);
  } catch (...) {
    // A book that cannot be read leaves nothing open behind its error box, unless another open
    // or a close came in meanwhile and has the last word. A start page in view stays as it is.
    if (CurrentSlot() == slot) {
      if (pnlStartUp->Visible()) {
        ReleaseUnzipper();
        SetCaption(FHomeCaption);
      } else {
        CloseBook();
      }
    }
    throw;
  }
}

bool TfrmMain::OpenBookWith(const std::shared_ptr<ReaderSlot>& slot, const std::string& path,
                            const std::string& caption_before) {
  ConfigureReader(*slot->Reader, path);
  SetWindowCaption(Utf8ToUtf16(path));
  slot->Reader->ReadDirectory();
  BuildIndex(*slot->Reader, slot->Index);
  slot->DirectoryRead = true;
  // Another open or a close that came in while the directory was read has the last word.
  if (CurrentSlot() != slot) return false;

  if (FindEntry("book.swf") == 0 ||
      (FindEntry("./files/book.bin") == 0 && FindEntry("./files/config.xml") == 0)) {
    // The title keeps showing what is open.
    SetCaption(caption_before);
    MessageBox("The file you selected is not the VantroBook file!", "Not the VantroBook file",
               MB_OK | MB_ICONEXCLAMATION);
    return false;
  }

  // The movie is read before anything of the book is taken in: a book whose movie cannot be
  // served fails as a damaged one does, and stays out of the recent list.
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
  std::string refusal;
  try {
    if (claimed) {
      ClaimGuard guard(FReaderLock, slot->Claimed);
      refusal = ExtractForRequest(*slot->Reader, index, &movie);
    } else {
      std::unique_ptr<TZipReader> second = CreateUnzipper(path);
      const int second_index = FindEntryIndex(*second, "book.swf");
      if (second_index >= 0) refusal = ExtractForRequest(*second, second_index, &movie);
    }
  } catch (const std::exception& e) {
    // The decoder's or the file's own words alone ("error") would tell the user nothing.
    refusal = std::string("damaged data: ") + e.what();
  }
  if (!refusal.empty()) {
    TLog4DP::Log("[Refused]book.swf|" + refusal);
    throw EBookMovieError("Cannot play file \"" + path + "\". Its movie \"book.swf\" cannot be read (" +
                          refusal + ")");
  }

  Historyprojects->AddHistoryFile(path);
  ApplyBookSettings();
  FlashPlayerControl1->PlayMovieStream(&movie);
  ++FMoviesPlayed;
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

void TfrmMain::FlashPlayerControl1MovieFailed(TObject*, const std::u16string& reason) {
  TLog4DP::Log("[Player error]" + Utf16ToUtf8(reason));
  // Once the engine's call has returned, and only for the movie that failed: the box runs an
  // event loop of its own, in which the user may open another book.
  QTimer::singleShot(0, this, [this, movie = FMoviesPlayed] {
    if (movie != FMoviesPlayed) return;
    CloseBook();
    MessageBox("This VantroBook file cannot be played!", "Cannot play the VantroBook file",
               MB_OK | MB_ICONEXCLAMATION);
  });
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
  // Each answer to the movie stays in memory until the movie has read it: together they stay
  // within what one request may unpack.
  FlashPlayerControl1->SetReplyLimit(RequestCeiling());
  BindPlayerEvents();
  // Which renderer the engine took decides whether AS3 books can draw their pages.
  FlashPlayerControl1->OnRendererChosen = [](TObject*, const std::u16string& renderer) {
    TLog4DP::Log("Player renderer[" + Utf16ToUtf8(renderer) + "]");
  };
  FlashPlayerControl1->OnMovieFailed = [this](TObject* sender, const std::u16string& reason) {
    FlashPlayerControl1MovieFailed(sender, reason);
  };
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
  // A name that does not exist fails as it does on the command line, with the file's error.
  if (!name.empty()) OpenBook(name);
}

void TfrmMain::HistoryprojectsClickHistoryItem(TObject*, TMenuItem*, const std::string& Filename) {
  OpenBook(Filename);
}

void TfrmMain::actCloseExecute(TObject*) { CloseBook(); }

void TfrmMain::CloseBook() {
  FlashPlayerControl1->OnLoadExternalResource = nullptr;
  FlashPlayerControl1->OnLoadExternalResourceEx = nullptr;
  FlashPlayerControl1->OnLoadExternalResourceAsync = nullptr;
  FlashPlayerControl1->OnFSCommand = [this](TObject* sender, const std::u16string& command,
                                            const std::u16string& args) {
    FlashPlayerControl1FSCommand(sender, command, args);
  };
  FlashPlayerControl1->LoadMovie(0, u" ");
  ++FMoviesPlayed;
  ReleaseUnzipper();
  BindPlayerEvents();
  // The start page is titled as the window was before any book.
  SetCaption(FHomeCaption);
  ShowStartPage();
}

void TfrmMain::FormDestroy(TObject*) { ReleaseUnzipper(); }
