// The reader component: defaults, the archive name and its dialog, assignment, index checks,
// comments loaded on first use, and the message path.
#include <gtest/gtest.h>


#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "archive/end_record.h"
#include "archive/sorted_zip.h"
#include "archive/zip_messages.h"
#include "archive/zip_reader.h"
#include "platform/rtl/message_box.h"
#include "tests/support/archive_writer.h"

using ziptest::ArchiveWriter;
using ziptest::OpenFileCount;
using ziptest::TempFile;

namespace {

// Entry 0 has no comment and entry 1 has one. The comment tests address the entries by these
// positions, so the order of the Add calls matters.
ziptest::Bytes CommentedArchive() {
  ArchiveWriter w;
  w.Add("plain.txt", "no comment");
  w.Add("noted.txt", "with a comment").Comment = "entry note";
  w.End().Comment = "the archive's comment";
  return w.Build();
}

// Holds the open dialog hook for one scope. The hook is set through a free function rather than on
// a reader, so it would outlive the test without the destructor. The destructor sets no hook at
// all instead of restoring an earlier one, so after a nested scope ends the outer hook is gone
// too.
class DialogHookScope {
 public:
  explicit DialogHookScope(TOpenZipDialogHook hook) { SetOpenZipDialogHook(std::move(hook)); }
  ~DialogHookScope() { SetOpenZipDialogHook(nullptr); }
};

}  // namespace

TEST(ZipReader, StartsWithTheDeclaredDefaults) {
  TZipReader reader(nullptr);
  EXPECT_EQ(reader.Owner(), nullptr);
  EXPECT_EQ(reader.ThisVersion(), 451);
  EXPECT_EQ(reader.ThisBuild(), 1);
  EXPECT_EQ(reader.ThisReleaseLevel(), "Release");
  EXPECT_EQ(reader.ZipName(), "");
  EXPECT_EQ(reader.DestDir(), "");
  EXPECT_EQ(reader.RootDir(), "");
  EXPECT_TRUE(reader.RelativePathList().empty());
  EXPECT_TRUE(reader.FilesList().empty());
  EXPECT_EQ(reader.SortMode(), ByNone);
  EXPECT_FALSE(reader.RecreateDirs());
  EXPECT_EQ(reader.OverwriteMode(), Prompt);
  EXPECT_FALSE(reader.DoAll());
  EXPECT_EQ(reader.IncompleteZipMode(), izAssumeMulti);
  EXPECT_FALSE(reader.KeepZipOpen());
  EXPECT_TRUE(reader.DoProcessMessages());
  EXPECT_TRUE(reader.RetainAttributes());
  EXPECT_FALSE(reader.ReplaceReadOnly());
  EXPECT_FALSE(reader.FlushFilesOnClose());
  EXPECT_EQ(reader.BlockMode(), bmStandard);
  EXPECT_EQ(reader.OEMConvert(), oemAlways);
  // The work entry carries an OEMConvert of its own. It has to agree with the reader from
  // construction on, before Loaded has run.
  EXPECT_EQ(reader.WorkEntry()->OEMConvert, oemAlways);
  EXPECT_EQ(reader.EntryCount(), 0);
  EXPECT_EQ(reader.Password(), "");
  EXPECT_FALSE(reader.IsBusy());
  EXPECT_FALSE(reader.CancelRequested());
  EXPECT_FALSE(reader.PauseRequested());
  EXPECT_EQ(reader.NumDisks(), 1);
  EXPECT_EQ(reader.MultiMode(), MultiNone);
  EXPECT_TRUE(reader.CheckDiskLabels());
  EXPECT_EQ(reader.BufferedStreamSize(), 8192);
  EXPECT_FALSE(reader.ImproperArchive());
  EXPECT_FALSE(reader.TestOnly());
  EXPECT_FALSE(reader.OperationActive());
  EXPECT_EQ(reader.ArchiveFile(), nullptr);
  EXPECT_EQ(reader.Entries(), nullptr);
  EXPECT_FALSE(static_cast<bool>(reader.OnHandleMessage));
  EXPECT_FALSE(static_cast<bool>(reader.OnInCompleteZip));
}

