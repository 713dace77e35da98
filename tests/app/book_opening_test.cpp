// The main road: opening and checking a book, and answering the movie's requests from it.
// The player is a recording double; the tests raise its events as the player pack would.
#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "app/debug_log.h"
#include "app/main_form.h"
#include "archive/zip_reader.h"
#include "platform/vcl/extctrls.h"
#include "platform/player/flash_player.h"
#include "platform/rtl/code_page.h"
#include "platform/rtl/message_queue.h"
#include "tests/app/app_test_env.h"
#include "tests/app/fake_player.h"

namespace {

using apptest::MakeBook;
using apptest::NewMainWindow;

const char kNotBookText[] = "The file you selected is not the VantroBook file!";

// What the pack's stream-filling event gets for an address.
std::string Request(TfrmMain& form, const std::u16string& url) {
  // The handler writes into the given stream, so a missing entry and an empty one look the same
  // here: both come back as "".
  TMemoryStream stream;
  form.FlashPlayerControl1->OnLoadExternalResource(form.FlashPlayerControl1, url, &stream);
  return stream.ToString();
}

bool Contains(const std::vector<std::string>& lines, const std::string& text) {
  // A match inside a line is enough, so whatever the log writes around the text does not matter.
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
    return line.find(text) != std::string::npos;
  });
}

class BookOpeningTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The record is cleared before the window is made, so that nothing the window registers with
    // the player while it is built gets wiped. TakeBoxes drops boxes left over from an earlier
    // test.
    FakePlayer() = FakePlayerRecord();
    apptest::TakeBoxes();
    form_ = NewMainWindow();
  }
  std::unique_ptr<TfrmMain> form_;
};

TEST_F(BookOpeningTest, ContentRule) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> entries;
    bool accepted;
  } const kCases[] = {
      {"movie and book.bin", {{"book.swf", "FWS1"}, {"files/book.bin", "b"}}, true},
      {"movie and config.xml only", {{"book.swf", "FWS1"}, {"files/config.xml", "<c/>"}}, true},
      {"backslash separators", {{"book.swf", "FWS1"}, {"files\\config.xml", "<c/>"}}, true},
      {"no movie", {{"files/book.bin", "b"}}, false},
      {"movie alone", {{"book.swf", "FWS1"}}, false},
      {"movie in capitals", {{"BOOK.SWF", "FWS1"}, {"files/book.bin", "b"}}, false},
      {"movie inside a folder", {{"x/book.swf", "FWS1"}, {"files/book.bin", "b"}}, false},
      {"folder in capitals", {{"book.swf", "FWS1"}, {"Files/book.bin", "b"}}, false},
      {"entries stored with ./", {{"./book.swf", "FWS1"}, {"./files/book.bin", "b"}}, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    FakePlayer().Played.clear();
    auto book = MakeBook(c.entries);
    const std::string caption_before = form_->Caption();
    EXPECT_EQ(form_->OpenBook(book->Path()), c.accepted);
    // A refused book leaves the title as it was: it shows what is open.
    EXPECT_EQ(form_->Caption(), c.accepted ? book->Path() + "  " : caption_before);
    EXPECT_EQ(BookFileName, book->Path());
    std::vector<apptest::ShownBox> boxes = apptest::TakeBoxes();
    if (c.accepted) {
      EXPECT_TRUE(boxes.empty());
      ASSERT_EQ(FakePlayer().Played.size(), 1u);
      EXPECT_EQ(FakePlayer().Played[0], "FWS1");
    } else {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].Text, kNotBookText);
      EXPECT_EQ(boxes[0].Caption, "Not the VantroBook file");
      EXPECT_EQ(boxes[0].Flags, 0x30u);
      EXPECT_TRUE(FakePlayer().Played.empty());
    }
  }
}

