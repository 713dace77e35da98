/*
 * Exercises the message queue of a thread: posting, peeking with and without removal, dispatch to
 * the posted handler, pumping, and the hook that stands in for the pump. The tests share one
 * thread's queue, so each empties it first, and those that post a quit clear it again at the end.
 */
#include "platform/rtl/message_queue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(MessageQueue, PeekWithoutRemovingAndDispatch) {
  ClearMessageQueue();
  std::vector<uint64_t> got;
  PostMessage([&got](const TMsg& m) { got.push_back(m.WParam); }, WM_USER, 42, -1);
  TMsg msg;
  ASSERT_TRUE(PeekMessage(msg, PM_NOREMOVE));
  EXPECT_EQ(msg.LParam, -1);
  ASSERT_TRUE(PeekMessage(msg, PM_REMOVE));
  EXPECT_FALSE(PeekMessage(msg, PM_NOREMOVE));
  DispatchMessage(msg);
  EXPECT_EQ(got, std::vector<uint64_t>{42});
}

TEST(MessageQueue, PumpRunsMessagesPostedWhileItRuns) {
  ClearMessageQueue();
  int runs = 0;
  std::function<void(const TMsg&)> again = [&](const TMsg& m) {
    ++runs;
    if (m.WParam > 0) PostMessage(again, WM_USER, m.WParam - 1);
  };
  PostMessage(again, WM_USER, 3);
  // The handler runs with 3, 2, 1 and 0, each run posting the next, so one pump makes four runs;
  // false means that no quit was met.
  EXPECT_FALSE(PumpOwnQueue());
  EXPECT_EQ(runs, 4);
}

TEST(MessageQueue, EachThreadHasItsOwnQueue) {
  ClearMessageQueue();
  PostQuitMessage(1);
  bool other_saw_message = true;
  std::thread([&] {
    TMsg msg;
    other_saw_message = PeekMessage(msg, PM_NOREMOVE);
  }).join();
  EXPECT_FALSE(other_saw_message);
  ClearMessageQueue();
}

TEST(PumpHook, ReplacesTheOwnQueueUntilCleared) {
  ClearMessageQueue();
  int hook_calls = 0;
  SetPumpHook([&hook_calls] {
    ++hook_calls;
    return true;
  });
  PostQuitMessage(0);
  EXPECT_TRUE(PumpPendingMessages());
  EXPECT_EQ(hook_calls, 1);
  TMsg msg;
  EXPECT_TRUE(PeekMessage(msg, PM_NOREMOVE));  // the hook did not touch the own queue
  SetPumpHook(nullptr);
  EXPECT_TRUE(PumpPendingMessages());          // the own queue: the quit again
  ClearMessageQueue();
  EXPECT_FALSE(PumpPendingMessages());
}

}  // namespace
