// Output to files under the destination folder and to memory buffers.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "archive/zip_exceptions.h"
#include "archive/zip_reader.h"
#include "platform/rtl/files.h"
#include "platform/rtl/message_box.h"
#include "tests/support/archive_writer.h"

namespace {

namespace fs = std::filesystem;
using ziptest::ArchiveWriter;
using ziptest::Bytes;
using ziptest::Entry;
using ziptest::TempFile;

// A fresh folder holding the destination "out"; removed at scope end.
class Sandbox {
 public:
  Sandbox() {
    std::string pattern = (fs::temp_directory_path() / "output-target-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    fs::create_directory(Dest());
  }
  ~Sandbox() {
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(root_, ec))
      fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
  }
  std::string Dest() const { return root_ + "/out"; }
  // Every file in the sandbox, relative to it.
  std::set<std::string> Files() const {
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root_))
      if (e.is_regular_file()) out.insert(fs::relative(e.path(), root_).string());
    return out;
  }

 private:
  std::string root_;
};

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string BaseName(const std::string& path) { return path.substr(path.find_last_of("/\\") + 1); }

void SetDosDate(const std::string& path, uint32_t stamp) {
  const int h = FileOpen(path, fmOpenWrite | fmShareDenyNone);
  ASSERT_GE(h, 0);
  FileSetDate(h, stamp);
  FileClose(h);
}

struct RunResult {
  int32_t extracted = 0;
  std::vector<std::string> events;
};

// Extracts every entry of the archive into dest with the settings `setup` makes.
RunResult ExtractAll(const std::string& archive, const std::string& dest,
               const std::function<void(TZipReader&)>& setup = {}) {
  TZipReader reader(nullptr);
  reader.SetZipName(archive);
  reader.SetDestDir(dest);
  reader.SetDoAll(true);
  reader.SetOverwriteMode(Always);
  RunResult run;
  reader.OnSkippingFile = [&](TObject*, TSkipReason reason, const std::string& name, int32_t,
                              bool&) {
    run.events.push_back("skip " + std::to_string(reason) + " " + BaseName(name));
  };
  reader.OnBadCRC = [&](TObject*, uint32_t, uint32_t, int32_t) { run.events.push_back("badcrc"); };
  if (setup) setup(reader);
  reader.ReadDirectory();
  run.extracted = reader.Extract();
  return run;
}

