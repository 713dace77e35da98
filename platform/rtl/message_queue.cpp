#include "platform/rtl/message_queue.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <utility>

#include "platform/rtl/guarded_value.h"

namespace {

std::deque<TMsg>& ThreadQueue() {
  thread_local std::deque<TMsg> queue;
  return queue;
}

TGuardedValue<TPumpHook>& Hook() {
  static TGuardedValue<TPumpHook> hook;
  return hook;
}

// Whether a hook is installed, read without the lock: long work pumps once per record, and
// without a hook that check is all the pump costs. Setters take turns, so the flag always
// matches the hook the last of them stored.
std::atomic<bool> g_hook_installed{false};
std::mutex g_hook_setter;

}  // namespace

void PostMessage(TMessageTarget target, uint32_t message, uint64_t wparam, int64_t lparam) {
  ThreadQueue().push_back(TMsg{std::move(target), message, wparam, lparam});
}

void PostQuitMessage(int exit_code) {
  // Widening through int64_t keeps the sign, so PumpOwnQueue gets -1 back as -1.
  PostMessage(nullptr, WM_QUIT, static_cast<uint64_t>(static_cast<int64_t>(exit_code)), 0);
}

bool PeekMessage(TMsg& msg, uint32_t remove_flags) {
  auto& queue = ThreadQueue();
  if (queue.empty()) return false;
  if (remove_flags & PM_REMOVE) {
    msg = std::move(queue.front());
    queue.pop_front();
  } else {
    msg = queue.front();
  }
  return true;
}

void TranslateMessage(const TMsg&) {}

void DispatchMessage(const TMsg& msg) {
  if (msg.Target) msg.Target(msg);
}

void ClearMessageQueue() { ThreadQueue().clear(); }

void SetPumpHook(TPumpHook hook) {
  std::lock_guard<std::mutex> turn(g_hook_setter);
  const bool installed = static_cast<bool>(hook);
  Hook().Set(std::move(hook));
  g_hook_installed.store(installed, std::memory_order_release);
}

bool PumpOwnQueue() {
  if (ThreadQueue().empty()) return false;
  TMsg msg;
  while (PeekMessage(msg, PM_REMOVE)) {
    if (msg.Message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(static_cast<int64_t>(msg.WParam)));
      return true;
    }
    TranslateMessage(msg);
    DispatchMessage(msg);
  }
  return false;
}

bool PumpPendingMessages() {
  if (!g_hook_installed.load(std::memory_order_acquire)) return PumpOwnQueue();
  const TPumpHook hook = Hook().Get();
  return hook ? hook() : PumpOwnQueue();
}
