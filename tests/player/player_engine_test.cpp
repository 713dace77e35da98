// The player control with the real engine in a web view on a private X display: movies play
// and show, every load of the movie comes back through the control's events in their order,
// keys reach the movie, and nothing a handler does brings the pack down.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QLoggingCategory>
#include <QThread>
#include <cstdint>
#include <map>
#include <string_view>

#include "platform/player/flash_player.h"
#include "platform/player/player_host.h"
#include "platform/player/player_image.h"
#include "platform/player/resource_stream.h"
#include "tests/player/player_test_util.h"
#include "tests/player/shown_player_test.h"

namespace {

class PlayerEngineTest : public ShownPlayerTest {
 protected:
  void SetUp() override {
    SetGlobalContentHandler(nullptr);
    ShownPlayerTest::SetUp();
  }

  void TearDown() override {
    ShownPlayerTest::TearDown();
    SetGlobalContentHandler(nullptr);
  }

  void Play(const TProbeMovie& probe) {
    TStringStream movie(MakeProbeMovie(probe));
    movie.SetPosition(movie.Size());  // the control reads from the start whatever the position
    player->PlayMovieStream(&movie);
  }

  // Waits for the command and gives its argument; "<none>" when it never came.
  std::string Command(const std::string& name, int timeout_ms = 30000) {
    if (!WaitFor([&] { return commands.count(name) > 0; }, timeout_ms)) return "<none>";
    return commands[name];
  }
};

TEST_F(PlayerEngineTest, PlaysTheMovieAndShowsIt) {
  int loaded = 0;
  player->OnMovieLoaded = [&](TObject* sender) {
    EXPECT_EQ(sender, player);
    ++loaded;
  };
  TProbeMovie probe;
  Play(probe);
  EXPECT_EQ(Command("started"), "main");
  EXPECT_TRUE(WaitFor([&] { return loaded == 1; }, 10000));
  // The stage and the box are drawn: the view is neither blank nor an error page.
  ASSERT_TRUE(WaitFor([&] { return ColorShare(Shot(), probe.box) > 0.15; }, 10000));
  QImage shot = Shot();
  EXPECT_GT(ColorShare(shot, probe.stage), 0.3);
  const char* dir = std::getenv("READER_BINARY_DIR");
  shot.save(QDir(dir ? dir : ".").filePath("player_engine_test.png"));
}

// How many of the memory pages holding bytes this process has resident (not merely in the
// system's file cache).
size_t ResidentPages(std::string_view bytes) {
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const int map = open("/proc/self/pagemap", O_RDONLY);
  if (map < 0) return 0;
  size_t resident = 0;
  const auto begin = reinterpret_cast<uintptr_t>(bytes.data());
  for (uintptr_t p = begin / page; p <= (begin + bytes.size() - 1) / page; ++p) {
    uint64_t entry = 0;
    if (pread(map, &entry, sizeof entry, static_cast<off_t>(p * sizeof entry)) == sizeof entry &&
        (entry >> 63) != 0)
      ++resident;
  }
  close(map);
  return resident;
}

// The engine's files are served from the program's own image, and once served they do not stay
// resident in the process: the image costs no memory of its own while the movie plays.
TEST_F(PlayerEngineTest, ServedImageFilesDoNotStayResident) {
  TResourceStream image("flashOCX", "BIN");
  std::vector<TImageEntry> files;
  ASSERT_TRUE(UnpackPlayerImage(
      std::string_view(reinterpret_cast<const char*>(image.Memory()), static_cast<size_t>(image.Size())),
      files));
  TProbeMovie probe;
  Play(probe);
  ASSERT_EQ(Command("started"), "main");
  for (const TImageEntry& f : files) {
    if (f.data.size() < 1024 * 1024) continue;  // the engine's code: megabytes a file
    SCOPED_TRACE(f.name);
    // A few pages stay: those at the ends, shared with the neighbouring files, and what the
    // system maps around them when the image's layout is read.
    const size_t pages = f.data.size() / static_cast<size_t>(sysconf(_SC_PAGESIZE));
    EXPECT_TRUE(WaitFor([&] { return ResidentPages(f.data) < pages / 10; }, 10000))
        << ResidentPages(f.data) << " of " << pages;
  }
}

TEST_F(PlayerEngineTest, MovieLoadsAskTheEventsInOrder) {
  // Each name says what the handlers do with it.
  std::vector<std::string> calls;
  player->OnLoadExternalResourceEx = [&](TObject* sender, const std::u16string& url, TStream* s,
                                         bool& handled) {
    EXPECT_EQ(sender, player);
    EXPECT_EQ(QThread::currentThread(), qApp->thread());
    EXPECT_FALSE(handled);
    calls.push_back("ex " + Utf8(url));
    if (url == u"ex.txt") {
      s->WriteBuffer("from ex", 7);
      handled = true;
    } else if (url == u"ex-unhandled.txt") {
      s->WriteBuffer("lost", 4);  // not handled: the plain event's stream counts
    }
  };
  player->OnLoadExternalResource = [&](TObject*, const std::u16string& url, TStream* s) {
    EXPECT_EQ(s->Size(), 0);  // a fresh stream for every request
    calls.push_back("plain " + Utf8(url));
    const std::string name = Utf8(url);
    if (name == "plain.txt" || name == "ex-unhandled.txt" || name == "files/sub/b.txt" ||
        name == "files/%E9%A1%B5.txt" || name == "q.txt?x=1") {
      s->WriteBuffer(name.data(), static_cast<int32_t>(name.size()));
      s->SetPosition(2);  // served from its start, whatever the handler left
    }
  };
  TProbeMovie probe;
  probe.loads = {"ex.txt", "ex-unhandled.txt", "plain.txt", "missing.txt", "./files/sub/b.txt",
                 "files/页.txt", "q.txt?x=1"};
  Play(probe);

  const struct {
    const char* load;
    const char* data;
  } kCases[] = {
      {"ex.txt", "from ex"},
      {"ex-unhandled.txt", "ex-unhandled.txt"},
      {"plain.txt", "plain.txt"},
      {"missing.txt", "undefined"},
      {"./files/sub/b.txt", "files/sub/b.txt"},
      {"files/页.txt", "files/%E9%A1%B5.txt"},  // as it travels: percent-encoded
      {"q.txt?x=1", "q.txt?x=1"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.load);
    EXPECT_EQ(Command(std::string("data:") + c.load), c.data);
  }
  auto count = [&](const std::string& call) { return std::count(calls.begin(), calls.end(), call); };
  EXPECT_EQ(count("ex ex.txt"), 1);
  EXPECT_EQ(count("plain ex.txt"), 0);  // handled by the first event
  for (const char* name : {"ex-unhandled.txt", "plain.txt", "missing.txt", "files/sub/b.txt"}) {
    SCOPED_TRACE(name);
    auto ex = std::find(calls.begin(), calls.end(), std::string("ex ") + name);
    auto plain = std::find(calls.begin(), calls.end(), std::string("plain ") + name);
    ASSERT_NE(ex, calls.end());
    ASSERT_NE(plain, calls.end());
    EXPECT_LT(ex, plain);
  }
}

// The movie's folder is the top of its book, as on a web server: root-relative names count from
// it and "../" stops there. Only other schemes reach the global handler, with the whole address.
TEST_F(PlayerEngineTest, NamesCountFromTheBookFolderAndOtherAddressesGoToTheGlobalHandler) {
  std::vector<std::string> folder_calls, global_calls;
  player->OnLoadExternalResource = [&](TObject*, const std::u16string& url, TStream* s) {
    folder_calls.push_back(Utf8(url));
    if (url == u"pages/p1.jpg") s->WriteBuffer("root-relative", 13);
  };
  SetGlobalContentHandler([&](const std::u16string& url, TStream* s, bool& handled) {
    EXPECT_EQ(QThread::currentThread(), qApp->thread());
    global_calls.push_back(Utf8(url));
    if (url == u"http://example.com/served.txt") {
      s->WriteBuffer("outside", 7);
      handled = true;
    }
  });
  TProbeMovie probe;
  probe.loads = {"../../etc/passwd", "/pages/p1.jpg", "http://example.com/served.txt",
                 "https://example.com/no.txt", "inside.txt", "x/../q.txt?r=391738#top",
                 "./c:d.txt"};
  Play(probe);
  EXPECT_EQ(Command("data:http://example.com/served.txt"), "outside");
  EXPECT_EQ(Command("data:/pages/p1.jpg"), "root-relative");
  EXPECT_EQ(Command("data:../../etc/passwd"), "undefined");
  EXPECT_EQ(Command("data:https://example.com/no.txt"), "undefined");
  EXPECT_EQ(Command("data:inside.txt"), "undefined");
  EXPECT_EQ(Command("data:x/../q.txt?r=391738#top"), "undefined");
  std::sort(folder_calls.begin(), folder_calls.end());
  EXPECT_EQ(Command("data:./c:d.txt"), "undefined");
  // A colon in the first folder keeps the name from reading as an address of its own.
  EXPECT_EQ(folder_calls, (std::vector<std::string>{"./c:d.txt", "etc/passwd", "inside.txt",
                                                    "pages/p1.jpg", "q.txt?r=391738"}));
  std::sort(global_calls.begin(), global_calls.end());
  EXPECT_EQ(global_calls, (std::vector<std::string>{"http://example.com/served.txt",
                                                    "https://example.com/no.txt"}));
}

std::vector<std::string>* gPlayerLog = nullptr;

void CollectPlayerLog(QtMsgType, const QMessageLogContext& context, const QString& message) {
  if (gPlayerLog && context.category && std::string(context.category) == "reader.player")
    gPlayerLog->push_back(message.toStdString());
}

// What the pack answers without asking the handlers is logged with its reason; what the
// handlers served is logged too.
TEST_F(PlayerEngineTest, RequestsThePackRefusesAreLoggedWithTheirReason) {
  std::vector<std::string> lines;
  gPlayerLog = &lines;
  QLoggingCategory::setFilterRules(QStringLiteral("reader.player.debug=true"));
  QtMessageHandler previous = qInstallMessageHandler(CollectPlayerLog);
  player->OnLoadExternalResource = [](TObject*, const std::u16string& url, TStream* s) {
    if (url == u"a.txt") s->WriteBuffer("a", 1);
  };
  TProbeMovie probe;
  probe.loads = {"./", "a.txt", "none.txt"};
  Play(probe);
  EXPECT_EQ(Command("data:a.txt"), "a");
  EXPECT_EQ(Command("data:./"), "undefined");
  EXPECT_EQ(Command("data:none.txt"), "undefined");
  qInstallMessageHandler(previous);
  QLoggingCategory::setFilterRules(QString());
  gPlayerLog = nullptr;
  auto logged = [&](const std::string& a, const std::string& b) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.find(a) != std::string::npos && line.find(b) != std::string::npos;
    });
  };
  EXPECT_TRUE(logged("not served:", "no file name")) << ::testing::PrintToString(lines);
  EXPECT_TRUE(logged("served:", "/a.txt"));
  EXPECT_TRUE(logged("not found:", "/none.txt"));
}