TEST(ZipReader, VersionPropertiesKeepTheirValues) {
  TZipReader reader(nullptr);
  // The three setters can be called but have no effect: after SetThisVersion(5) the getter still
  // answers 451.
  reader.SetThisVersion(5);
  reader.SetThisBuild(9);
  reader.SetThisReleaseLevel("Beta");
  EXPECT_EQ(reader.ThisVersion(), 451);
  EXPECT_EQ(reader.ThisBuild(), 1);
  EXPECT_EQ(reader.ThisReleaseLevel(), "Release");
  reader.SetOEMConvert(oemFlexible);
  reader.Loaded();
  EXPECT_EQ(reader.WorkEntry()->OEMConvert, oemFlexible) << "Loaded hands the stored value on";
}

TEST(ZipReader, IndexOutsideTheEntriesRaisesListError) {
  ArchiveWriter w;
  w.Add("only.txt", "1");
  TempFile file(w.Build());
  TZipReader reader(nullptr);
  // Runs four operations with the same index and expects each to raise EListError with the index
  // in its text, for example "Index -1 is out of range". The setter is among them, so a bad index
  // must be refused for writing as well as for reading.
  auto expect_refused = [&](int32_t index) {
    SCOPED_TRACE(index);
    const std::string expected = "Index " + std::to_string(index) + " is out of range";
    const std::function<void()> kOperations[] = {
        [&] { reader.EntryPath(index); },
        [&] { reader.EntryFileName(index); },
        [&] { reader.EntryComment(index); },
        [&] { reader.SetEntryComment(index, "x"); },
    };
    for (const auto& operation : kOperations) {
      // A plain try block is used because the message is compared, not just the exception type.
      // ADD_FAILURE does not end the test, so the remaining operations still run after one of them
      // accepts the index.
      try {
        operation();
        ADD_FAILURE() << "index accepted";
      } catch (const EListError& e) {
        EXPECT_EQ(e.Message(), expected);
      }
    }
  };
  // Nothing has been read yet, so there are no entries and even index 0 is outside.
  expect_refused(0);
  expect_refused(-1);
  reader.SetZipName(file.Path());
  reader.ReadDirectory();
  EXPECT_EQ(reader.EntryPath(0), "only.txt");
  // With one entry, 0 is the only valid index and 1 is the first one past the end.
  expect_refused(1);
  expect_refused(-1);
}

TEST(ZipReader, ZipNameWithoutExtensionKeepsTheWholeBaseName) {
  struct Case {
    const char* Name;
    const char* Stem;
  };
  // Only a dot in the last part of the path starts an extension, and only the last such dot
  // counts: "a.b.zip" gives "a.b", while the dot in "/dir.x/book" belongs to the folder and
  // nothing is cut. The test creates none of these files, as setting a name does not need one.
  const Case kCases[] = {
      {"/books/a.b.zip", "/books/a.b"},
      {"/books/book", "/books/book"},
      {"a.zip", "a"},
      {"/dir.x/book", "/dir.x/book"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Name);
    TZipReader reader(nullptr);
    reader.SetZipName(c.Name);
    EXPECT_EQ(reader.ZipName(), c.Name);
    EXPECT_EQ(reader.ZipNameNoExt(), c.Stem);
  }
}

