// Real third-party movies played as books by the real program under a virtual X server: each
// movie of ../shared/movies is packed with the files it loads beside it, and what it traces must
// be what it traces in the engine's own test run; AS3 drawing into bitmaps works; a page-flip
// engine made by others turns through its pages. Movies of our own show that a still page draws
// nothing while a change, or a bitmap drawn on at every frame, still shows.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <QImage>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "tests/app/movie_books.h"
#include "tests/app/program_runner.h"
#include "tools/swf_writer.h"
#include "tools/zip_writer.h"

namespace {

namespace fs = std::filesystem;
using apptest::MoviesDir;
using apptest::PackBook;
using apptest::Sandbox;
using apptest::WaitFor;

constexpr char kTracePrefix[] = "reader.player.trace: ";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// A trace with what may differ in a browser page made equal: the book's addresses read as the
// engine's test run writes them (file:///, "test.swf" for "book.swf"; a movie that prints only
// the first characters of its address sees "player:/"), an address of the response may be none
// there, and HTTP statuses are 0 there.
std::vector<std::string> Comparable(const std::vector<std::string>& lines, bool ours) {
  static const QRegularExpression kBook(QStringLiteral("player://b\\d+/"));
  static const QRegularExpression kCutBook(QStringLiteral("player:/(?!/)"));
  static const QRegularExpression kStatus(QStringLiteral("status=\\d+"));
  static const QRegularExpression kResponse(QStringLiteral("responseURL=(null|file:///[^\\s\\]]*)"));
  std::vector<std::string> out;
  for (size_t i = 0; i < lines.size(); ++i) {
    QString line = QString::fromStdString(lines[i]);
    if (ours) {
      line.replace(kBook, QStringLiteral("file:///")).replace(kCutBook, QStringLiteral("file:///"));
      line.replace(QStringLiteral("book.swf"), QStringLiteral("test.swf"));
    }
    line.replace(kStatus, QStringLiteral("status=<status>"));
    line.replace(kResponse, QStringLiteral("responseURL=<address>"));
    const bool status_value = i > 0 && lines[i - 1] == "// httpStatus" && !line.isEmpty() &&
                              line.toStdString().find_first_not_of("0123456789") == std::string::npos;
    out.push_back(status_value ? "<status>" : line.toStdString());
  }
  return out;
}

std::vector<std::string> Sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The trace must be the engine test run's, line for line. Where a movie starts several loads
// at once, their answers may come in another order in a browser page than in that run, and
// the lines that each answer prints with them; then the same lines must be there as often.
void ExpectSameTrace(const std::vector<std::string>& expected, const std::vector<std::string>& got) {
  ASSERT_GE(got.size(), expected.size());
  const std::vector<std::string> want = Comparable(expected, false);
  std::vector<std::string> have = Comparable(got, true);
  have.resize(want.size());
  if (have == want) return;
  EXPECT_EQ(Sorted(have), Sorted(want)) << ::testing::PrintToString(have);
}

class MovieBookTest : public apptest::DisplayedProgramTest {
 protected:
  void SetUp() override {
    DisplayedProgramTest::SetUp();
    if (IsSkipped()) return;
    if (!MoviesDir()) GTEST_SKIP() << "no ../shared/movies";
  }

  // A book of the movie alone.
  std::string OwnBook(const TSwfBytes& movie, const std::string& name) {
    const std::string path = box_.Dir() + "/" + name + ".ovx";
    EXPECT_TRUE(WriteBytesToFile(path, BuildZipArchive({{"book.swf", movie},
                                                        {"files/config.xml", {'<', 'c', '/', '>'}}})));
    return path;
  }

  // The last count of frames dropped that the player's log gave, or -1.
  long DroppedFrames() {
    Read();
    static const std::string kCount = "frames dropped: ";
    const size_t at = err_.rfind(kCount);
    return at == std::string::npos ? -1 : std::atol(err_.c_str() + at + kCount.size());
  }
  void TearDown() override { Stop(); }

  void Start(const std::string& book,
             const char* rules = "reader.player.trace.info=true\nreader.player.debug=true") {
    process_ = std::make_unique<QProcess>();
    QProcessEnvironment env = box_.Environment(display_->Name());
    env.insert("QT_LOGGING_RULES", rules);
    env.insert("QT_MESSAGE_PATTERN", "%{category}: %{message}");
    process_->setProcessEnvironment(env);
    process_->start(QString::fromStdString(box_.Exe()), {QString::fromStdString("-s" + book)});
    ASSERT_TRUE(process_->waitForStarted(10000));
  }