TEST_F(PlayerEngineTest, MovieNamedByLoadMovieOpensThroughTheAsyncEvent) {
  std::vector<std::string> asked;
  player->OnLoadExternalResourceAsync = [&](TObject* sender, const std::u16string& path,
                                            std::unique_ptr<TStream>& stream) {
    EXPECT_EQ(sender, player);
    EXPECT_EQ(stream, nullptr);
    asked.push_back(Utf8(path));
    if (path == u"pages/second.swf") {
      TProbeMovie second;
      second.tag = "second";
      second.loads = {"next.txt"};
      stream = std::make_unique<TStringStream>(MakeProbeMovie(second));
    }
  };
  player->OnLoadExternalResource = [&](TObject*, const std::u16string& url, TStream* s) {
    if (url == u"next.txt") s->WriteBuffer("n", 1);
  };
  player->LoadMovie(0, u"pages/second.swf");
  EXPECT_EQ(Command("started"), "second");
  EXPECT_EQ(Command("data:next.txt"), "n");  // its loads are the movie's, through the events
  EXPECT_EQ(asked, std::vector<std::string>{"pages/second.swf"});

  // A name nobody serves plays nothing, and other layers are not the engine's.
  commands.clear();
  player->LoadMovie(0, u"pages/none.swf");
  player->LoadMovie(1, u"pages/second.swf");
  EXPECT_EQ(Command("started", 3000), "<none>");
  EXPECT_EQ(asked, (std::vector<std::string>{"pages/second.swf", "pages/none.swf"}));
}

