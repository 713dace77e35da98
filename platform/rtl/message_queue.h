// The thread's own small message queue and the pump hook that long work calls.
//
//   PostMessage([](const TMsg& m) { Repaint(m.WParam); }, WM_PAINT);
//   PostQuitMessage(0);
//   bool quit = PumpPendingMessages();   // runs the hook, or the queue below
//
// Without a hook the pump dispatches the calling thread's queue until it runs empty or meets
// WM_QUIT; a quit is posted again (so the application's own loop still sees it) and ends the pump.
// The application installs a hook that runs the toolkit's pending events and reports a quit.
#pragma once

#include <cstdint>
#include <functional>

constexpr uint32_t WM_NULL = 0x0000;
constexpr uint32_t WM_PAINT = 0x000F;
constexpr uint32_t WM_QUIT = 0x0012;
constexpr uint32_t WM_KEYDOWN = 0x0100;
constexpr uint32_t WM_KEYUP = 0x0101;
constexpr uint32_t WM_TIMER = 0x0113;
constexpr uint32_t WM_USER = 0x0400;

constexpr uint32_t PM_NOREMOVE = 0x0000;
constexpr uint32_t PM_REMOVE = 0x0001;

struct TMsg;
// What a message is dispatched to: the stand-in for a window procedure.
using TMessageTarget = std::function<void(const TMsg& msg)>;

struct TMsg {
  TMessageTarget Target;  // empty for thread messages such as WM_QUIT
  uint32_t Message = WM_NULL;
  uint64_t WParam = 0;
  int64_t LParam = 0;
};

// Queues a message on the calling thread.
void PostMessage(TMessageTarget target, uint32_t message, uint64_t wparam = 0, int64_t lparam = 0);
// Queues WM_QUIT with the exit code as WParam.
void PostQuitMessage(int exit_code);
// Copies the oldest queued message into msg; PM_REMOVE also takes it off. False when empty.
bool PeekMessage(TMsg& msg, uint32_t remove_flags);
// Nothing to translate without a keyboard layout; kept so the pump reads as the platform's does.
void TranslateMessage(const TMsg& msg);
// Calls the message's target when it has one.
void DispatchMessage(const TMsg& msg);
// Drops every message queued on the calling thread (tests and shutdown).
void ClearMessageQueue();

// Returns true when the pump met a quit request.
using TPumpHook = std::function<bool()>;
// Process-wide; an empty hook returns to pumping the thread's own queue.
void SetPumpHook(TPumpHook hook);
// The default pump: dispatches the calling thread's queue as described above.
bool PumpOwnQueue();
// The hook when one is installed, else PumpOwnQueue.
bool PumpPendingMessages();