TEST_F(BookOpeningTest, FilesThatAreNoArchiveAreRefused) {
  // Neither an empty file nor plain text throws: each returns false and shows one box, unlike the
  // missing file in the next test.
  const ziptest::Bytes kFiles[] = {"", "just some text, no zip at all"};
  for (const ziptest::Bytes& bytes : kFiles) {
    SCOPED_TRACE(bytes.size());
    ziptest::TempFile file(bytes, ".ovx");
    EXPECT_FALSE(form_->OpenBook(file.Path()));
    EXPECT_EQ(apptest::TakeBoxes().size(), 1u);
  }
}

// A refused book leaves the book playing; one that cannot be read leaves nothing open.
TEST_F(BookOpeningTest, RefusedOpensLeaveTheBookPlayingAndFailedOnesCloseIt) {
  auto good = MakeBook({{"book.swf", "FWS-good"}, {"files/config.xml", "cfg"}});
  ASSERT_TRUE(form_->OpenBook(good->Path()));
  auto refused = MakeBook({{"page.png", "png"}});
  EXPECT_FALSE(form_->OpenBook(refused->Path()));
  // The movie goes on under its title, and its requests are now looked up in the refused file.
  EXPECT_EQ(FakePlayer().Played.size(), 1u);
  EXPECT_EQ(form_->Caption(), good->Path() + "  ");
  EXPECT_EQ(Request(*form_, u"files/config.xml"), "");
  EXPECT_EQ(Request(*form_, u"page.png"), "png");

  const std::string missing = apptest::HomeDir() + "/gone.ovx";
  EXPECT_THROW(form_->OpenBook(missing), Exception);
  // As after Close: the movie dropped, no reader, the start page under the window's own title.
  EXPECT_EQ(form_->Caption(), "Vantro Reader");
  EXPECT_EQ(BookFileName, missing);
  EXPECT_EQ(form_->Unzipper(), nullptr);
  EXPECT_EQ(FakePlayer().Loaded, std::vector<std::u16string>{u" "});
  EXPECT_TRUE(form_->pnlStartUp->Visible());
  EXPECT_EQ(FakePlayer().Played.size(), 1u);
}

// A request names a file as a web server finds it in the book's top folder; the entry path it
// names must equal an entry's exactly.
TEST_F(BookOpeningTest, RequestsFindExactlyTheirEntry) {
  auto book = MakeBook({{"book.swf", "FWS"},
                        {"files/config.xml", "<config/>"},
                        {"dir\\back.txt", "back"},
                        {"./dot/x.txt", "dotted"},
                        {".a.txt", "dot-a"},
                        {"a.txt", "plain a"},
                        {"b.txt", "plain b"},
                        {"pages/page (1).jpg", "page 1"},
                        {"a?b.txt", "question"},
                        {"%41.txt", "percent"},
                        {"100%.txt", "hundred"},
                        {"x:y.txt", "colon"}});
  ASSERT_TRUE(form_->OpenBook(book->Path()));
  struct Case {
    std::u16string url;
    std::string served;
  } const kCases[] = {
      {u"files/config.xml", "<config/>"},
      {u"./files/config.xml", "<config/>"},
      {u"files\\config.xml", "<config/>"},
      {u"././files/./config.xml", "<config/>"},
      {u"files//config.xml", "<config/>"},
      {u"Files/config.xml", ""},  // case-sensitive
      {u"files/CONFIG.XML", ""},
      {u"dir/back.txt", "back"},  // either separator in the archive
      {u"./dot/x.txt", ""},       // only the request is normalised, never the entry
      {u"dot/x.txt", ""},
      // Query and fragment are no part of the file's name.
      {u"files/config.xml?r=391738", "<config/>"},
      {u"files/config.xml#page2", "<config/>"},
      {u"files/config.xml?v=1#x?y", "<config/>"},
      {u"?.txt", ""},
      {u"#a.txt", ""},
      // Percent-decoded once, after the query is split off; a bad escape stays as it is.
      {u"pages/page%20(1).jpg", "page 1"},
      {u"pages/page (1).jpg", "page 1"},
      {u"pages%2Fpage%20%281%29.jpg", "page 1"},
      {u"a%3Fb.txt", "question"},
      {u"%2541.txt", "percent"},
      {u"A.txt", ""},
      {u"100%.txt", "hundred"},
      // Root-relative names and "..": resolved within the book, never above its top.
      {u"/files/config.xml", "<config/>"},
      {u"/a.txt", "plain a"},
      {u"x/../a.txt", "plain a"},
      {u"files/../b.txt", "plain b"},
      {u"files/%2E%2E/b.txt", "plain b"},
      {u"../a.txt", ""},
      {u"files/../../a.txt", ""},
      {u"../../etc/passwd", ""},
      {u"/etc/passwd", ""},
      {u"files/", ""},
      {u"files/config.xml/..", ""},
      {u"", ""},
      // Other schemes and hosts are not the book's, whatever their path.
      {u"http://example.com/a.txt", ""},
      {u"file:///a.txt", ""},
      {u"file:a.txt", ""},
      {u"//example.com/a.txt", ""},
      {u"\\\\example.com\\a.txt", ""},
      {u"C:\\a.txt", ""},
      {u"x:y.txt", ""},
      {u"./x:y.txt", "colon"},  // a colon after a folder is part of the name
      {u"*.txt", ""},           // a request is no pattern
      {u"a.txt", "plain a"},
      {u"missing.png", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Utf16ToUtf8(c.url));
    EXPECT_EQ(Request(*form_, c.url), c.served);
    std::unique_ptr<TStream> async;
    form_->FlashPlayerControl1->OnLoadExternalResourceAsync(nullptr, c.url, async);
    if (c.served.empty()) {
      EXPECT_EQ(async, nullptr);
    } else {
      ASSERT_NE(async, nullptr);
      EXPECT_EQ(async->Position(), async->Size());
      EXPECT_EQ(static_cast<TMemoryStream*>(async.get())->ToString(), c.served);
    }
  }
}