TEST_F(PlayerEngineTest, BlankLoadMovieDropsTheMovie) {
  TProbeMovie probe;
  Play(probe);
  ASSERT_EQ(Command("started"), "main");
  ASSERT_TRUE(WaitFor([&] { return ColorShare(Shot(), probe.box) > 0.15; }, 10000));
  player->LoadMovie(0, u" ");
  EXPECT_TRUE(WaitFor([&] { return ColorShare(Shot(), probe.box) < 0.01; }, 10000));
  player->SendKeyMessage(0x100, 'A');  // no movie: nothing to deliver to
  Idle(500);
  EXPECT_EQ(commands.count("keydown"), 0u);

  // The control plays again afterwards.
  commands.clear();
  probe.tag = "again";
  Play(probe);
  EXPECT_EQ(Command("started"), "again");
}

TEST_F(PlayerEngineTest, BytesThatAreNoMoviePlayNothingAndTheNextMoviePlays) {
  const std::string kNotMovies[] = {"", "FWS", std::string(64, '\0'), "PK\x03\x04 a zip file"};
  for (const std::string& bytes : kNotMovies) {
    TStringStream stream(bytes);
    player->PlayMovieStream(&stream);
    Idle(700);  // long enough for the engine to take the bytes and refuse them
  }
  player->PlayMovieStream(nullptr);
  EXPECT_EQ(Command("started", 1000), "<none>");
  TProbeMovie probe;
  probe.tag = "after";
  Play(probe);
  EXPECT_EQ(Command("started"), "after");
}

