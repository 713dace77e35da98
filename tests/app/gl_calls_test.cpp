// What the player page does with GL, through the real program under a virtual X server, over
// every movie of ../shared/movies, the sample book (turned and hovered) and movies of our own
// that fade, move by steps smaller than a pixel, change and make bitmaps at every frame, mask
// and blur: with the frame filter on, the page reports no invalid GL call; and in its check
// mode, every frame the filter would drop, drawn and read back, shows the last frame drawn.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/movie_books.h"
#include "tests/app/program_runner.h"
#include "tools/swf_writer.h"
#include "tools/zip_writer.h"

namespace {

namespace fs = std::filesystem;
using apptest::Sandbox;
using apptest::WaitFor;
using TBody = TSwfActions::TBody;

TBody Number(double v) {
  return [v](TSwfActions& a) { a.Push({v}); };
}
TBody Path(const std::string& path) {
  return [path](TSwfActions& a) { a.PushPath(path); };
}

// new flash.<package>.<name>(args...), args given last first as the stack takes them.
void NewFlash(TSwfActions& a, const std::string& package, const std::string& name, int count) {
  a.Push({count}).PushPath("flash." + package).Push({name});
  a.Op(0x53);  // ActionNewMethod
}

// A picture of 32 x 32 pixels, its colours turned by `shift`.
std::vector<uint32_t> Picture(int shift) {
  std::vector<uint32_t> px(32 * 32);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const uint32_t r = (x * 8 + shift * 40) & 0xff, g = (y * 8) & 0xff, b = (shift * 90) & 0xff;
      px[y * 32 + x] = 0xff000000u | r << 16 | g << 8 | b;
    }
  }
  return px;
}

// For 96 frames (four seconds) a box moves by a twentieth of a pixel a frame, a veil fades,
// a circle slides over a shape (its mask, when masked), a blurred shape stays, a picture is
// swapped for another every eighth frame, and a bitmap is made anew and the old one disposed
// at every frame; then the movie stands still. (A mask blanks the whole stage in this engine on
// software GL, with or without the page's filter: the masked movie shows nothing but its GL.)
TSwfBytes ChangingMovie(bool masked) {
  TSwfMovie movie(400, 300, 24.0);
  movie.SetBackgroundColor({0x20, 0x30, 0x40});
  TSwfShape box, veil, mask, under, blurred;
  box.Rect(0, 0, 60, 40, box.SolidFill({0xe0, 0x80, 0x20}));
  veil.Rect(0, 0, 400, 80, veil.SolidFill({0xff, 0xff, 0xff}));
  mask.Ellipse(30, 30, 30, 30, mask.SolidFill({0, 0, 0}));
  under.Rect(0, 0, 120, 60, under.LinearGradient(0, 0, 120, 60, false, {{0, {0xff, 0, 0}}, {255, {0, 0, 0xff}}}));
  blurred.RoundRect(0, 0, 80, 50, 10, blurred.SolidFill({0x30, 0xc0, 0x60}));
  const uint16_t box_id = movie.DefineShape(box), veil_id = movie.DefineShape(veil);
  const uint16_t mask_id = movie.DefineShape(mask), under_id = movie.DefineShape(under);
  const uint16_t blurred_id = movie.DefineShape(blurred);
  std::vector<uint16_t> pictures;
  for (int k = 0; k < 4; ++k) {
    const uint16_t bits = movie.DefineBitsLossless(32, 32, Picture(k));
    TSwfShape shape;
    shape.Rect(0, 0, 32, 32, shape.BitmapFill(bits, 32, 32, 0, 0, 32, 32));
    pictures.push_back(movie.DefineShape(shape));
  }
  movie.Place(1, box_id, 20, 20, "box");
  movie.Place(2, veil_id, 0, 200, "veil");
  movie.Place(3, under_id, 200, 100, "under");
  movie.Place(4, mask_id, 200, 100, "m");
  movie.Place(5, blurred_id, 40, 120, "blurred");
  movie.Place(6, pictures[0], 320, 20);

  TSwfActions as;
  if (masked) as.CallStatement("under.setMask", {Path("m")});
  as.SetPath("blurred.filters", [](TSwfActions& a) {
    a.Push({1, 4, 4});
    NewFlash(a, "filters", "BlurFilter", 3);
    a.Push({1}).InitArray();
  });
  as.SetPath("n", Number(0));
  as.SetPath("h", [](TSwfActions& a) {
    a.Call("_root.createEmptyMovieClip", {[](TSwfActions& b) { b.Push({"h"}); }, Number(10)});
  });
  as.SetPath("h._x", Number(320));
  as.SetPath("h._y", Number(200));
  as.SetPath("bd", [](TSwfActions& a) {
    a.Push({0, false, 32, 32});
    NewFlash(a, "display", "BitmapData", 4);
  });
  as.SetPath("onEnterFrame", [](TSwfActions& a) {
    a.DefineFunction("", {}, [](TSwfActions& f) {
      const TSwfActions::TLabel done = f.NewLabel();
      f.PushPath("_root.n").Push({96}).Less2().Not().If(done);
      f.SetPath("_root.n", [](TSwfActions& b) { b.PushPath("_root.n").Push({1}).Add2(); });
      f.CallStatement("_root.bd.dispose", {});
      f.SetPath("_root.bd", [](TSwfActions& b) {
        b.PushPath("_root.n").Push({2500}).Multiply().Push({false, 32, 32});
        NewFlash(b, "display", "BitmapData", 4);
      });
      f.CallStatement("_root.h.attachBitmap", {Path("_root.bd"), Number(1)});
      f.Bind(done);
    });
  });
  movie.DoAction(as);
  movie.ShowFrame();
  for (int frame = 1; frame < 96; ++frame) {
    TSwfPlace move;
    move.move = true;
    move.hasMatrix = true;
    move.depth = 1;
    move.matrix = TSwfMatrix::Translate(20 + frame * 0.05, 20);
    movie.PlaceObject(move);
    move.depth = 2;
    move.matrix = TSwfMatrix::Translate(0, 200);
    move.alphaPercent = 100 - frame;
    movie.PlaceObject(move);
    move.depth = 4;
    move.matrix = TSwfMatrix::Translate(200 + frame, 100);
    move.alphaPercent = 100;
    movie.PlaceObject(move);
    if (frame % 8 == 0) {
      movie.RemoveObject(6);
      movie.Place(6, pictures[(frame / 8) % pictures.size()], 320, 20);
    }
    movie.ShowFrame();
  }
  TSwfActions stop;
  stop.Stop();
  movie.DoAction(stop);
  movie.ShowFrame();
  return movie.Finish();
}