TEST_F(BookOpeningTest, HandlersLogTheirRequests) {
  apptest::StartLog();
  auto book = MakeBook({{"book.swf", "FWS"}, {"files/config.xml", "<config/>"}});
  ASSERT_TRUE(form_->OpenBook(book->Path()));
  TMemoryStream untouched;
  bool handled = false;
  form_->FlashPlayerControl1->OnLoadExternalResourceEx(nullptr, u"files/config.xml", &untouched,
                                                       handled);
  EXPECT_FALSE(handled);
  EXPECT_EQ(untouched.Size(), 0);
  Request(*form_, u"files/config.xml");
  Request(*form_, u"nothing.here");
  Request(*form_, u"files/config.xml?r=1");
  std::unique_ptr<TStream> async;
  form_->FlashPlayerControl1->OnLoadExternalResourceAsync(nullptr, u"./files/config.xml", async);

  const std::vector<std::string> lines = apptest::LogLines();
  for (const char* text : {"To load url 333[files/config.xml]", "To load url2[files/config.xml]",
                           "Got .. url2[files/config.xml]", "To load url2[nothing.here]",
                           "To load url 44[./files/config.xml]",
                           "To load url 44_________[./files/config.xml]",
                           "Got .. url2[files/config.xml?r=1]"}) {
    EXPECT_TRUE(Contains(lines, text)) << text;
  }
  EXPECT_FALSE(Contains(lines, "Got .. url2[nothing.here]"));
}

TEST_F(BookOpeningTest, RendererTheEngineTookIsLogged) {
  apptest::StartLog();
  ASSERT_TRUE(form_->FlashPlayerControl1->OnRendererChosen);
  form_->FlashPlayerControl1->OnRendererChosen(form_->FlashPlayerControl1, u"wgpu-webgl");
  EXPECT_TRUE(Contains(apptest::LogLines(), "Player renderer[wgpu-webgl]"));
}