TEST_F(PlayerEngineTest, KeyMessagesReachTheMovieWithTheirCode) {
  Play(TProbeMovie{});
  ASSERT_EQ(Command("started"), "main");
  const struct {
    uint16_t vk;
    const char* code;
  } kKeys[] = {{'A', "65"}, {'7', "55"}, {0x25, "37"}, {0x28, "40"}, {0x1B, "27"},
               {0x20, "32"}, {0x0D, "13"}, {0x21, "33"}, {0x70, "112"}};
  for (const auto& k : kKeys) {
    SCOPED_TRACE(k.code);
    commands.clear();
    player->SendKeyMessage(0x100, k.vk);
    EXPECT_EQ(Command("keydown", 5000), k.code);
    EXPECT_EQ(commands.count("keyup"), 0u);
    player->SendKeyMessage(0x101, k.vk);
    EXPECT_EQ(Command("keyup", 5000), k.code);
  }
  commands.clear();
  player->SendKeyMessage(0x102, 'A');  // WM_CHAR is not a key message of the control
  Idle(500);
  EXPECT_TRUE(commands.empty());
}

TEST_F(PlayerEngineTest, HandlersThatFailOrRebindDoNotStopThePlayer) {
  int calls = 0;
  player->OnLoadExternalResource = [&](TObject*, const std::u16string& url, TStream* s) {
    ++calls;
    if (url == u"throws.txt") throw EReadError("Stream read error");
    if (url == u"rebinds.txt") {
      s->WriteBuffer("kept", 4);
      player->OnLoadExternalResource = nullptr;  // cleared while it runs
    }
  };
  TProbeMovie probe;
  probe.loads = {"throws.txt"};
  Play(probe);
  EXPECT_EQ(Command("data:throws.txt"), "undefined");

  commands.clear();
  probe.loads = {"rebinds.txt"};
  Play(probe);
  EXPECT_EQ(Command("data:rebinds.txt"), "kept");
  commands.clear();
  probe.loads = {"after.txt"};
  Play(probe);
  EXPECT_EQ(Command("data:after.txt"), "undefined");
  EXPECT_EQ(calls, 2);
}