// A reader playing one book, on its own sandbox.
class TReader {
 public:
  TReader(const std::string& book, const std::string& display, bool check) : FBook(book) {
    QProcessEnvironment env = FBox.Environment(display);
    env.insert("QT_LOGGING_RULES", "reader.player.debug=true");
    env.insert("QT_MESSAGE_PATTERN", "%{category}: %{message}");
    if (check) env.insert("READER_FRAME_CHECK", "1");
    FProcess.setProcessEnvironment(env);
    FProcess.start(QString::fromStdString(FBox.Exe()), {QString::fromStdString("-s" + book)});
    FStarted = FProcess.waitForStarted(10000);
  }
  ~TReader() { Stop(); }

  bool Started() const { return FStarted; }

  const std::string& Err() {
    if (FProcess.state() != QProcess::NotRunning) FProcess.waitForReadyRead(20);
    FErr += FProcess.readAllStandardError().toStdString();
    return FErr;
  }

  // The frames the page has dropped and drawn so far, from its last count in the log.
  std::pair<long, long> Counts() {
    static const std::regex kCount("frames dropped: (\\d+), drawn: (\\d+)");
    const std::string& err = Err();
    const size_t at = err.rfind("frames dropped: ");
    std::smatch m;
    const std::string line = at == std::string::npos ? std::string() : err.substr(at, 80);
    if (!std::regex_search(line, m, kCount)) return {0, 0};
    return {std::stol(m[1]), std::stol(m[2])};
  }
  // Frames run so far: dropped, drawn, and in check mode checked.
  long Frames() { return Counts().first + Counts().second + std::max(0L, Checked()[0]); }

  // The page's messages of invalid GL calls.
  std::vector<std::string> InvalidCalls() {
    std::vector<std::string> out;
    const std::string& err = Err();
    size_t start = 0;
    while (start < err.size()) {
      size_t end = err.find('\n', start);
      if (end == std::string::npos) end = err.size();
      const std::string line = err.substr(start, end - start);
      if (line.find("WebGL: INVALID") != std::string::npos || line.find("GL ERROR") != std::string::npos)
        out.push_back(line);
      start = end + 1;
    }
    return out;
  }

  // The last picture-check figures: frames checked, differed, changes seen; all -1 if none.
  std::vector<long> Checked() {
    static const std::regex kFigures("frames checked: (\\d+), differed: (\\d+), changes seen: (\\d+)");
    const std::string& err = Err();
    const size_t at = err.rfind("frames checked: ");
    std::smatch m;
    const std::string line = at == std::string::npos ? std::string() : err.substr(at, 100);
    if (!std::regex_search(line, m, kFigures)) return {-1, -1, -1};
    return {std::stol(m[1]), std::stol(m[2]), std::stol(m[3])};
  }

  void Stop() {
    if (FProcess.state() == QProcess::NotRunning) return;
    FProcess.kill();
    FProcess.waitForFinished(5000);
    Err();
  }

  const std::string& Book() const { return FBook; }

 private:
  Sandbox FBox;
  QProcess FProcess;
  std::string FBook;
  std::string FErr;
  bool FStarted = false;
};