  void Stop() {
    if (!process_) return;
    process_->kill();
    process_->waitForFinished(5000);
    Read();
    process_.reset();
  }

  // Takes what the program wrote to standard error so far.
  void Read() {
    if (!process_) return;
    process_->waitForReadyRead(50);
    err_ += process_->readAllStandardError().toStdString();
  }

  std::vector<std::string> Trace() {
    Read();
    std::vector<std::string> trace;
    for (const std::string& line : Lines(err_)) {
      if (line.starts_with(kTracePrefix)) trace.push_back(line.substr(sizeof kTracePrefix - 1));
      else if (line + " " == kTracePrefix) trace.push_back("");
    }
    return trace;
  }

  bool ErrHas(const std::string& text) {
    Read();
    return err_.find(text) != std::string::npos;
  }

  QImage Screen(const std::string& name) {
    const std::string png = box_.Dir() + "/" + name + ".png";
    if (!display_->Screenshot(png)) return QImage();
    QImage image(QString::fromStdString(png));
    if (const char* dir = std::getenv("READER_BINARY_DIR"))
      image.save(QString::fromStdString(std::string(dir) + "/movie_test_" + name + ".png"));
    return image.convertToFormat(QImage::Format_RGB32);
  }

  std::string XTool(const QStringList& args) { return apptest::XTool(display_->Name(), "xdotool", args); }

  // The program's window on screen (a book's window is named after the book), or an empty one.
  QRect Window(const std::string& book) {
    std::istringstream ids(XTool({"search", "--onlyvisible", "--name", QString::fromStdString(book)}));
    for (std::string id; std::getline(ids, id);) {
      std::istringstream shell(XTool({"getwindowgeometry", "--shell", QString::fromStdString(id)}));
      std::map<std::string, int> v;
      for (std::string line; std::getline(shell, line);) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) v[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
      }
      if (v["WIDTH"] > 100) return QRect(v["X"], v["Y"], v["WIDTH"], v["HEIGHT"]);
    }
    return QRect();
  }

  Sandbox box_;
  std::unique_ptr<QProcess> process_;
  std::string err_;
};

// Movies whose trace needs what a test cannot give here: keys fed in (the key tests do that),
// and a sound started before its own load can have been answered: the engine's test run loads
// it at once, a browser page never does (the start finds no sound, so none completes).
bool TracedHere(const fs::path& movie) {
  std::error_code error;
  return !fs::exists(movie / "input.json", error) && fs::file_size(movie / "output.txt", error) > 0 &&
         movie.filename() != "avm1-sound_load_start";
}

TEST_F(MovieBookTest, EachMovieTracesWhatItTracesInTheEngineTestRun) {
  std::vector<fs::path> movies;
  for (const auto& item : fs::directory_iterator(*MoviesDir())) {
    if (item.is_directory() && fs::exists(item.path() / "output.txt") && TracedHere(item.path()))
      movies.push_back(item.path());
  }
  std::sort(movies.begin(), movies.end());
  ASSERT_FALSE(movies.empty());
  for (const fs::path& movie : movies) {
    SCOPED_TRACE(movie.filename().string());
    const std::vector<std::string> expected = Lines(apptest::ReadFile(movie / "output.txt"));
    err_.clear();
    Start(PackBook(movie, box_.Dir()));
    WaitFor([&] { return Trace().size() >= expected.size(); }, std::chrono::seconds(30));
    Stop();
    ExpectSameTrace(expected, Trace());
  }
}


// The share of pixels inside the rectangle that differ clearly between the two pictures.
double ChangedShare(const QImage& a, const QImage& b, const QRect& area) {
  int changed = 0, all = 0;
  for (int y = area.top(); y <= area.bottom(); y += 2) {
    for (int x = area.left(); x <= area.right(); x += 2) {
      if (!a.valid(x, y) || !b.valid(x, y)) continue;
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      ++all;
      if (std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q)) > 60)
        ++changed;
    }
  }
  return all ? static_cast<double>(changed) / all : 0;
}