// Wherever an entry's name points, its file lands inside the destination folder.
TEST(OutputTarget, OutputPathStaysInsideDestination) {
  struct Case {
    const char* name;
    bool recreate;
    const char* root;      // RootDir, or "*p|q" for a RelativePathList
    const char* expected;  // relative to the sandbox; empty: nothing written
  };
  const Case kCases[] = {
      {"docs/img/a.png", true, "", "out/docs/img/a.png"},
      {"a/b/c.txt", false, "", "out/c.txt"},
      {"/docs/a.txt", true, "", "out/docs/a.txt"},
      {"D:\\docs\\a.txt", true, "", "out/docs/a.txt"},
      {"D:docs/a.txt", true, "", "out/docs/a.txt"},
      {"../../sys/a.txt", true, "", "out/sys/a.txt"},
      {"..\\..\\evil.txt", true, "", "out/evil.txt"},
      {"../evil.txt", false, "", "out/evil.txt"},
      {"a/./../../b/x.txt", true, "", "out/a/b/x.txt"},
      {"docs/img/a.png", true, "DOCS", "out/img/a.png"},
      {"docs/img/a.png", true, "docs\\", "out/img/a.png"},
      {"x/..", true, "", ""},
      {"..", false, "", ""},
      // The first prefix of the list that matches is taken off, and only that one.
      {"a/b/c.txt", true, "*a\\|a\\b\\", "out/b/c.txt"},
      {"a/b/c.txt", true, "*x\\|A\\B\\", "out/c.txt"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    ArchiveWriter w;
    w.Add(c.name, "content");
    TempFile file(w.Build());
    const RunResult run = ExtractAll(file.Path(), box.Dest(), [&](TZipReader& r) {
      r.SetRecreateDirs(c.recreate);
      const std::string root = c.root;
      if (root.empty() || root[0] != '*') {
        r.SetRootDir(root);
        return;
      }
      // "*p|q": the list p, q in place of a root folder.
      std::vector<std::string> list;
      for (size_t start = 1, bar; start <= root.size(); start = bar + 1) {
        bar = root.find('|', start);
        if (bar == std::string::npos) bar = root.size();
        list.push_back(root.substr(start, bar - start));
      }
      r.SetRelativePathList(list);
    });
    const std::string expected = c.expected;
    if (expected.empty()) {
      EXPECT_EQ(run.extracted, 0);
      EXPECT_TRUE(box.Files().empty());
    } else {
      EXPECT_EQ(run.extracted, 1);
      EXPECT_EQ(box.Files(), std::set<std::string>{expected});
    }
  }
}

// The third-party traversal archives write nothing outside the destination.
TEST(OutputTarget, CorpusTraversalArchivesStayInside) {
  const auto corpus = ziptest::CorpusDir();
  if (!corpus) GTEST_SKIP() << "no corpus";
  for (const char* name : {"zip-malicious-traversal.zip", "zip-malicious-traversal-backslashes.zip",
                           "zip-malicious-traversal-root.zip", "Zip.Evil.zip"}) {
    SCOPED_TRACE(name);
    for (bool recreate : {true, false}) {
      Sandbox box;
      const RunResult run = ExtractAll(*corpus + "/malicious/" + name, box.Dest(),
                                 [&](TZipReader& r) { r.SetRecreateDirs(recreate); });
      EXPECT_GE(run.extracted, 1);
      for (const std::string& f : box.Files()) EXPECT_EQ(f.rfind("out/", 0), 0u) << f;
    }
  }
}

// Which existing files each mode replaces, and what the prompt asks.
TEST(OutputTarget, OverwriteModes) {
  const uint32_t entry_time = ziptest::MakeDosDateTime(2020, 1, 2, 12, 0, 0);
  const uint32_t earlier = ziptest::MakeDosDateTime(2019, 1, 2, 12, 0, 0);
  const uint32_t later = ziptest::MakeDosDateTime(2021, 1, 2, 12, 0, 0);
  enum Prompter { kNone, kHandlerYes, kHandlerNo, kBoxYes, kBoxNo };
  struct Case {
    TUZOverwriteMode mode;
    uint32_t file_time;
    Prompter prompter;
    bool replaced;
  };
  const Case kCases[] = {
      {Always, later, kNone, true},       {Never, earlier, kNone, false},
      {ifNewer, earlier, kNone, true},    {ifNewer, entry_time, kNone, false},
      {ifNewer, later, kNone, false},     {ifOlder, later, kNone, true},
      {ifOlder, entry_time, kNone, false}, {ifOlder, earlier, kNone, false},
      {Prompt, later, kHandlerYes, true}, {Prompt, later, kHandlerNo, false},
      {Prompt, later, kBoxYes, true},     {Prompt, later, kBoxNo, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(static_cast<int>(&c - kCases));
    Sandbox box;
    ArchiveWriter w;
    w.Add("readme.txt", "new").DosTime = entry_time;
    TempFile file(w.Build());
    const std::string target = box.Dest() + "/readme.txt";
    WriteText(target, "old");
    SetDosDate(target, c.file_time);
    std::vector<std::string> asked;
    const RunResult run = ExtractAll(file.Path(), box.Dest(), [&](TZipReader& r) {
      r.SetOverwriteMode(c.mode);
      if (c.prompter == kHandlerYes || c.prompter == kHandlerNo) {
        r.OnPromptForOverwrite = [&](TObject*, bool& overwrite, int32_t, std::string& name) {
          asked.push_back(BaseName(name) + (overwrite ? " preset" : ""));
          overwrite = c.prompter == kHandlerYes;
        };
      }
      if (c.prompter == kBoxYes || c.prompter == kBoxNo) {
        r.OnHandleMessage = [&](TObject*, int32_t id, const std::string& text,
                                const std::string& caption, uint32_t flags, int32_t& answer) {
          asked.push_back(std::to_string(id) + "|" + text + "|" + caption + "|" +
                          std::to_string(flags));
          answer = c.prompter == kBoxYes ? IDYES : IDNO;
        };
      }
    });
    EXPECT_EQ(ReadText(target), c.replaced ? "new" : "old");
    EXPECT_EQ(run.extracted, c.replaced ? 1 : 0);
    EXPECT_EQ(run.events, c.replaced ? std::vector<std::string>{}
                                     : std::vector<std::string>{"skip 1 readme.txt"});
    std::vector<std::string> question;
    if (c.prompter == kHandlerYes || c.prompter == kHandlerNo) question = {"readme.txt"};
    if (c.prompter == kBoxYes || c.prompter == kBoxNo)
      question = {"196|Replace existing file readme.txt?|File Exists Alert|4"};
    EXPECT_EQ(asked, question);
  }
}

// A read-only existing file is replaced only with ReplaceReadOnly, and loses the bit.
TEST(OutputTarget, ReadOnlyExistingFile) {
  for (bool replace : {true, false}) {
    SCOPED_TRACE(replace);
    Sandbox box;
    ArchiveWriter w;
    w.Add("locked.txt", "new");
    TempFile file(w.Build());
    const std::string target = box.Dest() + "/locked.txt";
    WriteText(target, "old");
    ASSERT_EQ(FileSetAttr(target, faReadOnly), 0);
    const RunResult run = ExtractAll(file.Path(), box.Dest(),
                               [&](TZipReader& r) { r.SetReplaceReadOnly(replace); });
    if (replace) {
      EXPECT_EQ(run.extracted, 1);
      EXPECT_EQ(ReadText(target), "new");
      EXPECT_EQ(FileGetAttr(target) & faReadOnly, 0);
    } else {
      EXPECT_EQ(run.extracted, 0);
      EXPECT_EQ(run.events, std::vector<std::string>{"skip 3 locked.txt"});
      EXPECT_EQ(ReadText(target), "old");
    }
  }
}

// A finished file carries the entry's date and attributes; one that fails its CRC is gone;
// folder entries become folders.
TEST(OutputTarget, FinishedAndFailedFiles) {
  Sandbox box;
  ArchiveWriter w;
  Entry& good = w.Add("good.txt", "good data");
  good.DosTime = ziptest::MakeDosDateTime(2011, 6, 7, 8, 9, 10);
  good.ExternalAttributes = faArchive | faReadOnly;
  Entry& bad = w.Add("bad.txt", "bad data");
  bad.Local.Crc = bad.Central.Crc = 1;
  w.Add("empty/dir/", "").ExternalAttributes = faDirectory | faReadOnly;
  TempFile file(w.Build());
  const RunResult run = ExtractAll(file.Path(), box.Dest(), [](TZipReader& r) { r.SetRecreateDirs(true); });
  EXPECT_EQ(run.extracted, 2);
  EXPECT_EQ(run.events, std::vector<std::string>{"badcrc"});
  EXPECT_EQ(box.Files(), std::set<std::string>{"out/good.txt"});
  EXPECT_EQ(ReadText(box.Dest() + "/good.txt"), "good data");
  EXPECT_EQ(static_cast<uint32_t>(FileAge(box.Dest() + "/good.txt")), good.DosTime);
  EXPECT_NE(FileGetAttr(box.Dest() + "/good.txt") & faReadOnly, 0);
  // A folder is never made read-only: its own files must still go in.
  EXPECT_TRUE(DirectoryExists(box.Dest() + "/empty/dir"));
  EXPECT_EQ(FileGetAttr(box.Dest() + "/empty/dir") & faReadOnly, 0);
}

// Entries made on Unix carry their permission bits into the files, under the umask and
// without set-uid, set-gid or sticky; other entries, and Unix entries that hold no regular
// file's mode, carry the DOS attributes.
TEST(OutputTarget, UnixEntriesGetTheirPermissionBits) {
  struct Case {
    const char* Name;
    uint16_t MadeBy;
    uint32_t Attributes;
    mode_t Expected;  // under umask 027, for a file created 0640
  };
  const Case kCases[] = {
      {"tool.sh", 0x031E, 0100755u << 16, 0750},
      {"secret.txt", 0x031E, 0100600u << 16, 0600},
      {"setuid.bin", 0x031E, 0106755u << 16, 0750},
      {"typeless.sh", 0x031E, 0755u << 16, 0750},
      {"readonly.txt", 0x031E, (0100444u << 16) | faReadOnly, 0440},
      {"link", 0x031E, (0120777u << 16) | faArchive, 0640},
      {"no-mode.txt", 0x031E, faArchive | faReadOnly, 0440},
      {"dos.txt", 0x0014, (0100755u << 16) | faArchive, 0640},
  };
  Sandbox box;
  ArchiveWriter w;
  for (const Case& c : kCases) {
    Entry& e = w.Add(c.Name, "data");
    e.VersionMadeBy = c.MadeBy;
    e.ExternalAttributes = c.Attributes;
  }
  TempFile file(w.Build());
  const mode_t previous = ::umask(027);
  const RunResult run = ExtractAll(file.Path(), box.Dest(), [](TZipReader&) {});
  ::umask(previous);
  EXPECT_EQ(run.extracted, static_cast<int32_t>(std::size(kCases)));
  for (const Case& c : kCases) {
    struct stat info {};
    ASSERT_EQ(::stat((box.Dest() + "/" + c.Name).c_str(), &info), 0) << c.Name;
    EXPECT_EQ(info.st_mode & 07777, c.Expected) << c.Name;
  }
}

// A run cancelled inside an entry leaves the bytes written so far, and only those.
TEST(OutputTarget, CancelledEntryLeavesWhatWasWritten) {
  Sandbox box;
  ArchiveWriter w;
  w.Add("long.bin", std::string(200000, 'z'));
  TempFile file(w.Build());
  EXPECT_THROW(ExtractAll(file.Path(), box.Dest(),
                          [](TZipReader& r) {
                            r.OnFilePercentDone = [&r](TObject*, int32_t) {
                              r.SetCancelRequested(true);
                            };
                          }),
               EUserCanceled);
  const std::string partial = ReadText(box.Dest() + "/long.bin");
  EXPECT_EQ(partial, std::string(32768, 'z'));
}

// Extraction with the process's file size limit lowered to `limit` bytes for the run.
RunResult ExtractUnderSizeLimit(const std::string& archive, const std::string& dest, rlim_t limit) {
  rlimit old{};
  EXPECT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto old_handler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = limit;
  EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  auto restore = [&] {
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, old_handler);
  };
  try {
    RunResult run = ExtractAll(archive, dest);
    restore();
    return run;
  } catch (...) {
    restore();
    throw;
  }
}

// A file the file system will not let grow to the entry's size is reported, never counted:
// refused at once when it cannot be sized, a lost write when the data outgrows it later.
TEST(OutputTarget, FileTheSystemRefusesIsReported) {
  {
    Sandbox box;
    ArchiveWriter w;
    w.Add("big.bin", std::string(100000, 'b'));
    TempFile file(w.Build());
    const RunResult run = ExtractUnderSizeLimit(file.Path(), box.Dest(), 50000);
    EXPECT_EQ(run.extracted, 0);
    EXPECT_EQ(run.events, std::vector<std::string>{"skip 3 big.bin"});
    EXPECT_TRUE(box.Files().empty());
  }
  {
    // Sized up front to no more than 64 MB; the rest fails to land.
    Sandbox box;
    ArchiveWriter w;
    w.Add("huge.bin", std::string(size_t{66} << 20, '\0'), 8);
    TempFile file(w.Build());
    EXPECT_THROW(ExtractUnderSizeLimit(file.Path(), box.Dest(), rlim_t{65} << 20), ECantWriteUCF);
  }
}

struct Handover {
  int32_t used;
  int32_t number;
  bool quit;
};

// Extracts entry 0 into memory; records every OnGetNextBuffer call and what it copied out.
int32_t ToMemory(const std::string& archive, char*& buffer, int32_t length,
                 std::vector<Handover>& handovers, std::string& collected, bool quit_early = false) {
  TZipReader reader(nullptr);
  reader.SetZipName(archive);
  reader.OnGetNextBuffer = [&](TObject*, char*& b, const std::string& name, int32_t used,
                               int32_t number, bool& quit) {
    EXPECT_EQ(name, "dir\\data.bin");
    handovers.push_back({used, number, quit});
    collected.append(b, static_cast<size_t>(used));
    if (quit_early) quit = true;
  };
  reader.ReadDirectory();
  return reader.ExtractEntryToMemory(0, buffer, length);
}

TEST(OutputTarget, MemoryBuffers) {
  const std::string data = "0123456789abcdefghijklmno";  // 25 bytes
  for (uint16_t method : {0, 8}) {
    SCOPED_TRACE(method);
    ArchiveWriter w;
    w.Add("dir/data.bin", data, method);
    TempFile file(w.Build());
    {
      // One buffer of the reader's, zero-terminated, no event.
      char* buffer = nullptr;
      std::vector<Handover> handovers;
      std::string collected;
      EXPECT_EQ(ToMemory(file.Path(), buffer, 0, handovers, collected), 1);
      ASSERT_NE(buffer, nullptr);
      EXPECT_EQ(std::string(buffer), data);
      EXPECT_TRUE(handovers.empty());
      delete[] buffer;
    }
    {
      // Caller's buffers of 10: two full ones, then the last with Quit preset.
      char own[10];
      char* buffer = own;
      std::vector<Handover> handovers;
      std::string collected;
      EXPECT_EQ(ToMemory(file.Path(), buffer, 10, handovers, collected), 1);
      ASSERT_EQ(handovers.size(), 3u);
      EXPECT_EQ(collected, data);
      EXPECT_EQ(handovers[0].used, 10);
      EXPECT_FALSE(handovers[0].quit);
      EXPECT_EQ(handovers[1].number, 2);
      EXPECT_EQ(handovers[2].used, 5);
      EXPECT_EQ(handovers[2].number, 3);
      EXPECT_TRUE(handovers[2].quit);
    }
    {
      // Quit while data remains: the entry still counts as extracted.
      char own[10];
      char* buffer = own;
      std::vector<Handover> handovers;
      std::string collected;
      EXPECT_EQ(ToMemory(file.Path(), buffer, 10, handovers, collected, true), 1);
      EXPECT_EQ(handovers.size(), 1u);
    }
  }
}

// A declared size far beyond the data allocates no more than the data needs.
TEST(OutputTarget, MemoryDeclaredSizeIsNoLicence) {
  ArchiveWriter w;
  Entry& e = w.Add("dir/data.bin", "short");
  e.Local.UncompressedSize = e.Central.UncompressedSize = 0x7FFFFFF0u;
  TempFile file(w.Build());
  char* buffer = nullptr;
  std::vector<Handover> handovers;
  std::string collected;
  ToMemory(file.Path(), buffer, 0, handovers, collected);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(std::string(buffer), "short");
  delete[] buffer;
}

}  // namespace
