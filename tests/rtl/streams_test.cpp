/*
 * Checks the memory stream's position handling and the errors that streams raise when an open or a
 * transfer fails.
 */
#include <gtest/gtest.h>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"

TEST(MemoryStream, WritesReadsAndSeeks) {
  TMemoryStream s;
  s.WriteBuffer("hello", 5);
  EXPECT_EQ(s.Size(), 5);
  s.SetPosition(1);
  char buf[4] = {};
  EXPECT_EQ(s.Read(buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "ello");
  EXPECT_EQ(s.Read(buf, 4), 0);
  // Read reports the end as 0 bytes; ReadBuffer has to fill the whole request and throws.
  EXPECT_THROW(s.ReadBuffer(buf, 1), EReadError);
}

TEST(FileStream, MissingFileRaisesOpenErrorWithPath) {
  try {
    TFileStream f("/nonexistent/dir/x.zip", fmOpenRead | fmShareDenyWrite);
    FAIL();
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), "Cannot open file \"/nonexistent/dir/x.zip\". No such file or directory");
  }
}

TEST(FileStream, ShortWriteToFullDeviceIsReported) {
  // Every write to this device fails for lack of space.
  TFileStream f("/dev/full", fmOpenWrite);
  char byte = 'x';
  EXPECT_EQ(f.Write(&byte, 1), 0);
  EXPECT_THROW(f.WriteBuffer(&byte, 1), EWriteError);
}