TEST_F(BookOpeningTest, GlobalContentHandler) {
  apptest::StartLog();
  // A deflated entry whose data the decompressor rejects.
  ziptest::ArchiveWriter writer;
  writer.Add("book.swf", "FWS", 8);
  writer.Add("files/book.bin", "bin", 8);
  // The payload is replaced after Add has compressed the text. The first 0xFF byte already selects
  // the block type that deflate reserves, so decompression fails at the start.
  ziptest::Entry& broken = writer.Add("broken.xml", std::string(400, 'q'), 8);
  broken.Payload = std::string("\xFF\xFF\xFF\xFF\xFF\xFF", 6);
  ziptest::TempFile book(writer.Build(), ".ovx");
  ASSERT_TRUE(form_->OpenBook(book.Path()));
  ASSERT_TRUE(FakePlayer().GlobalHandler);

  struct Case {
    std::u16string url;
    bool handled;
    std::string served;
  } const kCases[] = {
      {u"files/book.bin", true, "bin"},
      {u"broken.xml", true, ""},
      {u"http://example.com/x", false, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Utf16ToUtf8(c.url));
    TMemoryStream stream;
    bool handled = false;
    // handled tells whether the book has the entry, not whether reading it worked: broken.xml is
    // claimed although its data is bad, while the http address is left unclaimed.
    FakePlayer().GlobalHandler(c.url, &stream, handled);
    EXPECT_EQ(handled, c.handled);
    if (c.served.empty()) {
      // A failed extraction may leave some output behind, so only the entry's full length of 400
      // bytes limits the size here.
      EXPECT_LE(stream.Size(), 400);
    } else {
      EXPECT_EQ(stream.ToString(), c.served);
    }
  }
  const std::vector<std::string> lines = apptest::LogLines();
  EXPECT_TRUE(Contains(lines, "ContentProvider url[http://example.com/x]"));
  // The failure ends up in the log with the entry's name; it does not reach the caller as an
  // exception.
  EXPECT_TRUE(Contains(lines, "[Error]broken.xml|"));
}

TEST_F(BookOpeningTest, BusyReaderIsServedBySecondReader) {
  apptest::StartLog();
  auto book = MakeBook({{"book.swf", "FWS"}, {"files/config.xml", "<config/>"}});
  ASSERT_TRUE(form_->OpenBook(book->Path()));
  // A different caption makes the side effect visible: serving through a second reader sets it
  // back to the path and two spaces.
  form_->SetCaption("something else");
  // Claims the reader by hand, as a running extraction would, so the request has to go through
  // another one.
  form_->Unzipper()->SetIsBusy(true);
  EXPECT_EQ(Request(*form_, u"./files/config.xml"), "<config/>");
  EXPECT_EQ(form_->Caption(), book->Path() + "  ");
  EXPECT_TRUE(Contains(apptest::LogLines(), "[busy create new unzipper]./files/config.xml"));
  // Undoes the claim made above before the window is destroyed.
  form_->Unzipper()->SetIsBusy(false);
}

// The reader pumps the message queue while it extracts: a request that arrives then finds the
// reader claimed and reads through a second one; a close that arrives then must not free the
// reader under the outer extraction.
TEST_F(BookOpeningTest, NestedRequestsAndCloseDuringAnExtraction) {
  // 3 << 20 is 3145728 bytes, enough for the extraction to pump at least twice, which the hook
  // needs for its two steps.
  std::string big(3 << 20, '\0');
  // Mixed values make a block left at zero show up. Only the low 13 bits of the product count, so
  // the pattern repeats every 8192 bytes.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) >> 5);
  auto book = MakeBook({{"book.swf", "FWS"}, {"files/config.xml", "<config/>"}, {"big.bin", big}});
  ASSERT_TRUE(form_->OpenBook(book->Path()));

  std::string nested;
  bool closed = false;
  int pumps = 0;
  bool in_hook = false;  // the nested work pumps too; those pumps do nothing
  // The first pump makes a nested request and the second closes the book, both while big.bin is
  // still being extracted. in_hook is set before that work because the nested extraction calls
  // this hook again.
  SetPumpHook([&] {
    if (in_hook) return false;
    in_hook = true;
    if (++pumps == 1) {
      nested = Request(*form_, u"files/config.xml");
    } else if (pumps == 2) {
      closed = true;
      form_->actCloseExecute(nullptr);
    }
    in_hook = false;
    return false;
  });
  const std::string outer = Request(*form_, u"big.bin");
  // The hook refers to local variables, so it is removed before they go out of scope.
  SetPumpHook(nullptr);
  EXPECT_EQ(nested, "<config/>");
  EXPECT_TRUE(closed);
  EXPECT_EQ(outer.size(), big.size());
  // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of data.
  EXPECT_TRUE(outer == big);
  // The close did take effect, yet the outer data arrived whole: the reader was given up only
  // after the extraction no longer needed it.
  EXPECT_EQ(form_->Unzipper(), nullptr);
}

