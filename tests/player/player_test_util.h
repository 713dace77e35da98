// Shared pieces of the player tests: one application object per process on a display of its
// own, the code image, small probe movies, and waiting on the event loop for what the engine
// does asynchronously.
#pragma once

#include <QApplication>
#include <QImage>
#include <functional>
#include <string>
#include <vector>

#include "tools/swf_writer.h"

// The application object, created on first use; false when no X display could be had.
bool StartTestApp();
// Loads the compiled-in code image into the pack.
void LoadPlayerImage();

// Runs the event loop until done() holds or the time is up; true when it holds.
bool WaitFor(const std::function<bool()>& done, int timeout_ms = 30000);
// Runs the event loop for a while.
void Idle(int ms);

std::string Utf8(const std::u16string& s);

// A movie of a coloured stage with a box on it. When it starts it sends the command "started"
// with the argument tag; it loads every name of loads with LoadVars and reports each result as
// the command "data:<name>" with the text (or "undefined" when the load failed); it reports
// every key down and up as "keydown" / "keyup" with Key.getCode(). A sounding one plays a tone
// over and over from its start, for hours, until a key stops every sound.
struct TProbeMovie {
  std::string tag = "main";
  std::vector<std::string> loads;
  bool report_length = false;  // report the length of a loaded text instead of the text
  bool sounding = false;
  TSwfColor stage{0x20, 0x60, 0xC0};
  TSwfColor box{0xF0, 0xC0, 0x20};
};
std::string MakeProbeMovie(const TProbeMovie& probe);

// The share of pixels of the image within a small distance of the colour.
double ColorShare(const QImage& image, TSwfColor color);