class GlCallsTest : public apptest::DisplayedProgramTest {
 protected:
  // Every book to play: the shared movies, our own, and the sample book (played apart, since
  // it is turned with keys).
  std::vector<std::pair<std::string, std::string>> Books() {
    std::vector<std::pair<std::string, std::string>> books;
    for (const fs::path& movie : apptest::SharedMovies()) {
      const std::string dir = box_.Dir() + "/" + movie.filename().string();
      fs::create_directories(dir);
      books.push_back({movie.filename().string(), apptest::PackBook(movie, dir)});
    }
    for (const bool masked : {false, true}) {
      const std::string own = box_.Dir() + (masked ? "/masked.ovx" : "/changing.ovx");
      EXPECT_TRUE(WriteBytesToFile(own, BuildZipArchive({{"book.swf", ChangingMovie(masked)},
                                                         {"files/config.xml", {'<', 'c', '/', '>'}}})));
      books.push_back({masked ? "changing, masked (own)" : "changing (own)", own});
    }
    return books;
  }

  std::string XTool(const QStringList& args) { return apptest::XTool(display_->Name(), "xdotool", args); }

  // Plays the books two at a time (beside the other tests that run at once) until each page has
  // run `frames` frames; then `judge` sees each reader.
  void PlayAll(bool check, long frames, const std::function<void(const std::string&, TReader&)>& judge) {
    const auto books = Books();
    ASSERT_GT(books.size(), 1u);
    for (size_t i = 0; i < books.size(); i += 2) {
      std::vector<std::unique_ptr<TReader>> readers;
      for (size_t k = i; k < books.size() && k < i + 2; ++k)
        readers.push_back(std::make_unique<TReader>(books[k].second, display_->Name(), check));
      for (size_t k = 0; k < readers.size(); ++k) {
        SCOPED_TRACE(books[i + k].first);
        ASSERT_TRUE(readers[k]->Started());
        EXPECT_TRUE(WaitFor([&] { return readers[k]->Frames() >= frames; }, std::chrono::seconds(120)))
            << readers[k]->Err();
      }
      for (size_t k = 0; k < readers.size(); ++k) {
        readers[k]->Stop();
        SCOPED_TRACE(books[i + k].first);
        judge(books[i + k].first, *readers[k]);
      }
    }
    if (const std::optional<std::string> sample = apptest::SampleBookPath()) {
      SCOPED_TRACE("sample book");
      TReader reader(*sample, display_->Name(), check);
      ASSERT_TRUE(reader.Started());
      ASSERT_TRUE(WaitFor([&] { return reader.Frames() >= 30; }, std::chrono::seconds(60))) << reader.Err();
      // Turned and hovered: the pointer goes over the page and its buttons, then a page turns,
      // each step once the page has run some frames after the one before.
      for (int step = 0; step < 12; ++step) {
        if (step % 3 == 2) {
          XTool({"key", "Right"});
        } else {
          XTool({"mousemove", QString::number(200 + step * 70), QString::number(300 + (step % 2) * 300)});
        }
        const long at = reader.Frames();
        EXPECT_TRUE(WaitFor([&] { return reader.Frames() >= at + 20; }, std::chrono::seconds(60)));
      }
      EXPECT_TRUE(WaitFor([&] { return reader.Frames() >= frames; }, std::chrono::seconds(120)));
      reader.Stop();
      judge("sample book", reader);
    }
  }

  Sandbox box_;
};

TEST_F(GlCallsTest, NoMovieMakesAnInvalidGlCallWithTheFrameFilter) {
  long dropped_somewhere = 0;
  PlayAll(false, 120, [&](const std::string& name, TReader& reader) {
    const std::vector<std::string> invalid = reader.InvalidCalls();
    EXPECT_TRUE(invalid.empty()) << invalid.size() << " invalid calls, the first: " << invalid.front();
    const auto [dropped, drawn] = reader.Counts();
    dropped_somewhere += dropped;
    std::printf("%-34s invalid GL calls: %zu (frames dropped: %ld, drawn: %ld)\n", name.c_str(),
                invalid.size(), dropped, drawn);
  });
  EXPECT_GT(dropped_somewhere, 0) << "the filter dropped no frame of any movie";
}

// Frames the filter would drop are drawn and read back: each must show the last frame drawn,
// and the check must have seen the pictures change between frames drawn.
TEST_F(GlCallsTest, FramesTheFilterWouldDropShowTheLastFrameDrawn) {
  long checked = 0, changes = 0;
  PlayAll(true, 120, [&](const std::string& name, TReader& reader) {
    const std::vector<long> figures = reader.Checked();
    ASSERT_GE(figures[0], 0) << "no figures of the check\n" << reader.Err();
    EXPECT_EQ(figures[1], 0) << figures[1] << " of " << figures[0] << " frames differed";
    EXPECT_TRUE(reader.InvalidCalls().empty()) << reader.InvalidCalls().front();
    checked += figures[0];
    changes += figures[2];
    std::printf("%-34s frames checked: %ld, differed: %ld, changes seen: %ld\n", name.c_str(),
                figures[0], figures[1], figures[2]);
  });
  std::printf("all books: frames checked: %ld, changes seen: %ld\n", checked, changes);
  EXPECT_GT(checked, 0);
  EXPECT_GT(changes, 0);
}

}  // namespace