TEST(ZipReader, SameNameKeepsTheDirectoryAndAnotherDropsIt) {
  ArchiveWriter w;
  w.Add("a.txt", "a");
  TempFile file(w.Build());
  TZipReader reader(nullptr);
  // Without this the reader would close the file after reading, and the checks on ArchiveFile
  // could not tell a kept archive from a dropped one.
  reader.SetKeepZipOpen(true);
  reader.SetZipName(file.Path());
  reader.ReadDirectory();
  ASSERT_EQ(reader.EntryCount(), 1);
  ASSERT_NE(reader.ArchiveFile(), nullptr);

  // Setting the name already held is no change: the directory stays loaded and the file stays
  // open.
  reader.SetZipName(file.Path());
  EXPECT_EQ(reader.EntryCount(), 1);
  EXPECT_NE(reader.ArchiveFile(), nullptr);

  // Host names differ by case on this platform: another file, so the directory goes.
  std::string upper = file.Path();
  upper.back() = 'P';
  reader.SetZipName(upper);
  EXPECT_EQ(reader.ZipName(), upper);
  EXPECT_EQ(reader.EntryCount(), 0);
  EXPECT_EQ(reader.ArchiveFile(), nullptr) << "closed whatever KeepZipOpen says";
  // The date goes with the directory, so nothing of the old file is left under the new name.
  EXPECT_EQ(reader.ArchiveDate(), 0);
}

TEST(ZipReader, QuestionMarkNameAsksThroughTheDialogHook) {
  ArchiveWriter w;
  w.Add("a.txt", "a");
  TempFile file(w.Build());
  TempFile other(w.Build());
  const std::string folder = std::filesystem::path(file.Path()).parent_path().string();

  TZipReader reader(nullptr);
  reader.SetZipName(file.Path());
  // A directory is loaded first so that a cancelled dialog has something to lose. After each
  // cancel the old name and its one entry must still be there.
  reader.ReadDirectory();
  // Without a hook the dialog counts as cancelled; so does a hook that cancels.
  for (int hooked = 0; hooked < 2; ++hooked) {
    SCOPED_TRACE(hooked);
    // Both branches of the conditional need one type, so the lambda is wrapped in
    // TOpenZipDialogHook. The empty hook of round 0 and the refusing hook of round 1 must end in
    // the same exception.
    DialogHookScope hook(hooked ? TOpenZipDialogHook([](auto&, auto&, auto&, std::string&) {
      return false;
    })
                                : TOpenZipDialogHook());
    try {
      // A name whose last part is "?" is a request to ask the user. The part before it is the
      // folder where the dialog starts.
      reader.SetZipName(folder + "/?");
      ADD_FAILURE() << "not cancelled";
    } catch (const EUserCanceled& e) {
      EXPECT_EQ(e.Message(), "User canceled setting zip file name.");
    }
    EXPECT_EQ(reader.ZipName(), file.Path());
    EXPECT_EQ(reader.EntryCount(), 1);
  }

  // The hook below captures these by reference. They are declared before it and therefore outlive
  // it, since locals are destroyed in reverse order.
  std::string title, filter, initial;
  DialogHookScope hook([&](const std::string& t, const std::string& f, const std::string& i,
                           std::string& chosen) {
    title = t;
    filter = f;
    initial = i;
    chosen = other.Path();
    return true;
  });
  reader.SetZipName(folder + "/?");
  EXPECT_EQ(title, "Open a Zip File");
  EXPECT_EQ(filter,
            "Zip Files (*.ZIP)|*.zip|SFX Files (*.EXE)|*.exe|Jar Files (*.JAR)|*.jar|"
            "All Files (*.*)|*.*");
  EXPECT_EQ(initial, folder);
  EXPECT_EQ(reader.ZipName(), other.Path());
  // The chosen name differs from the old one, so the directory is dropped as for any new name.
  // ReadDirectory has to be called again before entries can be used.
  EXPECT_EQ(reader.EntryCount(), 0);
  // A folder that does not exist is not passed on; the dialog starts at "/" instead.
  reader.SetZipName("/no/such/folder/?");
  EXPECT_EQ(initial, "/");
}