// The application's extraction runs the event loop inside a handler. The web engine does not
// start its next request from inside that loop: the handlers are never re-entered, and the
// waiting request is answered after the first with its own data.
TEST_F(PlayerEngineTest, HandlerRunningTheEventLoopIsNotReenteredAndBothRequestsAreServed) {
  int depth = 0, deepest = 0;
  bool fast_done = false;
  player->OnLoadExternalResource = [&](TObject*, const std::u16string& url, TStream* s) {
    ++depth;
    deepest = std::max(deepest, depth);
    if (url == u"slow.txt") {
      WaitFor([&] { return fast_done; }, 1000);
      s->WriteBuffer("slow", 4);
    } else {
      s->WriteBuffer("fast", 4);
      fast_done = true;
    }
    --depth;
  };
  TProbeMovie probe;
  probe.loads = {"slow.txt", "fast.txt"};
  Play(probe);
  EXPECT_EQ(Command("data:slow.txt"), "slow");
  EXPECT_EQ(Command("data:fast.txt"), "fast");
  EXPECT_EQ(deepest, 1);
}

TEST_F(PlayerEngineTest, PlayerFreedWhileAHandlerRunsTheEventLoop) {
  bool entered = false;
  player->OnLoadExternalResource = [&](TObject*, const std::u16string&, TStream* s) {
    entered = true;
    s->WriteBuffer("late", 4);
    delete player;  // as closing the window would, from inside a pumping extraction
    player = nullptr;
    Idle(200);
  };
  TProbeMovie probe;
  probe.loads = {"a.txt"};
  Play(probe);
  ASSERT_TRUE(WaitFor([&] { return entered; }));
  Idle(500);  // the request ends without its control, and nothing breaks
  EXPECT_EQ(player, nullptr);
}

// A page whose process dies comes back by itself and plays its movie again from the start.
TEST_F(PlayerEngineTest, PageWhoseProcessDiesComesBackWithItsMovie) {
  Play(TProbeMovie{});
  ASSERT_EQ(Command("started"), "main");
  auto* host = static_cast<player_detail::PlayerHost*>(player->Widget());
  const qint64 pid = host->RenderProcessId();
  ASSERT_GT(pid, 0);
  commands.clear();
  ASSERT_EQ(kill(static_cast<pid_t>(pid), SIGKILL), 0);
  EXPECT_EQ(Command("started"), "main");
  EXPECT_NE(host->RenderProcessId(), pid);
}

