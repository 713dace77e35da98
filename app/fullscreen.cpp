// Fullscreen, the movie's commands and the main window's own keys.
//
// The window keeps the Windows style word; a style without the caption bits shows as a window
// without title bar and frame, the overlapped style as a normal framed window.
#include <string>

#include <QTimer>

#include "app/debug_log.h"
#include "app/main_form.h"
#include "platform/player/flash_player.h"
#include "platform/rtl/message_queue.h"

namespace {
// ANDing with this drops the two WS_CAPTION bits, 0x00C00000, and keeps the rest: 0x00CF0000
// becomes 0x000F0000.
constexpr uint32_t kClearCaptionMask = 0xFF3FFFFF;
constexpr uint32_t kFullscreenStyle = WS_MAXIMIZEBOX;
constexpr uint32_t kWindowedStyle = WS_OVERLAPPEDWINDOW;
constexpr char kEscape = 27;

}  // namespace

void TfrmMain::SetWindowStyle(uint32_t style) {
  FWindowStyle = style;
  // WS_CAPTION is two bits, so both must be set; a style with just one of them counts as having no
  // title bar.
  SetHasTitleBar((style & WS_CAPTION) == WS_CAPTION);
}

void TfrmMain::EnterFullscreen() {
  if (IsFullscreen) return;
  SavedWidth = Width();
  SavedHeight = Height();
  SavedLeft = Left();
  SavedTop = Top();
  SavedWindowState = WindowState();
  if (WindowState() == wsMaximized) SetWindowState(wsNormal);
  IsFullscreen = true;
  SetWindowStyle(WindowStyle() & kClearCaptionMask);
  SetWindowStyle(kFullscreenStyle);
  SetBorderWidth(0);
  SetWindowState(wsMaximized);
  SetWidth(Screen->Width());
  SetHeight(Screen->Height());
  SetLeft(0);
  SetTop(0);
  GivePlayerTheKeyboard();
}

void TfrmMain::ExitFullscreen() {
  if (!IsFullscreen) return;
  IsFullscreen = false;
  SetWindowState(wsNormal);
  SetWindowStyle(kWindowedStyle);
  SetWindowState(wsMaximized);
  SetWidth(SavedWidth);
  SetHeight(SavedHeight);
  SetLeft(SavedLeft);
  SetTop(SavedTop);
  SetWindowState(SavedWindowState);
  GivePlayerTheKeyboard();
}

// A change of frame can leave the keyboard with the window itself (a menu that closes puts it
// back where Qt last saw it), and keys then reach the movie only through FormKeyDown, without
// Shift, location or case. Once the change is over, the player has it again.
void TfrmMain::GivePlayerTheKeyboard() {
  QTimer::singleShot(0, this, [this] {
    if (Focused() && FlashPlayerControl1 != nullptr) FlashPlayerControl1->SetFocus();
  });
}

void TfrmMain::FlashLanguage1Click(TObject*) { EnterFullscreen(); }

void TfrmMain::ExitFullscreen1Click(TObject*) { ExitFullscreen(); }

void TfrmMain::Exit1Click(TObject*) { Close(); }

void TfrmMain::FlashPlayerControl1FSCommand(TObject*, const std::u16string& command,
                                            const std::u16string& args) {
  // Both comparisons are exact and case-sensitive: "TRUE" or an empty argument changes nothing.
  if (command != u"fullscreen") return;
  if (args == u"true") {
    EnterFullscreen();
  } else if (args == u"false") {
    ExitFullscreen();
  }
}

void TfrmMain::FormKeyPress(TObject*, char& Key) {
  TLog4DP::Log("FormKeyPress[" + std::string(1, Key) + "]");
  if (Key == kEscape) ExitFullscreen();
}

void TfrmMain::FormShortCut(uint16_t Key, TShiftState, bool&) {
  if (Key == VK_ESCAPE) ExitFullscreen();
}

void TfrmMain::FormKeyDown(TObject*, uint16_t& Key, TShiftState) {
  TLog4DP::Log("FormKeyDown[" + std::to_string(Key) + "]");
  FlashPlayerControl1->SendKeyMessage(WM_KEYDOWN, Key);
}

void TfrmMain::FormKeyUp(TObject*, uint16_t& Key, TShiftState) {
  TLog4DP::Log("FormKeyUp[" + std::to_string(Key) + "]");
  FlashPlayerControl1->SendKeyMessage(WM_KEYUP, Key);
}