TEST_F(BookOpeningTest, CloseDropsTheMovieAndRebindsTheEvents) {
  // Closing with no book open works too.
  form_->actCloseExecute(nullptr);
  auto book = MakeBook({{"book.swf", "FWS"}, {"files/config.xml", "<config/>"}});
  ASSERT_TRUE(form_->OpenBook(book->Path()));
  form_->actCloseExecute(nullptr);
  ASSERT_EQ(FakePlayer().Loaded.size(), 2u);
  EXPECT_EQ(FakePlayer().Loaded[1], u" ");
  EXPECT_EQ(form_->Unzipper(), nullptr);
  // The start page is not titled with the book just closed.
  EXPECT_EQ(form_->Caption(), "Vantro Reader");
  EXPECT_EQ(BookFileName, book->Path());
  EXPECT_TRUE(form_->FlashPlayerControl1->OnLoadExternalResource);
  EXPECT_TRUE(form_->FlashPlayerControl1->OnLoadExternalResourceEx);
  EXPECT_TRUE(form_->FlashPlayerControl1->OnLoadExternalResourceAsync);
  EXPECT_TRUE(form_->FlashPlayerControl1->OnFSCommand);
  EXPECT_EQ(Request(*form_, u"files/config.xml"), "");
  // Opening the same book again restarts its movie.
  ASSERT_TRUE(form_->OpenBook(book->Path()));
  ASSERT_TRUE(form_->OpenBook(book->Path()));
  EXPECT_EQ(FakePlayer().Played.size(), 3u);
}

// Requests may come from the player's own threads: each is answered whole, whichever reader
// serves it, and the caption a second reader sets is changed on the main thread only.
TEST_F(BookOpeningTest, RequestsFromOtherThreads) {
  // Two fixed entries come first, so page i is found at index i + 2 below.
  std::vector<std::pair<std::string, std::string>> entries = {{"book.swf", "FWS"},
                                                              {"files/config.xml", "<c/>"}};
  for (int i = 0; i < 8; ++i) {
    // Length and letter both identify a page: page 3 is 203000 times 'd'. An answer that is cut
    // short or mixed with another page cannot compare equal.
    entries.push_back({"pages/p" + std::to_string(i) + ".bin",
                       std::string(200000 + i * 1000, static_cast<char>('a' + i))});
  }
  auto book = MakeBook(entries);
  ASSERT_TRUE(form_->OpenBook(book->Path()));
  // A marker text that shows whether a request from another thread touches the window.
  form_->SetCaption("main");

  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 10; ++round) {
        // In the same round the four threads ask for four different pages, and ten rounds take
        // each thread through all eight. Thread 3 reads 3 to 7 and then 0 to 4.
        const int i = (t + round) % 8;
        const std::string got = Request(*form_, u"pages/p" + Utf8ToUtf16(std::to_string(i)) + u".bin");
        // Threads only count mismatches, in an atomic; the expectation is checked on the main
        // thread after the join.
        if (got != entries[static_cast<size_t>(i) + 2].second) ++wrong;
      }
    });
  }
  // The main thread runs no event loop while it joins, so a handler that waited for the main
  // thread would hang here. A caption change that was merely posted is still pending afterwards.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(form_->Caption(), "main");  // nothing changed the window from another thread
  // Delivers pending caption changes. Whether there are any depends on whether some request met a
  // busy reader, so both captions are accepted.
  QCoreApplication::processEvents();
  const std::string caption = form_->Caption();
  EXPECT_TRUE(caption == "main" || caption == book->Path() + "  ") << caption;
}

}  // namespace