TEST(ZipReader, AssignCopiesSettingsAndBindingsButNotEverything) {
  TZipReader source(nullptr);
  // The values set on the source differ from the defaults. A setting that was not copied therefore
  // shows up in the target as its default, and a copied one cannot be mistaken for it.
  source.SetZipName("/books/one.ovx");
  source.SetSortMode(ByDate);
  source.SetRecreateDirs(true);
  source.SetOverwriteMode(Always);
  source.FilesList() = {"*.swf", "files\\*"};
  source.SetDoAll(true);
  source.SetIncompleteZipMode(izAssumeBad);
  source.SetKeepZipOpen(true);
  source.SetDoProcessMessages(false);
  source.SetRetainAttributes(false);
  source.SetReplaceReadOnly(true);
  source.SetFlushFilesOnClose(true);
  source.SetBlockMode(bmClassic);
  source.SetOEMConvert(oemNever);
  source.SetPassword("secret");
  source.SetBufferedStreamSize(100);
  // Counts calls of the source's handler. Calling OnBadCRC through the target below must raise
  // this same counter to 1, which proves that the binding itself was copied.
  int crc_calls = 0;
  source.OnBadCRC = [&](TObject*, uint32_t, uint32_t, int32_t) { ++crc_calls; };
  source.OnHandleMessage = [](TObject*, int32_t, const std::string&, const std::string&, uint32_t,
                              int32_t& r) { r = 99; };
  source.OnDecrypt = [](TObject*, uint8_t*, int32_t, const std::string&) {};

  TZipReader target(nullptr);
  // The target has its own OnDecrypt before Assign. The flag becomes true only if that handler is
  // still bound afterwards and was not replaced by the source's empty one.
  bool target_decrypt = false;
  target.OnDecrypt = [&](TObject*, uint8_t*, int32_t, const std::string&) {
    target_decrypt = true;
  };
  target.Assign(&source);
  EXPECT_EQ(target.ZipName(), "/books/one.ovx");
  // Assign does not go through the steps of SetZipName, so the name without extension stays empty
  // until a name is set on the target itself.
  EXPECT_EQ(target.ZipNameNoExt(), "") << "the name is copied as text only";
  EXPECT_EQ(target.SortMode(), ByDate);
  EXPECT_TRUE(target.RecreateDirs());
  EXPECT_EQ(target.OverwriteMode(), Always);
  EXPECT_EQ(target.FilesList(), source.FilesList());
  EXPECT_NE(&target.FilesList(), &source.FilesList());
  EXPECT_TRUE(target.DoAll());
  EXPECT_EQ(target.IncompleteZipMode(), izAssumeBad);
  EXPECT_TRUE(target.KeepZipOpen());
  EXPECT_FALSE(target.DoProcessMessages());
  EXPECT_FALSE(target.RetainAttributes());
  EXPECT_TRUE(target.ReplaceReadOnly());
  // Not copied.
  EXPECT_FALSE(target.FlushFilesOnClose());
  EXPECT_EQ(target.BlockMode(), bmStandard);
  EXPECT_EQ(target.OEMConvert(), oemAlways);
  EXPECT_EQ(target.Password(), "");
  EXPECT_EQ(target.BufferedStreamSize(), 8192);
  EXPECT_FALSE(static_cast<bool>(target.OnHandleMessage));
  target.OnDecrypt(&target, nullptr, 0, "");
  EXPECT_TRUE(target_decrypt);
  target.OnBadCRC(&target, 1, 2, 0);
  EXPECT_EQ(crc_calls, 1);

  // The lists are separate objects: the source grows to three masks and the target stays at two.
  source.FilesList().push_back("more");
  EXPECT_EQ(target.FilesList().size(), 2u);

  // An object that can be passed to Assign but is no reader. The error names both classes, the
  // source first and then the target.
  TEndCentral not_a_reader;
  try {
    target.Assign(&not_a_reader);
    ADD_FAILURE() << "assigned";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "Cannot assign a TEndCentral to a TZipReader");
  }
}