// A page-flip engine made by others: it loads its page list, then each page picture with a
// Loader, draws it into a BitmapData, and turns two pages a click on its next-page button.
TEST_F(MovieBookTest, PageFlipEngineTurnsThroughItsFivePages) {
  const fs::path movie = *MoviesDir() / "as3-devcafe-pageflip-lite";
  if (!fs::exists(movie / "test.swf")) GTEST_SKIP() << "no page-flip engine in ../shared/movies";
  const std::string book = PackBook(movie, box_.Dir());
  Start(book);
  auto served = [&](int page) {
    return ErrHas("served: \"player://p1/book/1/pages/page (" + std::to_string(page) + ").jpg\"");
  };
  ASSERT_TRUE(WaitFor([&] { return served(1) && !Window(book).isEmpty(); }, std::chrono::seconds(40)));
  const QRect window = Window(book);
  // The engine ignores a click while a page still fades in or turns: the next click waits until
  // the screen has come to rest (on a loaded machine that takes longer than the animation's own
  // time): every screenshot for a second the same as the first of them, and the screen changed
  // from what it was before the click, when there was one, or else showing the engine's toolbar.
  //
  // The engine's toolbar runs along the top of the stage, centred; its next-page button sits
  // right of the page number. The stage starts below the menu bar, where the toolbar's
  // colour begins.
  const int centre = window.center().x();
  auto toolbarOf = [&](const QImage& shot) {
    for (int y = window.top(); y < window.top() + 120; ++y) {
      const QRgb p = shot.pixel(centre + 150, y);
      if (qBlue(p) > qRed(p) + 30 && qRed(p) > 70 && qRed(p) < 140) return y;
    }
    return -1;
  };
  auto rested = [&](const std::string& name, const QImage& from) {
    QImage first = Screen(name), last = first;
    auto since = std::chrono::steady_clock::now();
    WaitFor([&] {
      last = Screen(name);
      if (last.isNull()) return true;
      if (ChangedShare(first, last, window) >= 0.002) {
        first = last;
        since = std::chrono::steady_clock::now();
      }
      return std::chrono::steady_clock::now() - since >= std::chrono::seconds(1) &&
             (from.isNull() ? toolbarOf(last) >= 0 : ChangedShare(from, last, window) > 0.1);
    }, std::chrono::seconds(60));
    return last;
  };
  QImage before = rested("pageflip_1", QImage());
  ASSERT_FALSE(before.isNull()) << "no screenshot tool";
  const int toolbar = toolbarOf(before);
  ASSERT_GE(toolbar, 0) << "no toolbar of the engine on screen";
  const QRect pages(window.left(), toolbar + 50, window.width(), window.bottom() - toolbar - 50);
  EXPECT_LT(ChangedShare(before, QImage(before.size(), before.format()), pages), 0.98);

  for (int turn = 1; turn <= 2; ++turn) {
    SCOPED_TRACE("turn " + std::to_string(turn));
    XTool({"mousemove", QString::number(centre + 76), QString::number(toolbar + 20), "click", "1"});
    // Each turn shows the next two pages, which must have been asked for and served.
    EXPECT_TRUE(WaitFor([&] { return served(2 * turn) && served(2 * turn + 1); },
                        std::chrono::seconds(20)));
    QImage after = rested("pageflip_" + std::to_string(turn + 1), before);
    EXPECT_GT(ChangedShare(before, after, pages), 0.2);
    before = after;
  }
}

