/*
 * Gives the player tests one application object for the whole process, keeps its event loop
 * turning while a test waits, and assembles in memory the movie they play. The movie answers
 * through fscommands, so a test plays it and then waits until the expected command has arrived.
 * StartTestApp has to succeed before the waiting functions or a widget are used.
 */
#include "tests/player/player_test_util.h"

#include <QElapsedTimer>
#include <QString>
#include <cstdlib>

#include "platform/player/flash_player.h"
#include "platform/player/resource_stream.h"
#include "tests/player/xvfb_display.h"

bool StartTestApp() {
  // The static result runs the lambda once, so a failed start is remembered and not tried again.
  // QApplication keeps references to argc and argv, which is why both are static.
  static const bool ok = [] {
    if (!EnsureXDisplay()) return false;
    static int argc = 1;
    static char name[] = "player_test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    return true;
  }();
  return ok;
}

void LoadPlayerImage() {
  TResourceStream image("flashOCX", "BIN");
  UsePlayerImage(&image);
}

bool WaitFor(const std::function<bool()>& done, int timeout_ms) {
  QElapsedTimer timer;
  timer.start();
  // The condition is tested before the clock, so one that already holds gives true even with a
  // timeout of 0.
  while (!done()) {
    if (timer.elapsed() > timeout_ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

void Idle(int ms) {
  WaitFor([] { return false; }, ms);
}

std::string Utf8(const std::u16string& s) { return QString::fromStdU16String(s).toStdString(); }

namespace {

// fscommand(command, <value>) with the value computed at run time.
void FsCommandValue(TSwfActions& a, const std::string& command, const TSwfActions::TBody& value) {
  // The command goes on the stack before the value, because GetUrl2 takes the target from the top
  // and the URL from beneath it.
  a.Push({"FSCommand:" + command});
  value(a);
  a.GetUrl2(0);
}

}  // namespace

std::string MakeProbeMovie(const TProbeMovie& probe) {
  TSwfMovie movie(320, 240, 12);
  movie.SetBackgroundColor(probe.stage);
  TSwfShape box;
  box.Rect(80, 60, 160, 120, box.SolidFill(probe.box));
  TSwfPlace place;
  place.depth = 1;
  place.characterId = movie.DefineShape(box);
  movie.PlaceObject(place);

  if (probe.sounding)  // a second of 440 Hz, 65535 times over
    movie.StartSound(movie.DefineSound(22050, SwfTone(22050, 440, 1, 0.25)), 65535);

  TSwfActions as;
  as.FsCommand("started", probe.tag);
  // A first load of "a.txt" becomes the variable lv0 and reports as "data:a.txt". Its onData
  // handler is set before load is called, so the answer finds it in place.
  for (size_t i = 0; i < probe.loads.size(); ++i) {
    const std::string name = probe.loads[i];
    const std::string var = "lv" + std::to_string(i);
    as.SetPath(var, [](TSwfActions& a) { a.New("LoadVars", {}); });
    const bool length = probe.report_length;
    as.SetPath(var + ".onData", [name, length](TSwfActions& a) {
      a.DefineFunction("", {"src"}, [name, length](TSwfActions& f) {
        FsCommandValue(f, "data:" + name, [length](TSwfActions& v) {
          v.Push({"src"}).GetVariable();
          if (length) v.Push({"length"}).GetMember();
        });
      });
    });
    as.CallStatement(var + ".load", {[name](TSwfActions& a) { a.Push({name}); }});
  }
  as.SetPath("keys", [](TSwfActions& a) { a.New("Object", {}); });
  for (const char* event : {"onKeyDown", "onKeyUp"}) {
    const std::string command = std::string(event) == "onKeyDown" ? "keydown" : "keyup";
    // Only a sounding movie's key down stops the sound, and it does so before sending "keydown".
    const bool silence = probe.sounding && command == "keydown";
    as.SetPath(std::string("keys.") + event, [command, silence](TSwfActions& a) {
      a.DefineFunction("", {}, [command, silence](TSwfActions& f) {
        if (silence) f.StopSounds();
        FsCommandValue(f, command, [](TSwfActions& v) { v.Call("Key.getCode", {}); });
      });
    });
  }
  as.CallStatement("Key.addListener", {[](TSwfActions& a) { a.Push({"keys"}).GetVariable(); }});
  as.Stop();
  movie.DoAction(as);
  movie.ShowFrame();
  TSwfBytes bytes = movie.Finish();
  return std::string(bytes.begin(), bytes.end());
}

// Each channel must differ by less than 12, so a wanted 0x20 (32) accepts 21 to 43. A null image
// gives 0, which also avoids dividing by zero pixels.
double ColorShare(const QImage& image, TSwfColor color) {
  if (image.isNull()) return 0;
  QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  long near = 0;
  for (int y = 0; y < rgb.height(); ++y) {
    for (int x = 0; x < rgb.width(); ++x) {
      QRgb p = rgb.pixel(x, y);
      if (std::abs(qRed(p) - color.r) < 12 && std::abs(qGreen(p) - color.g) < 12 &&
          std::abs(qBlue(p) - color.b) < 12)
        ++near;
    }
  }
  return static_cast<double>(near) / (static_cast<double>(rgb.width()) * rgb.height());
}