// The lookup by name finds what a scan of EntryPath in view order would find first: exact
// paths only, in the current sort mode, and nothing once the directory is gone.
TEST(ZipReader, FindEntryIndexAgreesWithAScanOfTheView) {
  // The names are chosen to be confused: one path stored twice, one differing only in case, a
  // folder entry, and a name that equals another with its separator left out.
  ArchiveWriter w;
  w.Add("pages/p1.jpg", "first copy");
  w.Add("book.swf", "movie");
  w.Add("pages/p1.jpg", "second copy");
  w.Add("Pages/P1.jpg", "other case");
  w.Add("pages/", "");
  w.Add("pagesp1.jpg", "no folder");
  // Since 2915 % 97 is 5, "many/5/n2915" exists. Of the paths looked up below, "many\\5\\n2916"
  // and "many\\6\\n2915" do not, as 2916 belongs to folder 6.
  for (int i = 0; i < 3000; ++i) w.Add("many/" + std::to_string(i % 97) + "/n" + std::to_string(i));
  TempFile file(w.Build());
  TZipReader reader(nullptr);
  EXPECT_EQ(reader.FindEntryIndex("book.swf"), -1) << "no directory";
  reader.SetZipName(file.Path());
  // The reference answer: a plain walk through the view that returns the first match or -1. For
  // the path stored twice this settles which copy the lookup has to return.
  auto scan = [&](std::string_view path) {
    for (int32_t i = 0; i < reader.EntryCount(); ++i)
      if (reader.EntryPath(i) == path) return i;
    return -1;
  };
  // Entries are stored with "/" but EntryPath gives them with "\\", so the path written with "/"
  // tests that the lookup does not convert separators. The last path differs from an existing one
  // in its first character only.
  const char* kPaths[] = {"pages\\p1.jpg", "book.swf",   "Pages\\P1.jpg",  "pages\\",
                          "pagesp1.jpg",    "pages\\P1.jpg", "pages/p1.jpg", "",
                          "many\\5\\n2915", "many\\5\\n2916", "p1.jpg",     "many\\6\\n2915",
                          "xany\\5\\n2915"};
  for (TZipSortMode mode : {ByNone, ByName, ByFileName}) {
    SCOPED_TRACE(static_cast<int>(mode));
    reader.SetSortMode(mode);
    // Setting the same name alone keeps the loaded directory, so it is cleared here to make the
    // next read build the view in the new mode.
    reader.ClearDirectory();
    reader.SetZipName(file.Path());
    reader.ReadDirectory();
    for (const char* path : kPaths) EXPECT_EQ(reader.FindEntryIndex(path), scan(path)) << path;
    // Compared with the scan and not with i, because the second copy of "pages\\p1.jpg" must lead
    // to the index of the first. ASSERT stops at the first mismatch instead of reporting
    // thousands.
    for (int32_t i = 0; i < reader.EntryCount(); ++i)
      ASSERT_EQ(reader.FindEntryIndex(reader.EntryPath(i)), scan(reader.EntryPath(i))) << i;
    // Each path also as the first lookup of a view, which scans it.
    for (const char* path : kPaths) {
      // Applying the mode again gives a fresh view, so every path gets its turn as the first
      // lookup and not only the one at the head of the list.
      reader.ApplySortMode(mode);
      EXPECT_EQ(reader.FindEntryIndex(path), scan(path)) << path << ", scanned";
    }
  }
  // Guards the comparisons above, which would also hold if the lookup and the scan both answered
  // -1.
  EXPECT_NE(reader.FindEntryIndex("pages\\p1.jpg"), -1);
  reader.ApplySortMode(ByDirectoryName);  // a new view: the index follows it
  EXPECT_EQ(reader.FindEntryIndex("pages\\p1.jpg"), scan("pages\\p1.jpg"));
  reader.ClearDirectory();
  EXPECT_EQ(reader.FindEntryIndex("pages\\p1.jpg"), -1);
}