TEST_F(MovieBookTest, MovieDrawsIntoABitmap) {
  const fs::path movie = *MoviesDir() / "avm2-bitmapdata_draw";
  if (!fs::exists(movie / "test.swf")) GTEST_SKIP() << "no avm2-bitmapdata_draw in ../shared/movies";
  const QImage expected = QImage(QString::fromStdString((movie / "output.expected.png").string()))
                              .convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(expected.isNull());
  const std::string book = PackBook(movie, box_.Dir());
  Start(book);
  ASSERT_TRUE(WaitFor([&] { return ErrHas("renderer:") && !Window(book).isEmpty(); },
                      std::chrono::seconds(40)));
  // The stage is scaled into the player, with black beside it; the screen is compared loosely
  // with the reference picture at that scale, at the height where it matches best, until the
  // picture is drawn (-1: no stage on screen yet).
  auto match = [&](const QImage& shot, const QRect& window) {
    const int row = window.center().y();
    int left = -1, right = -1;
    for (int x = window.left() + 2; x < window.right() - 2; ++x) {
      if (qGray(shot.pixel(x, row)) > 24) {
        if (left < 0) left = x;
        right = x;
      }
    }
    if (right - left <= 100) return -1.0;
    const int width = right - left + 1;
    const int height = width * expected.height() / expected.width();
    const QImage reference = expected.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    double best = 0;
    for (int top = window.top(); top + height <= window.bottom() + 1; ++top) {
      int near = 0, all = 0;
      for (int y = 0; y < height; y += 3) {
        for (int x = 0; x < width; x += 3) {
          const QRgb e = reference.pixel(x, y), g = shot.pixel(left + x, top + y);
          ++all;
          if (std::abs(qRed(e) - qRed(g)) + std::abs(qGreen(e) - qGreen(g)) + std::abs(qBlue(e) - qBlue(g)) < 96)
            ++near;
        }
      }
      best = std::max(best, static_cast<double>(near) / all);
    }
    return best;
  };
  double best = -1;
  bool shot_taken = false;
  WaitFor([&] {
    const QImage shot = Screen("bitmapdata_draw");
    if (shot.isNull()) return false;
    shot_taken = true;
    best = match(shot, Window(book));
    return best > 0.85;
  }, std::chrono::seconds(30));
  Stop();
  ASSERT_TRUE(shot_taken) << "no screenshot tool";
  EXPECT_EQ(err_.find("does not support BitmapData.draw"), std::string::npos);
  EXPECT_EQ(err_.find("renderer: \"canvas\""), std::string::npos);
  ASSERT_GE(best, 0) << "no stage on screen";
  EXPECT_GT(best, 0.85);
}

// Frames that repeat the last one are dropped while the page is still, and a change shows in
// the frame that makes it: the movie rests for three seconds, then covers its stage in white by
// moving in a white sheet that showed at its edge from the start (a change of numbers alone:
// nothing new is made, which would make the frame run for that reason).
TEST_F(MovieBookTest, StillFramesAreDroppedAndAChangeShowsAtOnce) {
  TSwfMovie movie(400, 300, 24.0);
  movie.SetBackgroundColor({0x10, 0x10, 0x10});
  TSwfShape corner, cover;
  corner.Rect(0, 0, 40, 40, corner.SolidFill({0x80, 0x80, 0x80}));
  cover.Rect(0, 0, 400, 300, cover.SolidFill({0xff, 0xff, 0xff}));
  const uint16_t corner_id = movie.DefineShape(corner), cover_id = movie.DefineShape(cover);
  movie.Place(1, corner_id, 10, 10);
  TSwfPlace sheet;
  sheet.depth = 2;
  sheet.characterId = cover_id;
  sheet.hasMatrix = true;
  sheet.matrix = TSwfMatrix::Translate(390, 0);
  movie.PlaceObject(sheet);
  for (int frame = 0; frame < 72; ++frame) movie.ShowFrame();
  sheet.characterId = 0;
  sheet.move = true;
  sheet.matrix = TSwfMatrix();
  movie.PlaceObject(sheet);
  TSwfActions done;
  done.Push({"changed"}).Trace().Stop();
  movie.DoAction(done);
  movie.ShowFrame();
  const std::string book = OwnBook(movie.Finish(), "late_change");

  Start(book);
  ASSERT_TRUE(WaitFor([&] { return DroppedFrames() > 0 || !Trace().empty(); }, std::chrono::seconds(40)));
  EXPECT_TRUE(Trace().empty()) << "no frame was dropped before the movie changed";
  ASSERT_TRUE(WaitFor([&] { return !Trace().empty(); }, std::chrono::seconds(30)));
  // The frame that makes the change is not held back: the white stage shows.
  const QRect window = Window(book);
  ASSERT_FALSE(window.isEmpty());
  int gray = -1;
  WaitFor([&] {
    const QImage shot = Screen("late_change");
    gray = shot.isNull() ? -1 : qGray(shot.pixel(window.center()));
    return shot.isNull() || gray > 230;
  }, std::chrono::seconds(20));
  EXPECT_GT(gray, 230) << "the change is not on screen\n" << err_;

  // Still again: frames are dropped again.
  const long at_change = DroppedFrames();
  EXPECT_TRUE(WaitFor([&] { return DroppedFrames() > at_change + 10; }, std::chrono::seconds(10)))
      << err_;
}