// Every control has its own page: a request reaches the control whose movie made it.
TEST_F(PlayerEngineTest, TwoControlsEachServeTheirOwnMovie) {
  TFlashPlayerControl second(nullptr);
  second.Widget()->resize(320, 240);
  second.Widget()->show();
  std::map<std::string, std::string> second_commands;
  second.OnFSCommand = [&](TObject*, const std::u16string& c, const std::u16string& a) {
    second_commands[Utf8(c)] = Utf8(a);
  };
  player->OnLoadExternalResource = [](TObject*, const std::u16string&, TStream* s) {
    s->WriteBuffer("first", 5);
  };
  second.OnLoadExternalResource = [](TObject*, const std::u16string&, TStream* s) {
    s->WriteBuffer("second", 6);
  };
  TProbeMovie probe;
  probe.loads = {"which.txt"};
  Play(probe);
  TStringStream movie(MakeProbeMovie(probe));
  second.PlayMovieStream(&movie);
  EXPECT_EQ(Command("data:which.txt"), "first");
  EXPECT_TRUE(WaitFor([&] { return second_commands.count("data:which.txt") > 0; }));
  EXPECT_EQ(second_commands["data:which.txt"], "second");
}

// A page started before any control is taken over by the next control created, whether the page
// had finished loading by then or not; the control serves its movie's loads as its own page's,
// and a control created after it starts a page of its own.
TEST_F(PlayerEngineTest, ControlTakesOverThePageStartedBeforeIt) {
  for (const bool wait_until_ready : {true, false}) {
    SCOPED_TRACE(wait_until_ready ? "page ready first" : "page still loading");
    StartPlayerEngine();
    StartPlayerEngine();  // one page waits, however often it is asked for
    if (wait_until_ready) {
      ASSERT_TRUE(WaitFor([] { return player_detail::EarlyPageReadyForTests(); }));
    }
    TFlashPlayerControl early(nullptr);
    auto* host = static_cast<player_detail::PlayerHost*>(early.Widget());
    if (wait_until_ready) {
      EXPECT_TRUE(host->IsPageReady());
    }
    EXPECT_FALSE(player_detail::EarlyPageReadyForTests());
    early.Widget()->resize(320, 240);
    early.Widget()->show();
    std::map<std::string, std::string> early_commands;
    early.OnFSCommand = [&](TObject*, const std::u16string& c, const std::u16string& a) {
      early_commands[Utf8(c)] = Utf8(a);
    };
    early.OnLoadExternalResource = [](TObject*, const std::u16string& url, TStream* s) {
      const std::string text = "early:" + Utf8(url);
      s->WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
    };
    player->OnLoadExternalResource = [](TObject*, const std::u16string&, TStream* s) {
      s->WriteBuffer("later", 5);
    };
    TProbeMovie probe;
    probe.tag = "early";
    probe.loads = {"files/config.xml"};
    TStringStream movie(MakeProbeMovie(probe));
    early.PlayMovieStream(&movie);
    probe.tag = "later";
    Play(probe);
    EXPECT_TRUE(WaitFor([&] { return early_commands.count("data:files/config.xml") > 0; }));
    EXPECT_EQ(early_commands["started"], "early");
    EXPECT_EQ(early_commands["data:files/config.xml"], "early:files/config.xml");
    EXPECT_EQ(Command("data:files/config.xml"), "later");
    EXPECT_EQ(Command("started"), "later");
    commands.clear();
  }
}

// Without a code image the control still takes every call; it plays nothing.
TEST_F(PlayerEngineTest, ControlWithoutCodeImagePlaysNothingAndTakesEveryCall) {
  delete player;
  TStringStream empty(PackPlayerImage({}));
  UsePlayerImage(&empty);
  player = new TFlashPlayerControl(nullptr);
  player->Widget()->show();
  bool asked = false;
  player->OnLoadExternalResource = [&](TObject*, const std::u16string&, TStream*) { asked = true; };
  Play(TProbeMovie{});
  player->SendKeyMessage(0x100, 'A');
  player->LoadMovie(0, u"x.swf");
  player->LoadMovie(0, u" ");
  Idle(2000);
  EXPECT_TRUE(commands.empty());
  EXPECT_FALSE(asked);
  LoadPlayerImage();
}

}  // namespace