TEST(ZipReader, CommentsAreLoadedOnFirstUseAndKept) {
  TempFile file(CommentedArchive());
  TZipReader reader(nullptr);
  reader.SetZipName(file.Path());
  reader.ReadDirectory();
  ASSERT_EQ(reader.EntryCount(), 2);
  // Reads the field of the entry directly, past EntryComment, which would load the text. The
  // directory read leaves it empty although the archive holds a comment for this entry.
  EXPECT_EQ(reader.SortedEntries()->Entry(1)->FileComment(), "") << "stepped over when read";
  EXPECT_FALSE(reader.EndRecord().Modified);

  EXPECT_EQ(reader.EntryComment(1), "entry note");
  EXPECT_EQ(reader.ArchiveComment(), "the archive's comment");
  EXPECT_FALSE(reader.EndRecord().Modified) << "loading a comment is no change";
  EXPECT_EQ(reader.ArchiveFile(), nullptr) << "closed again after loading";

  // Kept: answered from memory even when the file can no longer be read; an entry without
  // comment never opens the file.
  std::filesystem::remove(file.Path());
  EXPECT_EQ(reader.EntryComment(1), "entry note");
  EXPECT_EQ(reader.ArchiveComment(), "the archive's comment");
  EXPECT_EQ(reader.EntryComment(0), "");

  // Unlike loading, setting a comment marks the end record as modified. It also updates the stored
  // length, here 3 for "new", and needs no file, which is already gone at this point.
  reader.SetEntryComment(0, "new");
  EXPECT_TRUE(reader.EndRecord().Modified);
  EXPECT_EQ(reader.EntryComment(0), "new");
  EXPECT_EQ(reader.SortedEntries()->Entry(0)->FileCommentLength, 3);
}

TEST(ZipReader, CommentOfAnArchiveThatCannotBeOpenedRaisesTheOpenError) {
  TempFile file(CommentedArchive());
  TZipReader reader(nullptr);
  reader.SetZipName(file.Path());
  reader.ReadDirectory();
  std::filesystem::remove(file.Path());
  // Entry 1 is used because it has a comment that must be fetched. Entry 0 would answer with an
  // empty text without touching the file.
  EXPECT_THROW(reader.EntryComment(1), EFOpenError);
  EXPECT_THROW(reader.ArchiveComment(), EFOpenError);
  // A comment that was set replaces the one in the file, so the getter that has just thrown now
  // answers from memory.
  reader.SetArchiveComment("set");
  EXPECT_EQ(reader.ArchiveComment(), "set");
  EXPECT_TRUE(reader.EndRecord().Modified);
}

TEST(ZipReader, MessagesGoToTheHandlerOrTheMessageBox) {
  TZipReader reader(nullptr);
  std::vector<std::string> boxes;
  // The hook captures a local vector by reference and stays set until it is replaced, so it has to
  // be removed before the test returns.
  SetMessageBoxHook([&](const std::string& text, const std::string& caption, uint32_t flags) {
    boxes.push_back(text + "|" + caption + "|" + std::to_string(flags));
    return IDYES;
  });
  // The box offers only OK, yet the hook's IDYES comes back: the answer is handed on as it is and
  // not matched against the flags.
  EXPECT_EQ(reader.ShowArchiveMessage(197, "Unknown Compression Method", "Zip Error", MB_OK),
            IDYES);
  EXPECT_EQ(boxes, std::vector<std::string>{"Unknown Compression Method|Zip Error|0"});

  int32_t seen_id = 0;
  // The handler has no return value; its answer goes back through the last parameter, and
  // ShowArchiveMessage returns what was written there.
  reader.OnHandleMessage = [&](TObject* sender, int32_t id, const std::string& msg1,
                               const std::string& msg2, uint32_t flags, int32_t& result) {
    EXPECT_EQ(sender, &reader);
    EXPECT_EQ(msg1, "Replace existing file a.txt?");
    EXPECT_EQ(msg2, "File Exists Alert");
    EXPECT_EQ(flags, MB_YESNO);
    seen_id = id;
    result = IDNO;
  };
  EXPECT_EQ(reader.ShowArchiveMessage(196, "Replace existing file a.txt?", "File Exists Alert",
                                      MB_YESNO),
            IDNO);
  EXPECT_EQ(seen_id, 196);
  EXPECT_EQ(boxes.size(), 1u) << "no box while a handler is set";
  SetMessageBoxHook(nullptr);
}