// A bitmap drawn on at every frame without being cleared grows brighter frame by frame, though
// every frame makes the same calls as the one before: none of them may be dropped.
TEST_F(MovieBookTest, FramesThatDrawOnABitmapAreNotDropped) {
  TSwfMovie movie(200, 150, 24.0);
  movie.SetBackgroundColor({0, 0, 0});
  auto number = [](double v) { return [v](TSwfActions& a) { a.Push({v}); }; };
  TSwfActions as;
  // bd = new flash.display.BitmapData(200, 150, false, 0): opaque black.
  as.Push({"bd"}).Push({0, false, 150, 200, 4}).PushPath("flash.display").Push({"BitmapData"});
  as.Op(0x53).SetVariable();  // ActionNewMethod
  as.CallStatement("_root.attachBitmap", {[](TSwfActions& a) { a.PushPath("bd"); }, number(1)});
  // A white sheet at 4 % opacity, off the stage: draw() leaves the source's position out.
  as.SetPath("src", [&](TSwfActions& a) {
    a.Call("_root.createEmptyMovieClip", {[](TSwfActions& b) { b.Push({"src"}); }, number(2)});
  });
  as.CallStatement("src.beginFill", {number(0xffffff), number(4)});
  as.CallStatement("src.moveTo", {number(0), number(0)});
  for (const auto& [x, y] : std::vector<std::pair<double, double>>{{200, 0}, {200, 150}, {0, 150}, {0, 0}})
    as.CallStatement("src.lineTo", {number(x), number(y)});
  as.CallStatement("src.endFill", {});
  as.SetPath("src._x", number(-1000));
  as.SetPath("onEnterFrame", [](TSwfActions& a) {
    a.DefineFunction("", {}, [](TSwfActions& f) {
      f.CallStatement("_root.bd.draw", {[](TSwfActions& b) { b.PushPath("_root.src"); }});
    });
  });
  as.Stop();
  movie.DoAction(as);
  movie.ShowFrame();
  const std::string book = OwnBook(movie.Finish(), "accumulating_draw");

  Start(book);
  ASSERT_TRUE(WaitFor([&] { return ErrHas("renderer:") && !Window(book).isEmpty(); },
                      std::chrono::seconds(40)));
  // Each frame adds 4 % of what is left to white: near white after three seconds; with frames
  // dropped from the third on it would stay at about an eighth.
  const QRect window = Window(book);
  int gray = -1;
  WaitFor([&] {
    const QImage shot = Screen("accumulating_draw");
    gray = shot.isNull() ? -1 : qGray(shot.pixel(window.center()));
    return shot.isNull() || gray > 180;
  }, std::chrono::seconds(30));
  EXPECT_GT(gray, 180) << "the bitmap stopped growing brighter";
  EXPECT_TRUE(WaitFor([&] { return ErrHas("it reads what an earlier frame left"); }, std::chrono::seconds(30)))
      << err_;
}

// The web engine's own report (its switch list, GL set-up) and Chromium's log stay off the
// terminal unless the player's engine category is asked for.
TEST_F(MovieBookTest, EngineOutputGoesToThePlayerCategory) {
  const fs::path movie = *MoviesDir() / "avm1-xml_load";
  if (!fs::exists(movie / "test.swf")) GTEST_SKIP() << "no avm1-xml_load in ../shared/movies";
  const std::string book = PackBook(movie, box_.Dir());
  for (const bool asked : {false, true}) {
    SCOPED_TRACE(asked ? "asked for" : "quiet");
    err_.clear();
    // The movie's trace shows that the engine is running, past its own report.
    Start(book, asked ? "reader.player.engine.debug=true\nreader.player.trace.info=true"
                      : "reader.player.trace.info=true");
    EXPECT_TRUE(WaitFor([&] { return !Window(book).isEmpty() && ErrHas("reader.player.trace: "); },
                        std::chrono::seconds(60)));
    if (asked) {
      EXPECT_TRUE(WaitFor([&] { return ErrHas("Init Parameters"); }, std::chrono::seconds(30)));
    }
    Stop();
    if (asked) {
      EXPECT_NE(err_.find("reader.player.engine: "), std::string::npos) << err_;
      EXPECT_NE(err_.find("Init Parameters"), std::string::npos) << err_;
    } else {
      EXPECT_EQ(err_.find("Init Parameters"), std::string::npos) << err_;
      EXPECT_EQ(err_.find("GL Type"), std::string::npos) << err_;
      EXPECT_EQ(err_.find("qt.webengine"), std::string::npos) << err_;
      EXPECT_EQ(err_.find("blocklisted"), std::string::npos) << err_;
    }
  }
}

}  // namespace
