/*
 * Keeps one message queue per thread and one pump hook for the process. Posting and peeking touch
 * only the caller's queue, which therefore needs no lock, while the hook sits behind
 * TGuardedValue.
 */
#include "platform/rtl/message_queue.h"

#include <deque>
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

void SetPumpHook(TPumpHook hook) { Hook().Set(std::move(hook)); }

bool PumpOwnQueue() {
  TMsg msg;
  // Each message leaves the queue before its target runs, so a target may post or pump again.
  while (PeekMessage(msg, PM_REMOVE)) {
    if (msg.Message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(static_cast<int64_t>(msg.WParam)));
      // Returning at once matters: another pass would meet the quit just reposted.
      return true;
    }
    TranslateMessage(msg);
    DispatchMessage(msg);
  }
  return false;
}

bool PumpPendingMessages() {
  const TPumpHook hook = Hook().Get();
  return hook ? hook() : PumpOwnQueue();
}