TEST(ZipReader, DestroyClosesAnArchiveKeptOpen) {
  ArchiveWriter w;
  w.Add("a.txt", "a");
  TempFile file(w.Build());
  // Taken after the temporary file was made, so whatever that holds open is part of the base count
  // and only the reader's handle can change it.
  const int before = OpenFileCount();
  {
    TZipReader reader(nullptr);
    reader.SetKeepZipOpen(true);
    reader.SetZipName(file.Path());
    reader.ReadDirectory();
    ASSERT_NE(reader.ArchiveFile(), nullptr);
    EXPECT_EQ(OpenFileCount(), before + 1);
  }
  EXPECT_EQ(OpenFileCount(), before);
}

TEST(ZipReader, ExchangeReturnsTheReplacedFlag) {
  TZipReader reader(nullptr);
  // Each call returns the value that was there before: false, then true when true is set again,
  // then true when it is cleared. A caller can keep the result and put it back afterwards.
  EXPECT_FALSE(reader.ExchangeBusy(true));
  EXPECT_TRUE(reader.ExchangeBusy(true));
  EXPECT_TRUE(reader.ExchangeBusy(false));
  EXPECT_FALSE(reader.IsBusy());
  EXPECT_FALSE(reader.ExchangeOperation(true));
  EXPECT_TRUE(reader.OperationActive());
  // An active operation refuses a directory read, here even with no archive name set. The refusal
  // leaves the flag alone, so the next exchange still returns true.
  EXPECT_THROW(reader.ReadDirectory(), EReaderBusy);
  EXPECT_TRUE(reader.ExchangeOperation(false));
}

// Every text of the table letter for letter, blanks at the ends included: they are shown to
// users and joined with other text, and tests elsewhere only see those they raise.
TEST(ZipMessages, TheTableHoldsEveryTextLetterForLetter) {
  // The ids run from 175 to 208 without a gap. Ids with an empty text are listed too, so a text
  // that appears under one of them is noticed.
  const std::pair<int32_t, const char*> kTexts[] = {
      {175, ""},
      {176, "Open a Zip File"},
      {177, "Zip Files (*.ZIP)|*.zip|SFX Files (*.EXE)|*.exe|Jar Files (*.JAR)|*.jar|"
            "All Files (*.*)|*.*"},
      {178, "User canceled Set Desination Directory"},
      {179, "Index %d is out of range"},
      {180, "User canceled loading new disk"},
      {181, "User Aborted Operation"},
      {182, "Incomplete Zip File"},
      {183, "Not a valid zip file!"},
      {184, "Please insert disk "},
      {185, " of the multi-disk set."},
      {186, "User canceled setting zip file name."},
      {187, "User canceled Zip operation"},
      {188, "Select a new name for the fixed file."},
      {189, "Zip Files (*.ZIP)"},
      {190, "Seek error"},
      {191, "Invalid seek origin (%d)"},
      {192, "Putback overflow"},
      {193, "*** inflate out of memory ***"},
      {194, "Premature end of file reached"},
      {195, "Replace existing file "},
      {196, "File Exists Alert"},
      {197, "Unknown Compression Method"},
      {198, "Zip Error"},
      {199, "File is larger than uncompressed size!"},
      {200, ""},
      {201, ""},
      {202, "Could not copy from "},
      {203, "Error"},
      {204, "Not enough room to write archive"},
      {205, "Cant create zip configuration file"},
      {206, "Error writing zip configuration file"},
      {207, "Cant write uncompressed file"},
      {208, ""},
  };
  for (const auto& [id, text] : kTexts) EXPECT_EQ(LoadZipMessage(id), text) << id;
  // The formatted variant puts the number in place of %d.
  EXPECT_EQ(FormatZipMessage(msgInvalidSeekOrigin, 3), "Invalid seek origin (3)");
  // The blank at the end of the first text and the one at the start of the second are what
  // separate the disk number from the words.
  EXPECT_EQ(LoadZipMessage(msgInsertDisk) + "2" + LoadZipMessage(msgOfMultiDiskSet),
            "Please insert disk 2 of the multi-disk set.");
  EXPECT_EQ(LoadZipMessage(msgReplaceExisting) + "a.txt?", "Replace existing file a.txt?");
}
